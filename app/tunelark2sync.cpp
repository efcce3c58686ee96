// The conversion drivers and the sync of albums, playlists and songs to the media library.

#include "app/tunelark2.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>

#include <memory>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "engine/package/albumarchive.h"
#include "engine/package/regularfile.h"
#include "engine/package/workfile.h"
#include "jobs/ituneswrapper.h"
#include "jobs/outsidetext.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/tlextractthread.h"
#include "jobs/tlitunesthread.h"

namespace {

const int optionOn = Qt::Checked;

// The drivers' own result codes beside the conversion job's: a record of no kind that converts,
// and a synchronised album's song whose audio the person did not choose.
const int unknownRecordCode = 1;
const int noAudioChosenCode = 18;

// How often a sync that waits for another Tunelark's looks at the data folder again.
const int dataFolderPollMsecs = 200;

// The suffixes a user's own copy of a synchronised album's audio may have, in the order tried:
// the platform's own formats first, then what the conversion reads besides.
const char *const audioSuffixes[] = { ".wav", ".WAV", ".m4a", ".M4A", ".mp3", ".MP3", ".flac", ".FLAC", ".ogg", ".OGG",
    ".aif", ".AIF", ".aiff", ".AIFF" };

// The file systems of the piano's owners take names of 255 bytes. A WAV's name leaves room for
// its suffix, the conversion's own temporary names after it (".wav.piano.wav") and a " (2)".
const int longestNameBytes = 255;
const int wavNameRoomBytes = 14 + 8;

// Between a General MIDI song's title and the name of its file in a WAV's name: the file-name
// cleaner removes it from every title, so no title alone can read like such a name.
const QString fileNameMark = QStringLiteral("; ");

// The one way every sync job is waited for: the interface keeps painting and answering its
// Cancel buttons while the job runs, and the slot returns only once the job has ended.
void runAndWait(QThread &job)
{
    job.start(QThread::InheritPriority);
    while (!job.wait(10))
        QCoreApplication::processEvents();
}

// A progress dialog of one sync phase: shown at once and window-modal, so no other action can
// start while the phase runs.
std::unique_ptr<QProgressDialog> phaseDialog(QWidget *window)
{
    auto dialog = std::make_unique<QProgressDialog>(window);
    // The line names the album by its catalog id, and a skipped song by its title and album name,
    // all from the package: shown as written, never read as markup.
    if (QLabel *line = dialog->findChild<QLabel *>())
        line->setTextFormat(Qt::PlainText);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Takes the data folder's lock through the bridge, waiting with a dialog of its own while another
// Tunelark syncs on the folder; the interface stays alive meanwhile. Busy when the person
// cancelled the wait, Failed when the lock cannot be taken, at once or once the other one let go.
// Without a data folder (Unavailable) there is no lock to take, and the sync goes on to find that
// out.
ITunesWrapper::FolderLock holdDataFolder(QWidget *window, ITunesWrapper &bridge)
{
    ITunesWrapper::FolderLock lock = bridge.tryLockDataFolder();
    if (lock != ITunesWrapper::FolderLock::Busy)
        return lock;
    const std::unique_ptr<QProgressDialog> dialog = phaseDialog(window);
    dialog->setLabelText(
        OutsideText::progressLabel(Tunelark2::tr("Waiting for another Tunelark to finish its sync ...")));
    dialog->setRange(0, 0);
    dialog->setValue(0);
    QEventLoop waiting;
    bool gaveUp = false;
    QObject::connect(dialog.get(), &QProgressDialog::canceled, &waiting, [&] {
        gaveUp = true;
        waiting.quit();
    });
    QTimer poll;
    poll.setInterval(dataFolderPollMsecs);
    QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
        lock = bridge.tryLockDataFolder();
        if (lock != ITunesWrapper::FolderLock::Busy)
            waiting.quit();
    });
    poll.start();
    waiting.exec();
    if (!gaveUp)
        return lock;
    bridge.unlockDataFolder();
    return ITunesWrapper::FolderLock::Busy;
}

// A number of bytes as the person reads it best: in MiB when it is a whole number of them. The
// number and its unit stay on one line of a box.
QString dataSize(qint64 bytes)
{
    const qint64 mebibyte = qint64(1) << 20;
    return bytes % mebibyte == 0 ? Tunelark2::tr("%1\u00a0MiB").arg(bytes / mebibyte)
                                 : Tunelark2::tr("%1\u00a0bytes").arg(bytes);
}

bool optionIsOn(const QSettings &settings, const char *key)
{
    return settings.value(QLatin1String(key)).toInt() == optionOn;
}

// "index" plus one, with at least two digits: the track number of a song on its album.
QString trackNumber(const QVariantMap &record, int position)
{
    const int number = record.contains(QStringLiteral("index")) ? record.value(QStringLiteral("index")).toInt() + 1
                                                                 : position + 1;
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// A song title as one component of its WAV's path. Besides the characters the package cleaner
// removes, a text may hold path separators ("AC/DC", "../../x"), control characters, or end in
// dots and spaces, which the file systems of the piano's owners refuse or silently drop; any of
// them could lead outside the folder it is meant for. What is left is never "." or "..", and it
// may be empty.
QString pathComponent(const QString &text)
{
    const QByteArray latin1 = text.toLatin1();
    QString name = QString::fromLatin1(sanitizeFileName(latin1.toStdString()).c_str());
    name.removeIf([](QChar c) {
        const ushort code = c.unicode();
        return code == '/' || code == '\\' || code < 0x20 || (code >= 0x7F && code <= 0x9F);
    });
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

// An artist, album or title as one component of the path of the person's own recording: as it
// stands, the way the person's media application named the folders and files, except for what
// cannot be part of one name (a separator, NUL and the other control characters), which is
// written as "_" as such an application writes it.
QString recordingComponent(const QString &text)
{
    QString name = text;
    for (QChar &c : name) {
        const ushort code = c.unicode();
        if (code == '/' || code == '\\' || code < 0x20 || (code >= 0x7F && code <= 0x9F))
            c = QLatin1Char('_');
    }
    return name;
}

// A recording's name as a media application on another system writes it, which cannot take
// these characters in a file name.
QString withForeignCharactersReplaced(const QString &name)
{
    QString replaced = name;
    for (QChar &c : replaced) {
        if (QStringView(u":?*\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return replaced;
}

// "." or ".." alone as a folder or file name would lead out of the folder meant.
bool leadsElsewhere(const QString &component)
{
    return component == QLatin1String(".") || component == QLatin1String("..");
}

// The paths, without suffix, where the person's own recording of a song may lie: under its
// artist and album in the media library, then in the folder the last one was found or chosen in,
// each at the title and at the track number and title.
QStringList recordingCandidates(const QString &mediaLibrary, const QString &lastAudioFolder, const QString &artist,
    const QString &album, const QString &title, const QString &track)
{
    QStringList candidates;
    if (title.isEmpty() || leadsElsewhere(title))
        return candidates;
    if (!leadsElsewhere(artist) && !leadsElsewhere(album)) {
        const QString albumFolder = mediaLibrary + QLatin1Char('/') + artist + QLatin1Char('/') + album;
        candidates << albumFolder + QLatin1Char('/') + title << albumFolder + QLatin1Char('/') + track + title;
    }
    // Without a folder of our own the last two candidates would be looked for in the root folder.
    if (!lastAudioFolder.isEmpty())
        candidates << lastAudioFolder + QLatin1Char('/') + title << lastAudioFolder + QLatin1Char('/') + track + title;
    return candidates;
}

// Whether a recording of the person's lies at path: a regular file, or a link to one. Anything
// else under a recording's name, a pipe or a device, would hold the conversion that reads it for
// ever, and nothing cancels a conversion; a folder would only fail it. The search goes on past
// them as past a name where nothing lies.
bool isRecording(const QString &path)
{
    const int descriptor = openRegularFile(QFile::encodeName(path).toStdString(), LinkAtPath::Followed);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

// name cut to fit the file system with room bytes to spare, never inside a character.
QString fitName(const QString &name, int room)
{
    // Cut once in its UTF-8 form: a title may be a mebibyte long.
    const QByteArray utf8 = name.toUtf8();
    qsizetype end = qMax(longestNameBytes - room, 0);
    if (utf8.size() <= end)
        return name;
    // A continuation byte (10xxxxxx) never begins a character.
    while (end > 0 && (quint8(utf8.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.constData(), end);
}

// A song title as the name of its converted WAV, without the extension; a title of nothing but
// characters that cannot be in a name gives the track's number.
QString cleanTitle(const QString &title, int trackIndex)
{
    const QString name = fitName(pathComponent(title), wavNameRoomBytes);
    return name.isEmpty() ? QStringLiteral("Track %1").arg(trackIndex + 1, 2, 10, QLatin1Char('0')) : name;
}

// The WAV names of an album's songs, by their place in the album. Each song keeps its clean
// title, except where two would share one name (file systems that ignore case count too): the
// first keeps it, the others get a number that is no other song's name. Decided over the whole
// album, a song's name never depends on what else is synced with it.
QStringList albumWavNames(const QStringList &titles)
{
    QStringList wanted;
    QSet<QString> claimed;
    for (int i = 0; i < titles.size(); ++i) {
        wanted << cleanTitle(titles.at(i), i);
        claimed.insert(wanted.last().toCaseFolded());
    }
    QStringList names;
    QSet<QString> given;
    // Per name, the first number not ruled out yet: the numbers below it are given or another
    // song's own name for good, and an album of ten thousand songs of one title would otherwise
    // try them all again for every song.
    QHash<QString, int> nextCopy;
    for (const QString &name : std::as_const(wanted)) {
        const QString folded = name.toCaseFolded();
        QString chosen = name;
        if (given.contains(folded)) {
            int &copy = nextCopy[folded];
            for (copy = qMax(copy, 2);; ++copy) {
                chosen = name + QStringLiteral(" (%1)").arg(copy);
                const QString foldedCopy = chosen.toCaseFolded();
                // Another song's own name goes on to the next number.
                if (!claimed.contains(foldedCopy) && !given.contains(foldedCopy))
                    break;
            }
        }
        given.insert(chosen.toCaseFolded());
        names << chosen;
    }
    return names;
}

// The WAV names of the songs of an album's package; none without one.
QStringList albumSongWavNames(AlbumArchive *package)
{
    QStringList titles;
    const int songs = package ? package->songCount() : 0;
    for (int i = 0; i < songs; ++i) {
        const std::string title = package->songTitle(i);
        titles << QString::fromLatin1(title.data(), qsizetype(title.size()));
    }
    return albumWavNames(titles);
}

// The WAV names of the General MIDI songs of SongLibrary. A song is named after its clean title
// alone, unless another General MIDI file has the same one, compared as a file system that ignores
// case compares names: of such files one keeps the plain name, and the others add their file's
// name after a "; ", which no other song's name holds (the cleaner takes it out of every title).
//
// The plain name stays with the file it was last written for, which the WAV library keeps a note
// of: a song imported later under the title of one synced before gets a name of its own, and the
// earlier WAV, with the media library's track made of it, keeps its music. Nothing else on the
// disk tells which file a WAV was made from. Where the note names none of the clashing files, the
// plain name goes to the file named after its title, which alone had it before the note was kept,
// else to the first of them by name.
class GeneralMidiNames
{
public:
    GeneralMidiNames(const QAbstractItemModel &songs, const QString &wavLibrary)
        : notePath(wavLibrary + QLatin1String("/.general-midi-names.json"))
    {
        for (int row = 0; row < songs.rowCount(); ++row)
            add(songs.index(row, 0).data(TLSongModel::SongInfoRole).toMap());
        // Only a file of our own: a pipe or a link in its place is no note, and never waited for.
        const int descriptor = openRegularFile(QFile::encodeName(notePath).toStdString(), LinkAtPath::Refused);
        QFile note;
        if (descriptor >= 0 && !note.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            ::close(descriptor);
        if (note.isOpen() && note.size() <= mostNoteBytes)
            holders = QJsonDocument::fromJson(note.readAll()).object();
    }

    QString wavName(const QVariantMap &record)
    {
        const QString fileName = record.value(QStringLiteral("fileName")).toString();
        const QString title = titleName(record);
        if (title.isEmpty())
            return withFileName(QStringLiteral("Track"), fileName);
        // A song no longer listed still clashes with those that are.
        add(record);
        return holder(title.toCaseFolded()) == fileName ? title : withFileName(title, fileName);
    }

    // After the song's WAV was written under name.
    void written(const QVariantMap &record, const QString &name)
    {
        const QString fileName = record.value(QStringLiteral("fileName")).toString();
        const QString folded = name.toCaseFolded();
        if (name != titleName(record) || holders.value(folded).toString() == fileName)
            return;
        holders.insert(folded, fileName);
        // Written whole before it takes the note's place: a kill or a full disk leaves the earlier
        // note as it was.
        const QByteArray note = QJsonDocument(holders).toJson(QJsonDocument::Compact);
        replaceWhole(
            QFile::encodeName(notePath).toStdString(), { std::string_view(note.constData(), size_t(note.size())) });
    }

private:
    // A note of thousands of songs takes a few hundred KiB; a larger file is none of ours.
    static const qint64 mostNoteBytes = 16 << 20;

    static QString titleName(const QVariantMap &record)
    {
        return fitName(pathComponent(record.value(QStringLiteral("title")).toString()), wavNameRoomBytes);
    }

    static QString withFileName(const QString &title, const QString &fileName)
    {
        const int room = wavNameRoomBytes + int(fileNameMark.size() + fileName.toUtf8().size());
        return fitName(title, room) + fileNameMark + fileName;
    }

    void add(const QVariantMap &record)
    {
        const QString fileName = record.value(QStringLiteral("fileName")).toString();
        const QString title = titleName(record);
        QMap<QString, QString> &files = byTitle[title.toCaseFolded()];
        files.insert(fileName, title);
    }

    QString holder(const QString &folded) const
    {
        const QMap<QString, QString> files = byTitle.value(folded);
        if (files.size() == 1)
            return files.firstKey();
        const QString noted = holders.value(folded).toString();
        if (files.contains(noted))
            return noted;
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            if (file.key() == file.value() + QLatin1String(".mid"))
                return file.key();
        }
        return files.firstKey();
    }

    // Case-folded clean title to the files of that title, each with its own clean title, by name.
    QHash<QString, QMap<QString, QString>> byTitle;
    // Case-folded plain name to the file its WAV was last written for.
    QJsonObject holders;
    QString notePath;
};

// The Keyharbor albums numbered 10000 to 19999 carry General MIDI songs: the first run of digits
// of the catalog id has five digits and begins with 1.
bool isGeneralMidiCatalog(const QString &catalogId)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QString run = digits.match(catalogId).captured();
    return run.size() == 5 && run.startsWith(QLatin1Char('1'));
}

// One song through the conversion job, its inputs set in the job's own order.
int runConversion(int mode, const QString &source, const QString &target, const QString &audioFolder = QString(),
                  const QString &audioFileName = QString())
{
    TLConvertorThread job;
    QSettings settings;
    settings.beginGroup(QStringLiteral("generaloptions"));
    const bool volumeConsistency = optionIsOn(settings, "volumeconsistencyadjust");
    if (mode == TLConvertorThread::GeneralMidiMode)
        job.setAlwaysPlay(optionIsOn(settings, "alwaysplay"));
    job.setVolumeConsistencyAdjust(volumeConsistency);
    job.setInputPath(source);
    job.setOutputPath(target);
    job.setMode(mode);
    if (mode == TLConvertorThread::AudioSyncMode) {
        job.setAudioDir(QDir(audioFolder));
        job.setAudioFileName(audioFileName);
    }
    runAndWait(job);
    return job.errorCode();
}

} // namespace

// ---- the Sync action

void Tunelark2::menuActionsSyncToiTunes()
{
    const QList<QAction *> toolBarActions = {importAction, checkForDownloadsAction, downloadAlbumAction, syncAction};
    for (QAction *action : toolBarActions)
        action->setEnabled(false);
    cancelled = false;
    syncEnded = false;
    int songsToSync = 0;
    int songsSynced = 0;

    if (ui.AlbumTable->hasFocus()) {
        const QModelIndexList rows = albumTableSelection->selectedRows(0);
        QString question = tr("Selected album(s):");
        for (const QModelIndex &row : rows) {
            AlbumArchive *package = albumPackages.value(row.data().toString());
            if (!package)
                continue;
            // One line each: nobr keeps the blanks from breaking, and the word joiner after the
            // dash holds the title to it, since a line may break after any hyphen.
            question += QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&#149; <b>") +
                asText(QString::fromLatin1(package->catalogId().c_str())) + QStringLiteral(" -&#8288; ") +
                asText(QString::fromLatin1(package->album().c_str())) + QStringLiteral("</b></nobr>");
        }
        question += tr("<br><br>Would you like to synchronize the album(s) to iTunes now? This may take a few "
                       "minutes.");
        if (askPerson(QMessageBox::Question, tr("Sync Album?"), question, QMessageBox::Ok | QMessageBox::Cancel,
                Qt::RichText) == QMessageBox::Ok) {
            for (const QModelIndex &row : rows) {
                if (syncEnded)
                    break;
                albumSelected(row);
                if (albumSongModel.rowCount() == 0)
                    continue;
                const QVariantMap first = albumSongModel.index(0, 0).data(TLSongModel::SongInfoRole).toMap();
                const QString catalogId = first.value(QStringLiteral("catalogId")).toString();
                const QString playlistName = catalogId + QStringLiteral(" - ")
                    + first.value(QStringLiteral("album")).toString();
                songsToSync += albumSongModel.rowCount();
                songsSynced += syncSongsToItunes(&albumSongModel, playlistName, catalogId);
            }
        }
    } else if (ui.MediaBar->hasFocus()) {
        for (QTreeWidgetItem *item : ui.MediaBar->selectedItems()) {
            if (!isPlaylistItem(item))
                continue;
            const QString name = item->text(0);
            const QString question = tr("Selected playlist: <nobr><b>%1</b></nobr><br><br>Would you like to "
                                        "synchronize the playlist to iTunes now? This may take a few minutes.")
                                         .arg(asText(name));
            if (askPerson(QMessageBox::Question, tr("Sync Playlist?"), question, QMessageBox::Ok | QMessageBox::Cancel,
                    Qt::RichText) != QMessageBox::Ok)
                continue;
            TLSongModel *playlist = playlists.value(name);
            if (playlist) {
                songsToSync = playlist->rowCount();
                songsSynced = syncSongsToItunes(playlist, name, QString());
            }
            break;
        }
    } else if (ui.playlistView->hasFocus() || ui.SongTable->hasFocus()) {
        TLTableView *view = ui.playlistView->hasFocus() ? ui.playlistView : ui.SongTable;
        const QList<QTreeWidgetItem *> barSelection = ui.MediaBar->selectedItems();
        // A playlist is synced as a whole, from the media bar.
        const bool showsPlaylist = !barSelection.isEmpty() && isPlaylistItem(barSelection.first());
        QItemSelectionModel *selection = view->selectionModel();
        if (!showsPlaylist && selection) {
            const QModelIndexList rows = selection->selectedRows(0);
            const QString question = tr("Would you like to synchronize the %1 song(s) to iTunes now? This may take "
                                        "a few minutes.")
                                         .arg(rows.size());
            if (askPerson(QMessageBox::Question, tr("Sync song(s)?"), question, QMessageBox::Ok | QMessageBox::Cancel)
                == QMessageBox::Ok) {
                TLSongModel chosen;
                for (const QModelIndex &row : rows) {
                    const QVariant record = row.data(TLSongModel::SongInfoRole);
                    if (record.isValid())
                        chosen.appendSong(record, Qt::ItemFlags(63));
                }
                songsToSync = chosen.rowCount();
                songsSynced = syncSongsToItunes(&chosen, QString(), QString());
            }
        }
    }

    if (songsToSync > 0) {
        if (songsSynced == songsToSync) {
            askPerson(QMessageBox::Information, tr("Info!"), tr("Synchronization is complete!"), QMessageBox::Ok);
        } else if (songsSynced == 0) {
            askPerson(QMessageBox::Critical, tr("Alert!"),
                tr("Synchronization failed!<br><br>No songs could be synchronized. The playlist will not be "
                   "created in iTunes."),
                QMessageBox::Ok, Qt::RichText);
        } else {
            askPerson(QMessageBox::Warning, tr("Warning!"),
                tr("Synchronization is complete!<br><br>However, some songs failed to be synchronized with "
                   "iTunes. Check your PlayList(s) in iTunes.<br><br>Depending on your iTunes configuration, "
                   "you may still need to wait for iTunes to copy the processed music files into the iTunes "
                   "library folder."),
                QMessageBox::Ok, Qt::RichText);
        }
    }
    for (QAction *action : toolBarActions)
        action->setEnabled(true);
}

int Tunelark2::syncSongsToItunes(TLSongModel *model, const QString &playlistName, const QString &title)
{
    // The data folder is this sync's from its first phase to its last: another Tunelark's phase 3
    // would delete the WAVs this one converted before adding them. Its job keeps the lock.
    TLItunesThread job;
    const ITunesWrapper::FolderLock hold = holdDataFolder(this, *job.iTunesWrapper());
    if (hold == ITunesWrapper::FolderLock::Busy) {
        cancelled = true;
        return 0;
    }
    // Before any work: a sync that could not hold the folder, or whose host could not take the
    // media library's lock, would extract and convert every song only to fail at its first step
    // in the media library. A lock that is merely held by another program is waited for there.
    const QString libraryLockFailure = hold == ITunesWrapper::FolderLock::Failed
        ? QString()
        : ITunesWrapper::libraryLockFailure(itunesDir.absolutePath());
    if (hold == ITunesWrapper::FolderLock::Failed || !libraryLockFailure.isEmpty()) {
        syncEnded = true;
        askPerson(QMessageBox::Critical, tr("Alert!"),
            hold == ITunesWrapper::FolderLock::Failed
                ? tr("The sync cannot begin: the data folder's lock cannot be taken.") + QLatin1String("\n\n") +
                    job.iTunesWrapper()->dataFolderLockError()
                : tr("The sync cannot begin: the media library's lock cannot be taken.") + QLatin1String("\n\n") +
                    libraryLockFailure,
            QMessageBox::Ok);
        return 0;
    }
    const QVariantList extracted = extractSongs(model, title);
    if (extracted.isEmpty() || cancelled)
        return 0;
    const QVariantList converted = convertSongsToWav(extracted, title);
    if (converted.isEmpty() || cancelled)
        return 0;

    const std::unique_ptr<QProgressDialog> dialog = phaseDialog(this);
    dialog->setLabelText(TLExtractThread::preparingText(title, 3, 3));
    dialog->setRange(0, converted.size());
    dialog->setValue(0);

    job.setEncoderMode(outputFormat);
    job.setPlaylistName(playlistName);
    job.setSongs(converted);
    // A started phase 3 always runs to its end: its Cancel button is connected to nothing.
    connect(&job, &TLItunesThread::newProgressValue, dialog.get(), &QProgressDialog::setValue);
    runAndWait(job);
    disconnect(&job, nullptr, dialog.get(), nullptr);

    // The song count is what the library holds now, also after a failure.
    const int songCount = job.songCount();
    const int result = job.resultCode();
    if (result != 0) {
        dialog->reset();
        QString text = job.errorString(result);
        if (result == ITunesWrapper::ComError)
            text += QLatin1String("\n\n")
                + tr("The media library in %1 could not be reached.")
                      .arg(QDir::toNativeSeparators(itunesDir.absolutePath()));
        else if (result == ITunesWrapper::IndexUnreadableError)
            text += QLatin1String("\n\n") +
                tr("The file %1 is damaged, too large or no regular file of the library's folder; it was left as "
                   "it is.")
                    .arg(QDir::toNativeSeparators(ITunesWrapper::libraryIndexPath(itunesDir.absolutePath())));
        else if (result == ITunesWrapper::IndexTooLargeError)
            text += QLatin1String("\n\n") +
                tr("The file %1 would have grown past %2, the most the library reads; nothing of this step was "
                   "written, and the file was left as it was.")
                    .arg(QDir::toNativeSeparators(ITunesWrapper::libraryIndexPath(itunesDir.absolutePath())),
                        dataSize(ITunesWrapper::indexBound()));
        else if (result == ITunesWrapper::LibraryLockError) {
            // One that cannot be taken at all now would fail every album after this one too.
            const QString failure = ITunesWrapper::libraryLockFailure(itunesDir.absolutePath());
            syncEnded = !failure.isEmpty();
            text += QLatin1String("\n\n") +
                (syncEnded ? failure : ITunesWrapper::libraryLockProblem(itunesDir.absolutePath()));
        }
        if (songCount > 0)
            text += QLatin1String("\n\n")
                + tr("The playlist now holds %1 of the %2 songs.").arg(songCount).arg(model->rowCount());
        else if (job.playlistLeft())
            text += QLatin1String("\n\n") + tr("An empty playlist of this name is left in iTunes.");
        else if (job.oldPlaylistsDeleted())
            text += QLatin1String("\n\n") + tr("No playlist of this name is left in iTunes.");
        askPerson(QMessageBox::Critical, tr("Alert!"), text, QMessageBox::Ok);
    }
    return songCount;
}

QVariantList Tunelark2::extractSongs(TLSongModel *model, const QString &title)
{
    TLExtractThread job;
    job.setTitle(title);
    job.setSongLibraryPath(songLibraryDir.path());
    job.setAlbumPackages(&albumPackages);
    job.setSongModel(model);

    const std::unique_ptr<QProgressDialog> dialog = phaseDialog(this);
    QProgressDialog *progress = dialog.get();
    // Queued: the job emits from its own thread, and the dialog may re-enter the event loop.
    connect(&job, &TLExtractThread::newProgressRange, progress, &QProgressDialog::setRange, Qt::QueuedConnection);
    connect(&job, &TLExtractThread::newProgressText, progress, &QProgressDialog::setLabelText, Qt::QueuedConnection);
    connect(&job, &TLExtractThread::newProgressValue, progress, &QProgressDialog::setValue, Qt::QueuedConnection);
    connect(&job, &TLExtractThread::warningMessage, this, &Tunelark2::warningMessage, Qt::QueuedConnection);
    connect(progress, &QProgressDialog::canceled, &job, &TLExtractThread::cancel, Qt::QueuedConnection);
    // Remembered apart from the dialog: the job's last value resets the dialog, and with it the
    // dialog's own memory of a cancel.
    bool dialogCancelled = false;
    connect(progress, &QProgressDialog::canceled, this, [&dialogCancelled] { dialogCancelled = true; });
    runAndWait(job);
    disconnect(&job, nullptr, progress, nullptr);
    disconnect(&job, nullptr, this, nullptr);
    disconnect(progress, nullptr, &job, nullptr);
    disconnect(progress, nullptr, this, nullptr);

    if (dialogCancelled || progress->wasCanceled())
        cancelled = true;
    return job.songs();
}

// ---- the conversion drivers

QVariantList Tunelark2::convertSongsToWav(const QVariantList &songs, const QString &title)
{
    const std::unique_ptr<QProgressDialog> dialog = phaseDialog(this);
    dialog->setLabelText(TLExtractThread::preparingText(title, 2, 3));
    dialog->setRange(0, 2 * int(songs.size()));
    clearCancelRequest();
    connect(dialog.get(), &QProgressDialog::canceled, this, &Tunelark2::cancel);

    const QString songLibrary = songLibraryDir.path();
    const QString wavLibrary = wavLibraryDir.path();
    QHash<QString, QStringList> albumNames; // album key to its songs' WAV names
    std::optional<GeneralMidiNames> midiNames;
    QVariantList converted;
    for (int i = 0; i < songs.size(); ++i) {
        dialog->setValue(2 * i);
        if (isCancelRequested()) {
            cancelled = true;
            break;
        }
        QVariantMap record = songs.at(i).toMap();
        const QString infoType = record.value(QStringLiteral("infoType")).toString();
        const QString fileName = record.value(QStringLiteral("fileName")).toString();
        const QString albumKey = record.value(QStringLiteral("sourceFileBase")).toString();
        const bool midiRecord = infoType == QLatin1String("midi");
        const QString source = midiRecord ? songLibrary + QLatin1Char('/') + fileName
                                          : songLibrary + QLatin1Char('/') + albumKey + QLatin1Char('/') + fileName;
        const QString folder = midiRecord ? wavLibrary : wavLibrary + QLatin1Char('/') + albumKey;
        QString name;
        if (midiRecord) {
            if (!midiNames)
                midiNames.emplace(generalMidiModel, wavLibrary);
            name = midiNames->wavName(record);
        } else {
            const int index = record.value(QStringLiteral("index")).toInt();
            auto names = albumNames.find(albumKey);
            if (names == albumNames.end())
                names = albumNames.insert(albumKey, albumSongWavNames(albumPackages.value(albumKey)));
            // A song its album no longer has keeps its own title.
            name = index >= 0 && index < names->size()
                ? names->at(index)
                : cleanTitle(record.value(QStringLiteral("title")).toString(), index);
        }
        const QString target = folder + QLatin1Char('/') + name + QLatin1String(".wav");
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
        dialog->setValue(2 * i + 1);

        int code = unknownRecordCode;
        if (midiRecord) {
            code = convertMidiSong(source, target);
        } else if (infoType == QLatin1String("bin")) {
            const int type = record.value(QStringLiteral("type")).toInt();
            if (type == KeyharborAlbum) {
                if (source.endsWith(QLatin1String(".mid"))
                    && isGeneralMidiCatalog(record.value(QStringLiteral("catalogId")).toString()))
                    code = convertMidiSong(source, target);
                else
                    code = convertAlbumSong(source, target);
            } else if (type == DuotrackAlbum) {
                code = convertAudioSong(record, source, target);
            }
        }

        const QString songTitle = record.value(QStringLiteral("title")).toString();
        if (code == TLConvertorThread::NoError) {
            if (midiRecord)
                midiNames->written(record, name);
            record.insert(QStringLiteral("output"), target);
            converted.append(record);
        } else if (code == TLConvertorThread::QuickTimeMissingError) {
            warningMessage(tr("Attention!"),
                           tr("Unable to convert \"%1\" to WAV format. An unsupported version of QuickTime was found "
                              "or QuickTime is not installed. Please make sure the latest version of QuickTime is "
                              "installed. Song skipped.")
                               .arg(OutsideText::shortened(songTitle)));
        } else {
            // One call: a chained second arg would read a "%1" in the title as its own place-marker.
            warningMessage(tr("Attention!"),
                tr("Unable to convert \"%1\" to WAV format. Song skipped. (code=%2)")
                    .arg(OutsideText::shortened(songTitle), QString::number(code)));
        }
    }

    dialog->setValue(2 * int(songs.size()));
    disconnect(dialog.get(), nullptr, this, nullptr);
    return converted;
}

int Tunelark2::convertAlbumSong(const QString &source, const QString &target)
{
    return runConversion(TLConvertorThread::AlbumSongMode, source, target);
}

int Tunelark2::convertMidiSong(const QString &source, const QString &target)
{
    return runConversion(TLConvertorThread::GeneralMidiMode, source, target);
}

int Tunelark2::convertAudioSong(const QVariant &songInfo, const QString &source, const QString &target)
{
    const QVariantMap record = songInfo.toMap();
    const QString title = record.value(QStringLiteral("title")).toString();
    // The package's texts name one folder or file each: the search stays inside the media
    // library's folder and the last audio folder, whatever they hold.
    const QString artist = recordingComponent(record.value(QStringLiteral("artist")).toString());
    const QString album = recordingComponent(record.value(QStringLiteral("album")).toString());
    const QString name = recordingComponent(title);
    const QString track = trackNumber(record, 0) + QLatin1Char(' ');

    // The names as they stand first, then as a library copied from another system has them.
    const QString mediaLibrary = itunesDir.absolutePath();
    QStringList candidates = recordingCandidates(mediaLibrary, lastAudioFolder, artist, album, name, track);
    for (const QString &foreign :
        recordingCandidates(mediaLibrary, lastAudioFolder, withForeignCharactersReplaced(artist),
            withForeignCharactersReplaced(album), withForeignCharactersReplaced(name), track)) {
        if (!candidates.contains(foreign))
            candidates << foreign;
    }

    QString audioFile;
    for (const QString &candidate : std::as_const(candidates)) {
        for (const char *suffix : audioSuffixes) {
            if (isRecording(candidate + QLatin1String(suffix))) {
                audioFile = candidate + QLatin1String(suffix);
                break;
            }
        }
        if (!audioFile.isEmpty())
            break;
    }
    if (audioFile.isEmpty()) {
        const QString quoted = QLatin1Char('"') + OutsideText::shortened(title) + QLatin1Char('"');
        askPerson(QMessageBox::Warning, tr("Alert!"),
            tr("Unable to locate song: <b>") + QLatin1Char('"') + asText(title) + QLatin1Char('"') +
                tr("</b>. You will now be prompted to select the associated song in your iTunes Library."),
            QMessageBox::Ok, Qt::RichText);
        audioFile = prompts.openFileName(this, tr("Select file for: ") + quoted, itunesDir.absolutePath(),
            tr("Songs (*.m4a *.wav *.mp3 *.flac *.ogg *.aif *.aiff)"));
        if (audioFile.isEmpty())
            return noAudioChosenCode;
    }

    const QFileInfo found(audioFile);
    lastAudioFolder = found.path();
    return runConversion(TLConvertorThread::AudioSyncMode, source, target, lastAudioFolder, found.fileName());
}
