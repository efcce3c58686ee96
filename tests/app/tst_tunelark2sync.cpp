#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include "app/tunelark2.h"
#include "jobs/ituneswrapper.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/tlitunesthread.h"
#include "jobs/toolsearchpath.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/khsignal.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/watchdog.h"
#include "tests/support/wavfixture.h"
#include "ui/tltableview.h"
#include "ui/tltreewidget.h"

using dialogtesting::child;
using fixture::AlbumPackageWriter;
using fixture::bytes;
using windowtesting::Box;

namespace {

const QString syncComplete = QStringLiteral("Synchronization is complete!");
const QString syncFailed = QStringLiteral("Synchronization failed!<br><br>No songs could be synchronized. The playlist "
                                          "will not be created in iTunes.");
const QString syncPartly = QStringLiteral(
    "Synchronization is complete!<br><br>However, some songs failed to be synchronized with iTunes. Check your "
    "PlayList(s) in iTunes.<br><br>Depending on your iTunes configuration, you may still need to wait for iTunes to "
    "copy the processed music files into the iTunes library folder.");

// A file with its folders made first.
bool writeAt(const QString &path, const QByteArray &contents)
{
    return QDir().mkpath(QFileInfo(path).path()) && fixture::writeFile(path, contents);
}

bool toneAt(const QString &path, double seconds, int sampleRate, int channels)
{
    return QDir().mkpath(QFileInfo(path).path()) && fixture::writeToneFile(path, seconds, sampleRate, channels);
}

// The piano's part of every fixture song: one note of its own, held for a beat.
fixture::SmfTrack noteTrack(int note)
{
    return fixture::SmfTrack()
        .event(0, bytes({0x90, note, 0x50}))
        .event(480, bytes({0x80, note, 0x40}))
        .endOfTrack();
}

// With a title, the track's name comes first.
QByteArray midiSong(int note, const QByteArray &title = QByteArray())
{
    fixture::SmfTrack track;
    if (!title.isEmpty())
        track.event(0, QByteArray::fromHex("ff03") + fixture::varLen(quint32(title.size())) + title);
    track.event(0, bytes({ 0x90, note, 0x50 })).event(480, bytes({ 0x80, note, 0x40 })).endOfTrack();
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack> { track });
}

// A second of a loud tone beside the note's MIDI stream.
QByteArray oggSong(int note)
{
    fixture::OggSong song;
    song.seconds = 1.0;
    song.midiTrack = noteTrack(note).bytes();
    return fixture::oggSong(song);
}

// What the piano receives for such a song, without the frames.
QStringList noteMessages(int note)
{
    const QString hex = QString::number(note, 16);
    // The note's end goes as a note-on of velocity 0 under the note's running status.
    return {"90" + hex + "50", hex + "00", "ff2f00"};
}

QStringList signalOf(const QString &wav)
{
    QStringList messages;
    for (const QString &message : fixture::khMessages(fixture::readSignalWav(wav).right))
        messages << message.section('@', 0, 0);
    return messages;
}

// What the piano receives from a track of the media library, decoded as a player would, without
// the title a General MIDI song sends first.
QStringList notesOf(const QString &track)
{
    const QVector<qint16> stereo = fixture::decodeStereo(track);
    QVector<qint16> right;
    for (qsizetype i = 1; i < stereo.size(); i += 2)
        right << stereo[i];
    QStringList messages;
    for (const QString &message : fixture::khMessages(right)) {
        if (!message.startsWith("f0"))
            messages << message.section('@', 0, 0);
    }
    return messages;
}

int peak(const QVector<qint16> &samples, int from = 0)
{
    int loudest = 0;
    for (int i = from; i < samples.size(); ++i)
        loudest = qMax(loudest, qAbs(int(samples[i])));
    return loudest;
}

// Constant stereo audio: its mix to mono is the value itself.
QByteArray steadyWav(qint16 value, int frames = 44100)
{
    return fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(QVector<qint16>(2 * frames, value)));
}

// What a box shows of a long title of 150 "a"s, then "m"s, then 149 "z"s: its start and its end.
QString longTitleShown()
{
    return QString(150, 'a') + QChar(0x2026) + QString(149, 'z');
}

QJsonObject playlistNamed(const QJsonObject &contents, const QString &name)
{
    for (const QJsonValue &playlist : contents.value("playlists").toArray()) {
        if (playlist.toObject().value("name").toString() == name)
            return playlist.toObject();
    }
    return QJsonObject();
}

QStringList playlistNames(const QJsonObject &contents)
{
    QStringList names;
    for (const QJsonValue &playlist : contents.value("playlists").toArray())
        names << playlist.toObject().value("name").toString();
    return names;
}

QJsonObject tagsOf(const QString &path)
{
    return fixture::probeMedia(path).value("format").toObject().value("tags").toObject();
}

// The labels the sync's progress dialogs show, in order. A phase that ends before the window has
// looked at its job's news shows none. It can also press a phase's Cancel button, once, as soon as
// the phase shows its label.
class PhaseWatcher : public QObject
{
public:
    QStringList labels;
    bool cancelled = false;

    void cancelAt(const QString &phase) { cancelPhase = phase; }

    // The labels of the phases that convert and add to the library: the extract phase of a small
    // album may be over before it shows its label.
    QStringList laterPhases() const
    {
        QStringList later;
        for (const QString &label : labels) {
            if (!label.contains(QLatin1String("Phase 1 of 3")))
                later << label;
        }
        return later;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (QProgressDialog *dialog = qobject_cast<QProgressDialog *>(watched)) {
            const QString label = dialog->labelText().trimmed();
            if (!label.isEmpty() && shown.value(dialog) != label) {
                shown.insert(dialog, label);
                labels << label;
                if (!cancelled && !cancelPhase.isEmpty() && label.contains(cancelPhase)) {
                    cancelled = true;
                    QMetaObject::invokeMethod(dialog, &QProgressDialog::canceled, Qt::QueuedConnection);
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QHash<QObject *, QString> shown;
    QString cancelPhase;
};

} // namespace

// The main road through the real window, offscreen: albums and General MIDI songs extracted,
// converted and handed to the script host's media library, every question answered by a person
// of the test's making.
class TestTunelark2Sync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void albumsReachTheMediaLibrary();
    void brokenSongGivesThePartlyCompleteWarning();
    void cancelledExtractSyncsNothing();
    void cancelledConversionKeepsTheSongInHand();
    void playlistIsSyncedWhole();
    void selectedMidiSongsGoToAnUntitledPlaylist();
    void aacOutputGivesConvertedTracks();
    void noAlbumSelected();
    void catalogNumberChoosesTheMode_data();
    void catalogNumberChoosesTheMode();
    void titlesStayInsideTheAlbumFolder();
    void userAudioIsFound();
    void audioIsNotLookedForInTheRootFolder();
    void latin1SongNamesAreImportedAndSynced();
    void songsKeepTheirOwnMusic_data();
    void songsKeepTheirOwnMusic();
    void songHeldTwiceInEveryFormat_data();
    void songHeldTwiceInEveryFormat();
    void recordingSearchStaysInside_data();
    void recordingSearchStaysInside();
    void recordingsOfEveryFormatAreFound_data();
    void recordingsOfEveryFormatAreFound();
    void recordingsAreFoundUnderTheirOwnNames_data();
    void recordingsAreFoundUnderTheirOwnNames();
    void onlyFilesAreTakenForRecordings_data();
    void onlyFilesAreTakenForRecordings();
    void duotrackOggSongsConvert_data();
    void duotrackOggSongsConvert();
    void generalMidiSongsAreNamedByTheirTitles_data();
    void generalMidiSongsAreNamedByTheirTitles();
    void longPlaylistNameSyncs();
    void longTitleIsCutInOnePass();
    void longTitleIsShortenedWhereShown_data();
    void longTitleIsShortenedWhereShown();
    void sharedTitleIsNumberedInOnePass();
    void failedSyncSaysWhatThePlaylistHolds_data();
    void failedSyncSaysWhatThePlaylistHolds();
    void unreachableLibraryIsNamed();
    void unreadableIndexIsNamed_data();
    void unreadableIndexIsNamed();
    void indexPastTheBoundIsNamed();
    void secondSyncWaitsForTheFirst_data();
    void secondSyncWaitsForTheFirst();
    void waitForAnotherSyncCanBeCancelled();
    void leftoverLockDoesNotHoldTheSync_data();
    void leftoverLockDoesNotHoldTheSync();
    void lockThatCannotBeTakenIsNamed_data();
    void lockThatCannotBeTakenIsNamed();

private:
    QString data(const QString &path) const { return home->filePath("Data/" + path); }
    QString library(const QString &path = QString()) const
    {
        return path.isEmpty() ? home->filePath("MediaLibrary") : home->filePath("MediaLibrary/" + path);
    }
    void writeKeyharborAlbum(const QString &key, const QString &catalog, const QString &album,
                             const QList<QPair<QByteArray, QByteArray>> &songs, const QByteArray &picture = "cover");
    // Its songs are MIDI files, or Ogg songs with oggSongs.
    void writeDuotrackAlbum(const QString &key, const QStringList &titles,
        const QByteArray &albumData = "Late Show\nThe Trio\nSoul\nDT-42\n", bool oggSongs = false);
    Tunelark2 &build();
    void selectAlbums(const QStringList &keys);
    void sync();
    // A playlist of the media bar holding the songs, each named "midi:FILE" for a General MIDI
    // file or "KEY:INDEX" for an album's song.
    void makePlaylist(const QString &name, const QStringList &songs);
    void syncPlaylist(const QString &name);
    // The song of an album at that row of the song list, selected there and synced alone.
    void syncAlbumSong(const QString &key, int row);
    // Puts a host first on the search path that fails its run number `at` from now on
    // (fixture::writeFailingHost).
    void failHostRun(int at, const QString &failure);
    // Imports the files through the window, as the person chooses them.
    void importFiles(const QStringList &files);
    QList<Box> boxesTitled(const QString &title) const;
    // The person was asked for the recording of the one song, chose none, and nothing was synced.
    void expectRecordingAskedFor(const QString &title);

    std::unique_ptr<windowtesting::ScratchHome> home;
    windowtesting::Person person;
    std::unique_ptr<Tunelark2> window;
    std::unique_ptr<PhaseWatcher> watcher;
    QStringList openFileAnswers;
    QStringList openFileCaptions;
    QStringList openFileFolders;
    QStringList openFileFilters;
    QByteArray originalPath;
};

void TestTunelark2Sync::initTestCase()
{
    QVERIFY(!addToolsToSearchPath().isEmpty());
    originalPath = qgetenv("PATH");
}

void TestTunelark2Sync::init()
{
    home = std::make_unique<windowtesting::ScratchHome>();
    QVERIFY(home->isValid());
    person = windowtesting::Person();
    openFileAnswers.clear();
    openFileCaptions.clear();
    openFileFolders.clear();
    openFileFilters.clear();
    QVERIFY(QDir().mkpath(library()));
    QVERIFY(QDir().mkpath(data("Library")));
    QVERIFY(QDir().mkpath(data("SongLibrary")));
    QSettings settings;
    settings.setValue("folder/tunelark", data(""));
    settings.setValue("folder/itunes", library());
    settings.setValue("generaloptions/showwelcomescreen", 0);
    settings.setValue("generaloptions/confirmquit", 0);
    // Without it the piano receives the album's own velocities, which the checks below state.
    settings.setValue("generaloptions/volumeconsistencyadjust", 0);
    settings.setValue("output/format", 0);
    // The script host is a process of its own, with the settings of the user it runs for.
    qputenv("TUNELARK_MEDIA_LIBRARY", QFile::encodeName(library()));
}

void TestTunelark2Sync::cleanup()
{
    qputenv("PATH", originalPath);
    qunsetenv("TUNELARK_MEDIA_INDEX_BOUND");
    if (watcher)
        qApp->removeEventFilter(watcher.get());
    watcher.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!QFile::exists(data("iTunesOperation.js")));
    QVERIFY(!QFile::exists(data("iTunesOperation.js.lock")));
    home.reset();
}

// As an import leaves it: the package in Library under its album key.
void TestTunelark2Sync::writeKeyharborAlbum(const QString &key, const QString &catalog, const QString &album,
                                            const QList<QPair<QByteArray, QByteArray>> &songs,
                                            const QByteArray &picture)
{
    AlbumPackageWriter package;
    package.folder("vk/").folder("vk/Catalog/").folder("vk/Jazz/");
    package.file("vk/Catalog/" + catalog.toLatin1() + ' ' + album.toLatin1() + ".khl", "");
    for (const auto &song : songs)
        package.file("vk/Jazz/" + song.first, song.second);
    package.file("vk/Jazz/cover" + catalog.toLatin1() + ".jpg", picture);
    QVERIFY(writeAt(data("Library/" + key + ".lbin"), package.gzip()));
}

void TestTunelark2Sync::writeDuotrackAlbum(
    const QString &key, const QStringList &titles, const QByteArray &albumData, bool oggSongs)
{
    AlbumPackageWriter package;
    package.folder("sync/");
    package.file("sync/CDSONGS", titles.join("\n").toLatin1() + "\n");
    package.file("sync/CDTITLE", albumData);
    for (int i = 0; i < titles.size(); ++i)
        package.file(QStringLiteral("sync/%1 Song.%2")
                         .arg(i + 1, 2, 10, QLatin1Char('0'))
                         .arg(oggSongs ? "ogg" : "mid")
                         .toLatin1(),
            oggSongs ? oggSong(0x40 + i) : midiSong(0x40 + i));
    QVERIFY(writeAt(data("Library/" + key + ".lbin"), package.gzip()));
}

Tunelark2 &TestTunelark2Sync::build()
{
    window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    Tunelark2::Prompts files;
    files.openFileName = [this](QWidget *parent, const QString &caption, const QString &folder, const QString &filter) {
        if (parent != window.get())
            qFatal("the open-file dialog belongs to the window");
        openFileCaptions << caption;
        openFileFolders << folder;
        openFileFilters << filter;
        return openFileAnswers.isEmpty() ? QString() : openFileAnswers.takeFirst();
    };
    window->setPrompts(files);
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        qFatal("the window never became active");
    watcher = std::make_unique<PhaseWatcher>();
    qApp->installEventFilter(watcher.get());
    return *window;
}

void TestTunelark2Sync::selectAlbums(const QStringList &keys)
{
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    albums->setFocus();
    QItemSelectionModel *selection = albums->selectionModel();
    selection->clearSelection();
    for (const QString &key : keys) {
        const QModelIndexList found = albums->model()->match(albums->model()->index(0, 0), Qt::DisplayRole, key, 1,
                                                             Qt::MatchExactly);
        if (found.isEmpty())
            qFatal("no album %s", qPrintable(key));
        selection->select(found.first(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TestTunelark2Sync::sync()
{
    child<QAction>(window.get(), "actionSync_iTunes")->trigger();
}

void TestTunelark2Sync::makePlaylist(const QString &name, const QStringList &songs)
{
    windowtesting::Probe probe(*window);
    probe.addPlaylist(name);
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    for (const QString &song : songs) {
        QVariant record;
        if (song.startsWith("midi:")) {
            const TLSongModel &midi = probe.generalMidiModel();
            for (int row = 0; row < midi.rowCount(); ++row) {
                const QVariant candidate = midi.index(row, 0).data(TLSongModel::SongInfoRole);
                if (candidate.toMap().value("fileName").toString() == song.mid(5))
                    record = candidate;
            }
        } else {
            QAbstractItemModel *albums = &probe.albumModel();
            const QModelIndexList found =
                albums->match(albums->index(0, 0), Qt::DisplayRole, song.section(':', 0, 0), 1, Qt::MatchExactly);
            if (found.isEmpty())
                qFatal("no album %s", qPrintable(song));
            probe.albumSelected(found.first());
            record = probe.albumSongModel().index(song.section(':', 1).toInt(), 0).data(TLSongModel::SongInfoRole);
        }
        if (!record.isValid())
            qFatal("no song %s", qPrintable(song));
        emit bar->songDroppedOnPlaylist(name, record);
    }
}

void TestTunelark2Sync::syncPlaylist(const QString &name)
{
    // An earlier sync's progress dialogs had the focus.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    bar->setFocus();
    bar->clearSelection();
    const QList<QTreeWidgetItem *> items = bar->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    if (items.isEmpty())
        qFatal("no playlist %s", qPrintable(name));
    items.first()->setSelected(true);
    person.answers << QMessageBox::Ok;
    const qsizetype asked = person.boxes.size();
    sync();
    QVERIFY(person.boxes.size() > asked && person.boxes.at(asked).title == QLatin1String("Sync Playlist?"));
}

void TestTunelark2Sync::syncAlbumSong(const QString &key, int row)
{
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    selectAlbums({ key });
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    windowtesting::Probe(*window).albumSelected(albums->selectionModel()->selectedRows().value(0));
    auto *songs = child<QTableView>(window.get(), "SongTable");
    songs->setFocus();
    songs->selectRow(row);
    person.answers << QMessageBox::Ok;
    sync();
}

void TestTunelark2Sync::failHostRun(int at, const QString &failure)
{
    const QString bin = home->filePath("fakebin");
    QVERIFY(fixture::writeFailingHost(bin, at, failure));
    qputenv("PATH", QFile::encodeName(bin) + ':' + originalPath);
}

void TestTunelark2Sync::importFiles(const QStringList &files)
{
    Tunelark2::Prompts chooser;
    chooser.openFileNames = [files](QWidget *, const QString &, const QString &, const QString &) { return files; };
    window->setPrompts(chooser);
    child<QAction>(window.get(), "actionImport_to_Library")->trigger();
}

void TestTunelark2Sync::expectRecordingAskedFor(const QString &title)
{
    QCOMPARE(openFileCaptions, QStringList { "Select file for: \"" + title + "\"" });
    const QList<Box> skipped = boxesTitled("Attention!");
    QCOMPARE(skipped.size(), 1);
    // 18: the driver's own code for a song whose audio the person did not choose.
    QCOMPARE(skipped.first().text, "Unable to convert \"" + title + "\" to WAV format. Song skipped. (code=18)");
    QCOMPARE(person.boxes.last().text, syncFailed);
}

QList<Box> TestTunelark2Sync::boxesTitled(const QString &title) const
{
    QList<Box> found;
    for (const Box &box : person.boxes) {
        if (box.title == title)
            found << box;
    }
    return found;
}

void TestTunelark2Sync::albumsReachTheMediaLibrary()
{
    writeKeyharborAlbum("Blue", "10234", "Blue",
                        {{"Moon: River~1.ogg", oggSong(0x3C)}, {"Night Train~2.ogg", oggSong(0x3E)}});
    writeDuotrackAlbum("Late", {"Train~1", "Rain~2"});
    QVERIFY(writeAt(library("The Trio/Late Show/Train.wav"), steadyWav(1000)));
    QVERIFY(writeAt(library("The Trio/Late Show/Rain.wav"), steadyWav(-2000)));
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    Tunelark2 &w = build();

    selectAlbums({"Blue", "Late"});
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.size(), 2);
    const Box &question = person.boxes.first();
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.parent, &w);
    QCOMPARE(question.title, QStringLiteral("Sync Album?"));
    const QString bullet = QStringLiteral("<br><nobr>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&#149; <b>");
    QCOMPARE(question.text,
        "Selected album(s):" + bullet + "10234 -&#8288; Blue</b></nobr>" + bullet +
            "DT-42 -&#8288; Late Show</b></nobr><br><br>Would you like to synchronize the "
            "album(s) to iTunes now? This may take a few minutes.");
    QCOMPARE(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    const Box &summary = person.boxes.last();
    QCOMPARE(summary.icon, QMessageBox::Information);
    QCOMPARE(summary.title, QStringLiteral("Info!"));
    QCOMPARE(summary.text, syncComplete);
    QCOMPARE(summary.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(openFileCaptions.isEmpty());

    // Each album's three phases under its catalog id.
    QStringList expectedLabels;
    for (const char *name : {"10234", "DT-42"}) {
        for (int phase = 2; phase <= 3; ++phase)
            expectedLabels
                << QStringLiteral("Preparing Keyharbor files [ \"%1\" Phase %2 of 3 ] ...").arg(name).arg(phase);
    }
    QCOMPARE(watcher->laterPhases(), expectedLabels);

    // The converted WAVs: the album's audio on the left, its piano part on the right.
    QCOMPARE(fixture::filesBelow(data("WavLibrary")),
             (QStringList{"Blue", "Blue/Moon River.wav", "Blue/Night Train.wav", "Late", "Late/Rain.wav",
                          "Late/Train.wav"}));
    for (const auto &[file, note] : {std::pair{"Blue/Moon River.wav", 0x3C}, {"Blue/Night Train.wav", 0x3E}}) {
        QCOMPARE(signalOf(data("WavLibrary/") + file), noteMessages(note));
        QVERIFY2(peak(fixture::readSignalWav(data("WavLibrary/") + file).left) > 10000, file);
    }
    // The user's own recording, delayed to meet the piano.
    for (const auto &[file, note, level] : {std::tuple{"Late/Train.wav", 0x40, 1000}, {"Late/Rain.wav", 0x41, -2000}}) {
        QCOMPARE(signalOf(data("WavLibrary/") + file), noteMessages(note));
        const QVector<qint16> left = fixture::readSignalWav(data("WavLibrary/") + file).left;
        QCOMPARE(peak(left.mid(0, 12120)), 0);
        QCOMPARE(int(left.value(12120 + 100)), level);
    }

    // The media library: one playlist per album, its tracks' texts in the index and in the files.
    const QJsonObject contents = fixture::libraryContents(library());
    QCOMPARE(playlistNames(contents), (QStringList{"10234 - Blue", "DT-42 - Late Show"}));
    struct Expected {
        const char *playlist, *entry, *artist, *genre, *album;
    };
    const Expected tracks[] = {
        {"10234 - Blue", "Blue/Moon River.wav", "", "Jazz", "Blue (10234)"},
        {"10234 - Blue", "Blue/Night Train.wav", "", "Jazz", "Blue (10234)"},
        {"DT-42 - Late Show", "Late/Train.wav", "The Trio", "Soul", "Late Show (DT-42)"},
        {"DT-42 - Late Show", "Late/Rain.wav", "The Trio", "Soul", "Late Show (DT-42)"},
    };
    QStringList blueEntries, lateEntries;
    for (const Expected &track : tracks) {
        (QLatin1String(track.playlist) == QLatin1String("10234 - Blue") ? blueEntries : lateEntries) << track.entry;
        const QJsonObject tags = tagsOf(library(track.entry));
        QCOMPARE(tags.value("artist").toString(), QString::fromUtf8(track.artist));
        QCOMPARE(tags.value("genre").toString(), QString::fromUtf8(track.genre));
        QCOMPARE(tags.value("album").toString(), QString::fromUtf8(track.album));
    }
    QCOMPARE(fixture::playlistEntries(library("10234 - Blue.m3u8")), blueEntries);
    QCOMPARE(fixture::playlistEntries(library("DT-42 - Late Show.m3u8")), lateEntries);
    const QJsonArray late = playlistNamed(contents, "DT-42 - Late Show").value("tracks").toArray();
    QCOMPARE(late.size(), 2);
    for (const QJsonValue &track : late) {
        QCOMPARE(track.toObject().value("artist").toString(), QStringLiteral("The Trio"));
        QCOMPARE(track.toObject().value("genre").toString(), QStringLiteral("Soul"));
        QCOMPARE(track.toObject().value("album").toString(), QStringLiteral("Late Show (DT-42)"));
    }
    QCOMPARE(playlistNamed(contents, "10234 - Blue").value("tracks").toArray().size(), 2);

    // The song list shows the last album handled; the tool bar is back.
    QCOMPARE(child<QTableView>(&w, "SongTable")->model()->rowCount(), 2);
    for (QAction *action : w.findChildren<QAction *>()) {
        if (action->text() == QLatin1String("Sync Album or Playlist to iTunes"))
            QVERIFY(action->isEnabled());
    }
}

void TestTunelark2Sync::brokenSongGivesThePartlyCompleteWarning()
{
    writeKeyharborAlbum("Blue", "20234", "Blue",
                        {{"Good~1.mid", midiSong(0x3C)},
                         {"Broken~2.mid", "not a MIDI file"},
                         {"Fine~3.mid", midiSong(0x3E)}});
    build();
    selectAlbums({"Blue"});
    person.answers << QMessageBox::Ok;
    sync();

    const QList<Box> skipped = boxesTitled("Attention!");
    QCOMPARE(skipped.size(), 1);
    QCOMPARE(skipped.first().icon, QMessageBox::Warning);
    QCOMPARE(skipped.first().text,
             QStringLiteral("Unable to convert \"Broken\" to WAV format. Song skipped. (code=%1)")
                 .arg(int(TLConvertorThread::PianoDataError)));
    QCOMPARE(person.boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(person.boxes.last().title, QStringLiteral("Warning!"));
    QCOMPARE(person.boxes.last().text, syncPartly);
    QCOMPARE(fixture::playlistEntries(library("20234 - Blue.m3u8")), (QStringList{"Blue/Good.wav", "Blue/Fine.wav"}));
    QCOMPARE(fixture::filesBelow(data("WavLibrary/Blue")), (QStringList{"Fine.wav", "Good.wav"}));
}

void TestTunelark2Sync::cancelledExtractSyncsNothing()
{
    // Albums of so many songs that taking them apart outlasts the window's first waits for the job:
    // each song is a file of its own to write, though the package is walked once.
    QList<QPair<QByteArray, QByteArray>> songs;
    for (int i = 1; i <= 2000; ++i)
        songs << qMakePair(QByteArray("Song ") + QByteArray::number(i) + '~' + QByteArray::number(i) + ".mid",
            midiSong(0x3C + i % 24));
    writeKeyharborAlbum("First", "10001", "First", songs);
    writeKeyharborAlbum("Second", "10002", "Second", songs);
    build();
    watcher->cancelAt("Phase 1 of 3");
    selectAlbums({"First", "Second"});
    person.answers << QMessageBox::Ok;
    sync();

    QVERIFY(watcher->cancelled);
    // The second album still shows its extract progress, then stops before converting.
    QCOMPARE(watcher->labels, (QStringList{"Preparing Keyharbor files [ \"10001\" Phase 1 of 3 ] ...",
                                           "Preparing Keyharbor files [ \"10002\" Phase 1 of 3 ] ..."}));
    QVERIFY(!QFileInfo::exists(data("WavLibrary/First")));
    QVERIFY(!QFileInfo::exists(data("WavLibrary/Second")));
    QCOMPARE(playlistNames(fixture::libraryContents(library())), QStringList());
    QCOMPARE(person.boxes.size(), 2);
    QCOMPARE(person.boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(person.boxes.last().title, QStringLiteral("Alert!"));
    QCOMPARE(person.boxes.last().text, syncFailed);
}

void TestTunelark2Sync::cancelledConversionKeepsTheSongInHand()
{
    writeKeyharborAlbum("Blue", "10234", "Blue",
                        {{"One~1.ogg", oggSong(0x3C)}, {"Two~2.ogg", oggSong(0x3D)}, {"Three~3.ogg", oggSong(0x3E)}});
    build();
    watcher->cancelAt("Phase 2 of 3");
    selectAlbums({"Blue"});
    person.answers << QMessageBox::Ok;
    sync();

    QVERIFY(watcher->cancelled);
    // The song being converted is finished; the later ones are not begun, and nothing reaches the library.
    QCOMPARE(fixture::filesBelow(data("WavLibrary/Blue")), QStringList{"One.wav"});
    QCOMPARE(watcher->laterPhases(), QStringList{"Preparing Keyharbor files [ \"10234\" Phase 2 of 3 ] ..."});
    QCOMPARE(playlistNames(fixture::libraryContents(library())), QStringList());
    QCOMPARE(person.boxes.last().text, syncFailed);
}

void TestTunelark2Sync::playlistIsSyncedWhole()
{
    writeKeyharborAlbum("Blue", "20234", "Blue", {{"Good~1.mid", midiSong(0x3C)}, {"Fine~2.mid", midiSong(0x3E)}});
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    Tunelark2 &w = build();
    Tunelark2::Prompts naming;
    naming.getText = [](QWidget *, const QString &, const QString &, bool *ok) {
        *ok = true;
        return QStringLiteral("Evening");
    };
    w.setPrompts(naming);
    child<QAction>(&w, "actionAdd_Playlist")->trigger();

    auto *bar = child<TLTreeWidget>(&w, "MediaBar");
    QTreeWidgetItem *playlists = bar->findItems("PLAYLISTS", Qt::MatchExactly).value(0);
    QVERIFY(playlists && playlists->childCount() == 1);
    QTreeWidgetItem *evening = playlists->child(0);
    // Songs dropped on the playlist: the album's second song twice, then the General MIDI file.
    auto *albums = child<QTableView>(&w, "AlbumTable");
    QMetaObject::invokeMethod(&w, "albumSelected", Q_ARG(QModelIndex, albums->model()->index(0, 0)));
    QAbstractItemModel *songs = child<QTableView>(&w, "SongTable")->model();
    QCOMPARE(songs->rowCount(), 2);
    emit bar->songDroppedOnPlaylist("Evening", songs->index(1, 0).data(TLSongModel::SongInfoRole));
    emit bar->songDroppedOnPlaylist("Evening", songs->index(1, 0).data(TLSongModel::SongInfoRole));
    QTreeWidgetItem *generalMidi = bar->findItems("General MIDI", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QMetaObject::invokeMethod(&w, "mediaBarItemActivated", Q_ARG(QTreeWidgetItem *, generalMidi), Q_ARG(int, 0));
    QAbstractItemModel *midi = child<TLTableView>(&w, "playlistView")->model();
    QCOMPARE(midi->rowCount(), 1);
    emit bar->songDroppedOnPlaylist("Evening", midi->index(0, 0).data(TLSongModel::SongInfoRole));

    bar->setFocus();
    bar->clearSelection();
    evening->setSelected(true);
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.first().title, QStringLiteral("Sync Playlist?"));
    QCOMPARE(person.boxes.first().text,
             QStringLiteral("Selected playlist: <nobr><b>Evening</b></nobr><br><br>Would you like to synchronize the "
                            "playlist to iTunes now? This may take a few minutes."));
    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::playlistEntries(library("Evening.m3u8")),
        (QStringList { "Blue/Fine.wav", "Blue/Fine.wav", "General MIDI/Tune.wav" }));
    // A song held twice is one song: it keeps its one file.
    QCOMPARE(fixture::filesBelow(data("WavLibrary")),
        (QStringList { ".general-midi-names.json", "Blue", "Blue/Fine.wav", "Tune.wav" }));
    QCOMPARE(watcher->laterPhases(), (QStringList{"Preparing Keyharbor files [ Phase 2 of 3 ] ...",
                                                  "Preparing Keyharbor files [ Phase 3 of 3 ] ..."}));

    // The songs of a playlist shown in the playlist view are synced only as the whole playlist.
    QMetaObject::invokeMethod(&w, "mediaBarItemActivated", Q_ARG(QTreeWidgetItem *, evening), Q_ARG(int, 0));
    auto *view = child<TLTableView>(&w, "playlistView");
    view->setFocus();
    view->selectAll();
    const int boxes = int(person.boxes.size());
    sync();
    QCOMPARE(person.boxes.size(), boxes);
}

void TestTunelark2Sync::selectedMidiSongsGoToAnUntitledPlaylist()
{
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    QVERIFY(writeAt(data("SongLibrary/Waltz.mid"), midiSong(0x4A)));
    Tunelark2 &w = build();
    auto *bar = child<TLTreeWidget>(&w, "MediaBar");
    QTreeWidgetItem *generalMidi = bar->findItems("General MIDI", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    generalMidi->setSelected(true);
    QMetaObject::invokeMethod(&w, "mediaBarItemActivated", Q_ARG(QTreeWidgetItem *, generalMidi), Q_ARG(int, 0));
    auto *view = child<TLTableView>(&w, "playlistView");
    view->setFocus();
    view->selectRow(1);
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.first().title, QStringLiteral("Sync song(s)?"));
    QCOMPARE(person.boxes.first().text,
             QStringLiteral("Would you like to synchronize the 1 song(s) to iTunes now? This may take a few minutes."));
    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(playlistNames(fixture::libraryContents(library())), QStringList{"Untitled Playlist"});
    QCOMPARE(fixture::playlistEntries(library("Untitled Playlist.m3u8")), QStringList { "General MIDI/Waltz.wav" });
    // A General MIDI song carries its title to the piano ahead of its notes.
    const QStringList messages = signalOf(data("WavLibrary/Waltz.wav"));
    QVERIFY(!messages.isEmpty() && messages.first().startsWith("f0"));
    QCOMPARE(messages.mid(1), noteMessages(0x4A));
}

void TestTunelark2Sync::aacOutputGivesConvertedTracks()
{
    writeKeyharborAlbum("Blue", "10234", "Blue", {{"Moon River~1.ogg", oggSong(0x3C)}});
    QSettings().setValue("output/format", 2);
    build();
    selectAlbums({"Blue"});
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::playlistEntries(library("10234 - Blue.m3u8")), QStringList{"Blue/Moon River.m4a"});
    const QJsonObject probe = fixture::probeMedia(library("Blue/Moon River.m4a"));
    QCOMPARE(probe.value("streams").toArray().at(0).toObject().value("codec_name").toString(), QStringLiteral("aac"));
    QCOMPARE(tagsOf(library("Blue/Moon River.m4a")).value("album").toString(), QStringLiteral("Blue (10234)"));
    // The library keeps its own converted copy.
    QVERIFY(!QFileInfo::exists(data("WavLibrary/Blue/Moon River.wav")));
}

void TestTunelark2Sync::noAlbumSelected()
{
    writeKeyharborAlbum("Blue", "10234", "Blue", {{"Moon River~1.ogg", oggSong(0x3C)}});
    build();
    selectAlbums({});
    person.answers << QMessageBox::Ok;
    sync();
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().text, QStringLiteral("Selected album(s):<br><br>Would you like to synchronize the "
                                                       "album(s) to iTunes now? This may take a few minutes."));
    QVERIFY(watcher->labels.isEmpty());
}

void TestTunelark2Sync::catalogNumberChoosesTheMode_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<bool>("generalMidi");
    QTest::newRow("first digits 12345") << "AB-12345-X" << true;
    QTest::newRow("five digits beginning with 2") << "22345" << false;
    QTest::newRow("four digits") << "1234" << false;
    QTest::newRow("six digits") << "123456" << false;
    QTest::newRow("first run of four digits") << "1234-56789" << false;
    QTest::newRow("no digits") << "KH" << false;
}

void TestTunelark2Sync::catalogNumberChoosesTheMode()
{
    QFETCH(QString, catalog);
    QFETCH(bool, generalMidi);
    writeKeyharborAlbum("Album", catalog, "Album", {{"Song~1.mid", midiSong(0x3C)}});
    build();
    selectAlbums({"Album"});
    person.answers << QMessageBox::Ok;
    sync();
    QCOMPARE(person.boxes.last().text, syncComplete);
    // Only a General MIDI conversion sends the song's title ahead of the notes.
    const QStringList messages = signalOf(data("WavLibrary/Album/Song.wav"));
    QCOMPARE(messages.mid(generalMidi ? 1 : 0), noteMessages(0x3C));
    QCOMPARE(messages.first().startsWith("f0"), generalMidi);
}

// A title became the WAV's file name as it was: "../../x" wrote outside WavLibrary, two songs of
// one title shared one file (and the playlist held it twice), and a title of dots named no file.
void TestTunelark2Sync::titlesStayInsideTheAlbumFolder()
{
    writeKeyharborAlbum("Keys", "20001", "Keys",
                        {{"Dots...~1.mid", midiSong(0x3C)},
                         {"Tab\tName~2.mid", midiSong(0x3D)},
                         {"Back\\slash~3.mid", midiSong(0x3E)},
                         {"Where: To?~4.mid", midiSong(0x3F)},
                         {"..~5.mid", midiSong(0x40)}});
    writeDuotrackAlbum("Late", {"../../Escape~1", "AC/DC~2", "Same~3", "same~4", "Same~5"});
    const QString chosen = home->filePath("Audio/Chosen.wav");
    QVERIFY(writeAt(chosen, steadyWav(500)));
    for (int i = 0; i < 5; ++i)
        openFileAnswers << chosen;
    build();
    selectAlbums({"Keys", "Late"});
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::filesBelow(data("WavLibrary")),
             (QStringList{"Keys", "Keys/Backslash.wav", "Keys/Dots.wav", "Keys/TabName.wav", "Keys/Track 05.wav",
                          "Keys/Where To.wav", "Late", "Late/....Escape.wav", "Late/ACDC.wav", "Late/Same (3).wav",
                          "Late/Same.wav", "Late/same (2).wav"}));
    QCOMPARE(fixture::filesBelow(data("")).filter("Escape"), QStringList{"WavLibrary/Late/....Escape.wav"});
    QCOMPARE(fixture::playlistEntries(library("DT-42 - Late Show.m3u8")).size(), 5);
    QCOMPARE(signalOf(data("WavLibrary/Late/same (2).wav")), noteMessages(0x43));
    QCOMPARE(signalOf(data("WavLibrary/Late/Same (3).wav")), noteMessages(0x44));
}

void TestTunelark2Sync::userAudioIsFound()
{
    writeDuotrackAlbum("Late", {"Train~1", "Rain~2", "Snow~3", "Wind~4"});
    // The plain name before the numbered one, ".wav" before ".m4a".
    QVERIFY(writeAt(library("The Trio/Late Show/Train.wav"), steadyWav(1000)));
    QVERIFY(toneAt(library("The Trio/Late Show/Train.m4a"), 1.0, 44100, 2));
    QVERIFY(writeAt(library("The Trio/Late Show/01 Train.wav"), steadyWav(3000)));
    QVERIFY(toneAt(library("The Trio/Late Show/02 Rain.m4a"), 1.0, 44100, 2));
    // Snow is nowhere: the person picks it; Wind then lies beside it under its track number.
    const QString chosen = home->filePath("Audio/Snow take 2.wav");
    QVERIFY(writeAt(chosen, steadyWav(-700)));
    QVERIFY(writeAt(home->filePath("Audio/04 Wind.wav"), steadyWav(1500)));
    openFileAnswers << chosen;
    build();
    selectAlbums({"Late"});
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(person.boxes.last().text, syncComplete);
    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first().icon, QMessageBox::Warning);
    QCOMPARE(alerts.first().text, QStringLiteral("Unable to locate song: <b>\"Snow\"</b>. You will now be prompted to "
                                                 "select the associated song in your iTunes Library."));
    QCOMPARE(openFileCaptions, QStringList{"Select file for: \"Snow\""});
    QCOMPARE(openFileFolders, QStringList{QDir(library()).absolutePath()});
    QCOMPARE(openFileFilters, QStringList { "Songs (*.m4a *.wav *.mp3 *.flac *.ogg *.aif *.aiff)" });

    const auto leftAt = [&](const char *file) {
        return int(fixture::readSignalWav(data(QStringLiteral("WavLibrary/Late/") + file)).left.value(12120 + 100));
    };
    QCOMPARE(leftAt("Train.wav"), 1000);
    QCOMPARE(leftAt("Snow.wav"), -700);
    QCOMPARE(leftAt("Wind.wav"), 1500);
    QVERIFY(peak(fixture::readSignalWav(data("WavLibrary/Late/Rain.wav")).left, 12120) > 1000);
}

// While no audio folder was known yet, the last two names were looked for in the root folder.
void TestTunelark2Sync::audioIsNotLookedForInTheRootFolder()
{
    // A title that, after the root folder, names a file that exists.
    QTemporaryDir elsewhere;
    QVERIFY(writeAt(elsewhere.filePath("Song.wav"), steadyWav(1000)));
    const QString title = QDir(elsewhere.path()).absolutePath().mid(1) + "/Song";
    writeDuotrackAlbum("Late", {title + "~1"});
    build();
    selectAlbums({"Late"});
    person.answers << QMessageBox::Ok;
    sync();

    expectRecordingAskedFor(title);
    QCOMPARE(fixture::filesBelow(data("WavLibrary")), QStringList{"Late"});
}

QTEST_MAIN(TestTunelark2Sync)
// A song whose member name had a Latin-1 letter was extracted under the raw byte, where its record
// never found it, and failed to convert.
void TestTunelark2Sync::latin1SongNamesAreImportedAndSynced()
{
    AlbumPackageWriter package;
    package.folder("vk/").folder("vk/Catalog/").folder("vk/Jazz/");
    package.file("vk/Catalog/10234 Caf\xe9.khl", "");
    package.file("vk/Jazz/Caf\xe9 Noir~1.ogg", oggSong(0x3C));
    const QString bin = home->filePath("Downloads/Cafe.bin");
    QVERIFY(writeAt(bin, package.gzip()));
    build();
    importFiles({ bin });
    QVERIFY(QFileInfo::exists(data("Library/Cafe.lbin")));
    // The import's progress window had the focus.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    selectAlbums({"Cafe"});
    person.answers << QMessageBox::Ok;
    sync();

    QVERIFY(!person.boxes.isEmpty());
    QCOMPARE(person.boxes.last().text, syncComplete);
    const QString cafe = QString::fromUtf8("Caf\xc3\xa9");
    QCOMPARE(signalOf(data("WavLibrary/Cafe/" + cafe + " Noir.wav")), noteMessages(0x3C));
    QCOMPARE(fixture::playlistEntries(library("10234 - " + cafe + ".m3u8")), QStringList{"Cafe/" + cafe + " Noir.wav"});
}

void TestTunelark2Sync::songsKeepTheirOwnMusic_data()
{
    QTest::addColumn<QStringList>("midiFiles"); // FILE=TRACK NAME=NOTE, the track name may be empty
    QTest::addColumn<QString>("album"); // KEY: a Keyharbor album of two songs, notes 0x48 and 0x4A
    QTest::addColumn<QStringList>("albumSongs");
    QTest::addColumn<QStringList>("first"); // the songs of the playlist synced first
    QTest::addColumn<QStringList>("imported"); // General MIDI files imported after it, as midiFiles
    QTest::addColumn<QStringList>("second"); // the songs of the one synced after them
    QTest::addColumn<QStringList>("firstTracks"); // in the media library, after the first is synced again
    QTest::addColumn<QStringList>("secondTracks");
    QTest::addColumn<QList<int>>("firstNotes");
    QTest::addColumn<QList<int>>("secondNotes");
    // Both were WavLibrary/Piano.wav, one track in the media library: "First" then played the
    // second song.
    QTest::newRow("two General MIDI songs named Piano")
        << QStringList { "A.mid=Piano=64", "B.mid=Piano=66" } << "" << QStringList() << QStringList { "midi:A.mid" }
        << QStringList() << QStringList { "midi:B.mid" } << QStringList { "General MIDI/Piano.wav" }
        << QStringList { "General MIDI/Piano; B.mid.wav" } << QList<int> { 0x40 } << QList<int> { 0x42 };
    QTest::newRow("two General MIDI songs whose titles differ in case alone")
        << QStringList { "A.mid=Piano=64", "B.mid=piano=66" } << "" << QStringList() << QStringList { "midi:A.mid" }
        << QStringList() << QStringList { "midi:B.mid" } << QStringList { "General MIDI/Piano.wav" }
        << QStringList { "General MIDI/piano; B.mid.wav" } << QList<int> { 0x40 } << QList<int> { 0x42 };
    // The song synced first keeps its name, and its track its music, though the other file comes
    // first by name.
    QTest::newRow("a General MIDI song imported under the title of one synced before")
        << QStringList { "B.mid=Piano=64" } << "" << QStringList() << QStringList { "midi:B.mid" }
        << QStringList { "A.mid=Piano=66" } << QStringList { "midi:A.mid" } << QStringList { "General MIDI/Piano.wav" }
        << QStringList { "General MIDI/Piano; A.mid.wav" } << QList<int> { 0x40 } << QList<int> { 0x42 };
    QTest::newRow("two General MIDI files titled by one base name")
        << QStringList { "My.Song.mid==68", "My.Other.mid==70" } << "" << QStringList()
        << QStringList { "midi:My.Song.mid" } << QStringList() << QStringList { "midi:My.Other.mid" }
        << QStringList { "General MIDI/My; My.Song.mid.wav" } << QStringList { "General MIDI/My.wav" }
        << QList<int> { 0x44 } << QList<int> { 0x46 };
    // The second Intro alone was written to Intro.wav, and the album then played it twice.
    QTest::newRow("two songs of an album titled Intro")
        << QStringList() << "Blue" << QStringList { "Intro~1.mid", "Intro~2.mid" } << QStringList { "Blue:0", "Blue:1" }
        << QStringList() << QStringList { "Blue:1" } << QStringList { "Blue/Intro.wav", "Blue/Intro (2).wav" }
        << QStringList { "Blue/Intro (2).wav" } << QList<int> { 0x48, 0x4A } << QList<int> { 0x4A };
    // The album's folder in the media library was the General MIDI songs' folder.
    QTest::newRow("an album named WavLibrary beside a General MIDI song")
        << QStringList { "Piano.mid==76" } << "WavLibrary" << QStringList { "Piano~1.mid", "Other~2.mid" }
        << QStringList { "midi:Piano.mid" } << QStringList() << QStringList { "WavLibrary:0" }
        << QStringList { "General MIDI/Piano.wav" } << QStringList { "WavLibrary/Piano.wav" } << QList<int> { 0x4C }
        << QList<int> { 0x48 };
}

void TestTunelark2Sync::songsKeepTheirOwnMusic()
{
    QFETCH(QStringList, midiFiles);
    QFETCH(QString, album);
    QFETCH(QStringList, albumSongs);
    QFETCH(QStringList, first);
    QFETCH(QStringList, imported);
    QFETCH(QStringList, second);
    QFETCH(QStringList, firstTracks);
    QFETCH(QStringList, secondTracks);
    QFETCH(QList<int>, firstNotes);
    QFETCH(QList<int>, secondNotes);
    const auto writeMidiFiles = [](const QString &folder, const QStringList &files, QStringList &paths) {
        for (const QString &file : files) {
            paths << folder + file.section('=', 0, 0);
            if (!writeAt(paths.last(), midiSong(file.section('=', 2).toInt(), file.section('=', 1, 1).toLatin1())))
                return false;
        }
        return true;
    };
    QStringList written;
    QVERIFY(writeMidiFiles(data("SongLibrary/"), midiFiles, written));
    if (!album.isEmpty()) {
        QList<QPair<QByteArray, QByteArray>> songs;
        for (int i = 0; i < albumSongs.size(); ++i)
            songs << qMakePair(albumSongs[i].toLatin1(), midiSong(0x48 + 2 * i));
        writeKeyharborAlbum(album, "20234", album, songs);
    }
    build();
    makePlaylist("First", first);
    syncPlaylist("First");
    QCOMPARE(person.boxes.last().text, syncComplete);
    if (!imported.isEmpty()) {
        QStringList files;
        QVERIFY(writeMidiFiles(home->filePath("Import/"), imported, files));
        importFiles(files);
    }
    makePlaylist("Second", second);
    syncPlaylist("Second");
    QCOMPARE(person.boxes.last().text, syncComplete);
    syncPlaylist("First");
    QCOMPARE(person.boxes.last().text, syncComplete);

    for (const auto &[playlist, tracks, notes] :
        { std::tuple { "First", firstTracks, firstNotes }, { "Second", secondTracks, secondNotes } }) {
        const QStringList entries = fixture::playlistEntries(library(QString::fromLatin1(playlist) + ".m3u8"));
        QCOMPARE(entries, tracks);
        for (int i = 0; i < notes.size(); ++i)
            QCOMPARE(notesOf(library(entries[i])), noteMessages(notes[i]));
    }
}

void TestTunelark2Sync::songHeldTwiceInEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("WAV") << 0;
    // The second time the song's WAV was gone, and the sync stopped there.
    QTest::newRow("MP3") << 1;
    QTest::newRow("AAC") << 2;
}

void TestTunelark2Sync::songHeldTwiceInEveryFormat()
{
    QFETCH(int, format);
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    QVERIFY(writeAt(data("SongLibrary/Waltz.mid"), midiSong(0x4A)));
    QSettings().setValue("output/format", format);
    build();
    makePlaylist("Evening", { "midi:Tune.mid", "midi:Waltz.mid", "midi:Tune.mid" });
    syncPlaylist("Evening");
    QCOMPARE(person.boxes.last().text, syncComplete);
    const QStringList entries = fixture::playlistEntries(library("Evening.m3u8"));
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[2], entries[0]);
    QVERIFY(entries[1] != entries[0]);
}

void TestTunelark2Sync::recordingSearchStaysInside_data()
{
    QTest::addColumn<QByteArray>("albumData"); // album, artist, genre, catalog id
    QTest::addColumn<QString>("title");
    // The artist led the search to a recording outside the media library, taken without asking.
    QTest::newRow("artist") << QByteArray("Late Show\n../private\nSoul\nDT-42\n") << "Train";
    QTest::newRow("album") << QByteArray("../../private/Late Show\nThe Trio\nSoul\nDT-42\n") << "Train";
    QTest::newRow("title") << QByteArray("Late Show\nThe Trio\nSoul\nDT-42\n") << "../../../private/Late Show/Train";
}

void TestTunelark2Sync::recordingSearchStaysInside()
{
    QFETCH(QByteArray, albumData);
    QFETCH(QString, title);
    // Where each of them led, and where the plain texts would find the recording.
    QVERIFY(writeAt(home->filePath("private/Late Show/Train.wav"), steadyWav(1000)));
    QVERIFY(writeAt(home->filePath("private/The Trio/Late Show/Train.wav"), steadyWav(1000)));
    writeDuotrackAlbum("Late", { title + "~1" }, albumData);
    build();
    selectAlbums({ "Late" });
    person.answers << QMessageBox::Ok;
    sync();

    expectRecordingAskedFor(title);
}

void TestTunelark2Sync::recordingsOfEveryFormatAreFound_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char *suffix : { ".mp3", ".MP3", ".flac", ".ogg", ".aif", ".aiff", ".AIFF" })
        QTest::newRow(suffix) << QString::fromLatin1(suffix);
}

// The recordings were looked for as WAV and M4A only, though the conversion reads the others too.
void TestTunelark2Sync::recordingsOfEveryFormatAreFound()
{
    QFETCH(QString, suffix);
    QVERIFY(toneAt(library("The Trio/Late Show/Train" + suffix), 1.0, 44100, 2));
    writeDuotrackAlbum("Late", { "Train~1" });
    build();
    selectAlbums({ "Late" });
    person.answers << QMessageBox::Ok;
    sync();

    QVERIFY(openFileCaptions.isEmpty());
    QCOMPARE(person.boxes.last().text, syncComplete);
    QVERIFY(peak(fixture::readSignalWav(data("WavLibrary/Late/Train.wav")).left, 12120) > 1000);
}

void TestTunelark2Sync::recordingsAreFoundUnderTheirOwnNames_data()
{
    QTest::addColumn<QStringList>("recordings"); // FILE=LEVEL in the album's folder of the media library
    QTest::addColumn<QList<int>>("levels"); // of the recording each song was given, in album order
    // The artist, the album and a title lost their commas on the way and named no folder or file.
    QTest::newRow("at their titles") << QStringList { "Teach Your Children.wav=1000",
        "Helplessly Hoping, Live.wav=2000", "Suite: Judy Blue Eyes.wav=3000" }
                                     << QList<int> { 1000, 2000, 3000 };
    QTest::newRow("at their track numbers") << QStringList { "01 Teach Your Children.wav=1000",
        "02 Helplessly Hoping, Live.wav=2000", "03 Suite: Judy Blue Eyes.wav=3000" }
                                            << QList<int> { 1000, 2000, 3000 };
    QTest::newRow("copied from a system that writes a colon as _") << QStringList { "Teach Your Children.wav=1000",
        "02 Helplessly Hoping, Live.wav=2000", "Suite_ Judy Blue Eyes.wav=-3000" }
                                                                   << QList<int> { 1000, 2000, -3000 };
    QTest::newRow("the name as it stands before such a copy") << QStringList { "Teach Your Children.wav=1000",
        "02 Helplessly Hoping, Live.wav=2000", "Suite_ Judy Blue Eyes.wav=-3000", "03 Suite: Judy Blue Eyes.wav=3000" }
                                                              << QList<int> { 1000, 2000, 3000 };
}

// The person's recordings lie where a media application puts them, under the artist and album as
// the package names them.
void TestTunelark2Sync::recordingsAreFoundUnderTheirOwnNames()
{
    QFETCH(QStringList, recordings);
    QFETCH(QList<int>, levels);
    const QString album = library(QString::fromUtf8("Crosby, Stills & Nash/D\u00e9j\u00e0 Vu/"));
    for (const QString &recording : recordings) {
        QVERIFY(writeAt(album + recording.section('=', 0, 0), steadyWav(qint16(recording.section('=', 1).toInt()))));
    }
    writeDuotrackAlbum("Deja", { "Teach Your Children~1", "Helplessly Hoping, Live~2", "Suite: Judy Blue Eyes~3" },
        "D\xe9j\xe0 Vu\nCrosby, Stills & Nash\nFolk\nSD-8229\n");
    build();
    selectAlbums({ "Deja" });
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(openFileCaptions, QStringList());
    QCOMPARE(person.boxes.last().text, syncComplete);
    const QStringList wavs { "Teach Your Children.wav", "Helplessly Hoping Live.wav", "Suite Judy Blue Eyes.wav" };
    for (int i = 0; i < wavs.size(); ++i)
        QCOMPARE(int(fixture::readSignalWav(data("WavLibrary/Deja/" + wavs[i])).left.value(12120 + 100)), levels[i]);
}

void TestTunelark2Sync::onlyFilesAreTakenForRecordings_data()
{
    // In the album's folder of the media library: FILE=LEVEL for a recording, or FILE=KIND for a
    // leftover of that kind (fixture::writeLeftover) or a folder.
    QTest::addColumn<QStringList>("recordings");
    QTest::addColumn<bool>("pipeChosen"); // what the person picks when asked: a pipe, or nothing
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<int>("level"); // of the recording the song was given; 0 for none
    QTest::addColumn<int>("code"); // the song's failure when it was given none
    // A pipe under a recording's name held the sync for ever, and nothing could cancel it.
    QTest::newRow("a pipe at the title, the recording at the track number")
        << QStringList { "Train.wav=pipe", "01 Train.wav=1000" } << false << false << 1000 << 0;
    QTest::newRow("a pipe as .wav, the recording as .WAV")
        << QStringList { "Train.wav=pipe", "Train.WAV=1000" } << false << false << 1000 << 0;
    QTest::newRow("a link to a pipe at the title")
        << QStringList { "Train.wav=link to a pipe", "01 Train.wav=1000" } << false << false << 1000 << 0;
    // A folder was taken for the recording, and the song failed.
    QTest::newRow("a folder at the title")
        << QStringList { "Train.wav=folder", "01 Train.wav=1000" } << false << false << 1000 << 0;
    // 18: the driver's own code for a song whose audio the person did not choose.
    QTest::newRow("a pipe alone: the person is asked") << QStringList { "Train.wav=pipe" } << false << false << 0 << 18;
    // A pipe the person picked held the conversion for ever, and with volume consistency the
    // replay-gain tool first, for ten minutes.
    QTest::newRow("a pipe the person picks")
        << QStringList() << true << false << 0 << int(TLConvertorThread::DelayedMixError);
    QTest::newRow("a pipe the person picks, volume consistency on")
        << QStringList() << true << true << 0 << int(TLConvertorThread::DelayedMixError);
}

void TestTunelark2Sync::onlyFilesAreTakenForRecordings()
{
    QFETCH(QStringList, recordings);
    QFETCH(bool, pipeChosen);
    QFETCH(bool, volumeConsistency);
    QFETCH(int, level);
    QFETCH(int, code);
    QSettings().setValue("generaloptions/volumeconsistencyadjust", volumeConsistency ? int(Qt::Checked) : 0);
    const QString album = library("The Trio/Late Show/");
    QVERIFY(QDir().mkpath(album));
    for (const QString &recording : recordings) {
        const QString path = album + recording.section('=', 0, 0);
        const QString what = recording.section('=', 1);
        bool isLevel = false;
        const int value = what.toInt(&isLevel);
        if (isLevel)
            QVERIFY(writeAt(path, steadyWav(qint16(value))));
        else if (what == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(fixture::writeLeftover(path, what));
    }
    if (pipeChosen) {
        const QString chosen = home->filePath("Audio/Train.wav");
        QVERIFY(QDir().mkpath(home->filePath("Audio")));
        QVERIFY(fixture::writeLeftover(chosen, "pipe"));
        openFileAnswers << chosen;
    }
    writeDuotrackAlbum("Late", { "Train~1" });
    build();
    selectAlbums({ "Late" });
    person.answers << QMessageBox::Ok;
    {
        const fixture::Watchdog watchdog("a sync with no regular file under a recording's name", 60);
        sync();
    }

    if (level != 0) {
        QCOMPARE(openFileCaptions, QStringList());
        QCOMPARE(person.boxes.last().text, syncComplete);
        QCOMPARE(int(fixture::readSignalWav(data("WavLibrary/Late/Train.wav")).left.value(12120 + 100)), level);
        return;
    }
    QCOMPARE(openFileCaptions, QStringList { "Select file for: \"Train\"" });
    const QList<Box> skipped = boxesTitled("Attention!");
    QCOMPARE(skipped.size(), 1);
    QCOMPARE(skipped.first().text,
        "Unable to convert \"Train\" to WAV format. Song skipped. (code=" + QString::number(code) + ")");
    QCOMPARE(person.boxes.last().text, syncFailed);
}

void TestTunelark2Sync::duotrackOggSongsConvert_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("volumeConsistency");
    QTest::addColumn<QString>("track");
    // What the piano receives from the track; a lossy one keeps the signs of the pulses, not the
    // lengths the messages are read from.
    QTest::addColumn<QStringList>("notes");
    const QStringList evenedOut { "904040", "4000", "ff2f00" };
    QTest::newRow("WAV") << 0 << false << "Late/Train.wav" << noteMessages(0x40);
    QTest::newRow("MP3") << 1 << false << "Late/Train.mp3" << QStringList();
    // Every song failed with code 20: its Ogg song was read as a Standard MIDI file to even it out.
    QTest::newRow("WAV, volume consistency") << 0 << true << "Late/Train.wav" << evenedOut;
    QTest::newRow("MP3, volume consistency") << 1 << true << "Late/Train.mp3" << QStringList();
}

// A Duotrack album of Ogg songs: the piano plays each song's MIDI stream beside the person's
// recording.
void TestTunelark2Sync::duotrackOggSongsConvert()
{
    QFETCH(int, format);
    QFETCH(bool, volumeConsistency);
    QFETCH(QString, track);
    QFETCH(QStringList, notes);
    QSettings settings;
    settings.setValue("output/format", format);
    settings.setValue("generaloptions/volumeconsistencyadjust", volumeConsistency ? 2 : 0);
    QVERIFY(writeAt(library("The Trio/Late Show/Train.wav"), steadyWav(1000)));
    writeDuotrackAlbum("Late", { "Train~1" }, "Late Show\nThe Trio\nSoul\nDT-42\n", true);
    build();
    selectAlbums({ "Late" });
    person.answers << QMessageBox::Ok;
    sync();

    QCOMPARE(openFileCaptions, QStringList());
    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::playlistEntries(library("DT-42 - Late Show.m3u8")), QStringList { track });
    if (!notes.isEmpty())
        QCOMPARE(notesOf(library(track)), notes);
}

void TestTunelark2Sync::generalMidiSongsAreNamedByTheirTitles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("track");
    QTest::addColumn<QString>("leftover");
    // The WAV was "Sunday Stroll; sunday_stroll.mid.wav", in the media library's "WavLibrary".
    QTest::newRow("WAV") << 0 << "General MIDI/Sunday Stroll.wav" << QString();
    QTest::newRow("MP3") << 1 << "General MIDI/Sunday Stroll.mp3" << QString();
    // The note of which file holds a name is read from the data folder: a pipe in its place is no
    // note, and must not hold the sync.
    QTest::newRow("a pipe as the names' note") << 0 << "General MIDI/Sunday Stroll.wav" << "pipe";
    QTest::newRow("a link to a pipe as the names' note") << 0 << "General MIDI/Sunday Stroll.wav" << "link to a pipe";
}

void TestTunelark2Sync::generalMidiSongsAreNamedByTheirTitles()
{
    QFETCH(int, format);
    QFETCH(QString, track);
    QFETCH(QString, leftover);
    QSettings().setValue("output/format", format);
    QVERIFY(writeAt(data("SongLibrary/sunday_stroll.mid"), midiSong(0x48, "Sunday Stroll")));
    build();
    if (!leftover.isEmpty())
        QVERIFY(fixture::writeLeftover(data("WavLibrary/.general-midi-names.json"), leftover));
    makePlaylist("Sunday", { "midi:sunday_stroll.mid" });
    {
        const fixture::Watchdog watchdog("a sync of a General MIDI song", 60);
        syncPlaylist("Sunday");
    }

    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::playlistEntries(library("Sunday.m3u8")), QStringList { track });
    QCOMPARE(fixture::filesBelow(library()).filter("WavLibrary"), QStringList());
}

// A playlist name of 258 bytes failed, was kept in the index all the same, and every later sync
// failed with "Unknown error".
void TestTunelark2Sync::longPlaylistNameSyncs()
{
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    const QString name(86, QChar(0x97F3));
    build();
    makePlaylist(name, { "midi:Tune.mid" });
    makePlaylist("After", { "midi:Tune.mid" });
    syncPlaylist(name);
    QCOMPARE(person.boxes.last().text, syncComplete);
    syncPlaylist("After");
    QCOMPARE(person.boxes.last().text, syncComplete);

    const QJsonObject contents = fixture::libraryContents(library());
    QCOMPARE(playlistNames(contents), (QStringList { name, "After" }));
    QCOMPARE(playlistNamed(contents, name).value("tracks").toArray().size(), 1);
    QStringList files = QDir(library()).entryList({ "*.m3u8" });
    QCOMPARE(files.size(), 2);
    for (const QString &file : files) {
        QVERIFY(file.toUtf8().size() <= 255);
        QCOMPARE(fixture::playlistEntries(library(file)).size(), 1);
    }
}

// A mebibyte title was cut to its WAV's name a character at a time: minutes of a frozen window.
void TestTunelark2Sync::longTitleIsCutInOnePass()
{
    // Letters of two bytes in UTF-8, so that the name's byte budget ends inside one.
    QVERIFY(writeAt(data("SongLibrary/Short.mid"), midiSong(0x48, "Brief")));
    QVERIFY(writeAt(data("SongLibrary/Long.mid"), midiSong(0x4A, QByteArray(1 << 20, '\xe9'))));
    build();
    makePlaylist("Short", { "midi:Short.mid" });
    makePlaylist("Long", { "midi:Long.mid" });
    QElapsedTimer clock;
    clock.start();
    syncPlaylist("Short");
    const qint64 shortSync = clock.restart();
    syncPlaylist("Long");
    const qint64 longSync = clock.elapsed();

    QCOMPARE(person.boxes.last().text, syncComplete);
    const QStringList wavs = fixture::filesBelow(data("WavLibrary")).filter(QRegularExpression("\\.wav$"));
    const QStringList longWavs = wavs.filter(QChar(0xE9));
    QCOMPARE(longWavs.size(), 1);
    QCOMPARE(signalOf(data("WavLibrary/" + longWavs.first())).mid(1), noteMessages(0x4A));
    // As many whole letters as 255 bytes hold, less the room for the conversion's own names and
    // for whatever follows the title.
    const QString name = QFileInfo(longWavs.first()).completeBaseName();
    qsizetype letters = 0;
    while (letters < name.size() && name.at(letters) == QChar(0xE9))
        ++letters;
    const qsizetype rest = name.mid(letters).toUtf8().size();
    QCOMPARE(letters, (255 - 22 - rest) / 2);
    QVERIFY(!name.mid(letters).contains(QChar(0xE9)) && !name.contains(QChar::ReplacementCharacter));
    // Generous on purpose: the long title may cost a little, never its length in passes.
    QVERIFY2(longSync < 3 * shortSync + 10000,
        qPrintable(QStringLiteral("%1 ms against %2 ms").arg(longSync).arg(shortSync)));
}

void TestTunelark2Sync::longTitleIsShortenedWhereShown_data()
{
    QTest::addColumn<bool>("duotrack"); // else a General MIDI song the conversion refuses
    QTest::addColumn<int>("titleBytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<QStringList>("captions");

    const QString shown = longTitleShown();
    QTest::newRow("General MIDI song that cannot be converted")
        << false << (1 << 20) << int(TLConvertorThread::PianoDataError) << QStringList() << QStringList();
    // 18: the driver's own code for a song whose audio the person did not choose.
    QTest::newRow("Duotrack song without a recording")
        << true << 1000000 << 18
        << QStringList { "Unable to locate song: <b>\"" + shown +
               "\"</b>. You will now be prompted to select the associated song in your iTunes Library." }
        << QStringList { "Select file for: \"" + shown + "\"" };
}

// A title of a mebibyte went whole into the boxes and the file prompt's caption, each of which
// froze the window for seconds while it laid the title out.
void TestTunelark2Sync::longTitleIsShortenedWhereShown()
{
    QFETCH(bool, duotrack);
    QFETCH(int, titleBytes);
    QFETCH(int, code);
    QFETCH(QStringList, alerts);
    QFETCH(QStringList, captions);
    const QByteArray title = QByteArray(150, 'a') + QByteArray(titleBytes - 299, 'm') + QByteArray(149, 'z');
    QCOMPARE(title.size(), titleBytes);
    if (duotrack) {
        writeDuotrackAlbum("Late", { QString::fromLatin1(title + "~1") });
    } else {
        // SMPTE timing, which the reader takes and the signal cannot be timed by.
        fixture::SmfTrack track;
        track.event(0, QByteArray::fromHex("ff03") + fixture::varLen(quint32(title.size())) + title);
        track.event(0, bytes({ 0x90, 0x3C, 0x50 })).event(40, bytes({ 0x80, 0x3C, 0x40 })).endOfTrack();
        QVERIFY(writeAt(data("SongLibrary/Long.mid"), fixture::smfFile(0, 0xE728, QList<fixture::SmfTrack> { track })));
    }
    build();
    if (duotrack) {
        selectAlbums({ "Late" });
        person.answers << QMessageBox::Ok;
        sync();
    } else {
        makePlaylist("Long", { "midi:Long.mid" });
        syncPlaylist("Long");
    }

    QStringList alertTexts;
    for (const Box &box : boxesTitled("Alert!")) {
        if (box.icon == QMessageBox::Warning)
            alertTexts << box.text;
    }
    QCOMPARE(alertTexts, alerts);
    QCOMPARE(openFileCaptions, captions);
    const QList<Box> skipped = boxesTitled("Attention!");
    QCOMPARE(skipped.size(), 1);
    QCOMPARE(skipped.first().text,
        QStringLiteral("Unable to convert \"%1\" to WAV format. Song skipped. (code=%2)")
            .arg(longTitleShown(), QString::number(code)));
    QCOMPARE(person.boxes.last().text, syncFailed);
}

// Each song of a shared title tried every number from 2 again: half a minute for any song's sync.
void TestTunelark2Sync::sharedTitleIsNumberedInOnePass()
{
    const int songCount = 10000; // what one album may hold
    const QByteArray title(80, 'x');
    QList<QPair<QByteArray, QByteArray>> shared, distinct;
    for (int i = 1; i <= songCount; ++i) {
        const QByteArray number = QByteArray::number(i);
        shared << qMakePair(title + '~' + number + ".mid", midiSong(0x3C));
        distinct << qMakePair(title.left(75) + number + '~' + number + ".mid", midiSong(0x3C));
    }
    writeKeyharborAlbum("Distinct", "20001", "Distinct", distinct);
    writeKeyharborAlbum("Shared", "20002", "Shared", shared);
    build();
    QElapsedTimer clock;
    clock.start();
    syncAlbumSong("Distinct", songCount - 1);
    const qint64 distinctSync = clock.restart();
    syncAlbumSong("Shared", songCount - 1);
    const qint64 sharedSync = clock.elapsed();

    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::filesBelow(data("WavLibrary/Shared")), QStringList { title + " (10000).wav" });
    // Generous on purpose: the shared title may cost a little, never a pass per song.
    QVERIFY2(sharedSync < 3 * distinctSync + 10000,
        qPrintable(QStringLiteral("%1 ms against %2 ms").arg(sharedSync).arg(distinctSync)));
}

void TestTunelark2Sync::failedSyncSaysWhatThePlaylistHolds_data()
{
    QTest::addColumn<int>("failingRun"); // of the re-sync: the delete step is run 1, the first song's run 3
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("left"); // whether a playlist of the name is in the library afterwards
    // The window said the playlist would not be created, while it held the songs before the failure.
    QTest::newRow("host killed at the third song")
        << 5 << "crash"
        << "A probelm occurred creating the playlist. Unknown error.\n\nThe playlist now holds 2 "
           "of the 4 songs."
        << 2 << true;
    QTest::newRow("disk full at the third song")
        << 5 << "full"
        << "Could not add song to playlist. Check file path or format and try again.\n\nThe "
           "playlist now holds 2 of the 4 songs."
        << 2 << true;
    QTest::newRow("host killed at the first song")
        << 3 << "crash"
        << "A probelm occurred creating the playlist. Unknown error.\n\nNo playlist of this name "
           "is left in iTunes."
        << 0 << false;
    // The window said no playlist was left, while the final step could not remove the empty one.
    QTest::newRow("disk full from the first song on")
        << 3 << "full from then on"
        << "Could not add song to playlist. Check file path or format and try again.\n\nAn empty "
           "playlist of this name is left in iTunes."
        << 0 << true;
}

void TestTunelark2Sync::failedSyncSaysWhatThePlaylistHolds()
{
    QFETCH(int, failingRun);
    QFETCH(QString, failure);
    QFETCH(QString, alert);
    QFETCH(int, held);
    QFETCH(bool, left);
    QStringList songs;
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(writeAt(data(QStringLiteral("SongLibrary/Tune %1.mid").arg(i)), midiSong(0x40 + i)));
        songs << QStringLiteral("midi:Tune %1.mid").arg(i);
    }
    build();
    makePlaylist("Evening", songs);
    syncPlaylist("Evening");
    QCOMPARE(person.boxes.last().text, syncComplete);

    failHostRun(failingRun, failure);
    syncPlaylist("Evening");
    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), held > 0 ? 1 : 2);
    QCOMPARE(alerts.first().text, alert);
    QCOMPARE(person.boxes.last().text, held > 0 ? syncPartly : syncFailed);
    // What the message says is what the media library holds.
    const QJsonObject contents = fixture::libraryContents(library());
    QCOMPARE(playlistNames(contents).count("Evening"), left ? 1 : 0);
    if (left) {
        QCOMPARE(playlistNamed(contents, "Evening").value("tracks").toArray().size(), held);
        QCOMPARE(fixture::playlistEntries(library("Evening.m3u8")).size(), held);
    }
}

// The box gave the bridge's text alone, and the person could not tell which folder was meant.
void TestTunelark2Sync::unreachableLibraryIsNamed()
{
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    QVERIFY(QDir(library()).removeRecursively());
    syncPlaylist("Evening");
    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), 2);
    // A plain text: the folder is shown as it is named, whatever it looks like.
    QCOMPARE(alerts.first().format, Qt::PlainText);
    QCOMPARE(alerts.first().text,
        "Could not communicate with iTunes. Check to make sure iTunes is installed "
        "properly.\n\nThe media library in " +
            QDir::toNativeSeparators(library()) + " could not be reached.");
    QCOMPARE(person.boxes.last().text, syncFailed);
}

void TestTunelark2Sync::unreadableIndexIsNamed_data()
{
    // "nested", "sparse" (64 GiB that hold no disk), "link to /dev/zero" or "link nowhere" (into a
    // drive that is not there)
    QTest::addColumn<QString>("index");
    // It killed the host at every sync, and the box told of an unknown error.
    QTest::newRow("nested without end") << "nested";
    QTest::newRow("a sparse index of 64 GiB") << "sparse";
    // It made the library count as not reachable, and the box did not name the index.
    QTest::newRow("a link to /dev/zero") << "link to /dev/zero";
    // It was taken for no index and replaced by one of this sync's playlist alone.
    QTest::newRow("a link that leads nowhere") << "link nowhere";
}

void TestTunelark2Sync::unreadableIndexIsNamed()
{
    QFETCH(QString, index);
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    const QString indexPath = library(".medialibrary.json");
    const QByteArray deep = fixture::nestedIndex(100000);
    const qint64 sparseBytes = qint64(64) << 30;
    const QString unplugged = home->filePath("Unplugged/MediaLibrary/.medialibrary.json");
    if (index == "nested") {
        QVERIFY(writeAt(indexPath, deep));
    } else if (index == "sparse") {
        QFile sparse(indexPath);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(sparseBytes));
    } else {
        QVERIFY(QFile::link(index == "link nowhere" ? unplugged : QString("/dev/zero"), indexPath));
    }
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    syncPlaylist("Evening");
    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), 2);
    QCOMPARE(alerts.first().format, Qt::PlainText);
    QCOMPARE(alerts.first().text,
        "The media library's index cannot be read.\n\nThe file " + QDir::toNativeSeparators(indexPath) +
            " is damaged, too large or no regular file of the library's folder; it was left as it is.");
    QCOMPARE(person.boxes.last().text, syncFailed);
    if (index == "nested")
        QCOMPARE(fixture::readBytes(indexPath), deep);
    else if (index == "sparse")
        QCOMPARE(QFileInfo(indexPath).size(), sparseBytes);
    else
        QCOMPARE(QFileInfo(indexPath).symLinkTarget(), index == "link nowhere" ? unplugged : QString("/dev/zero"));
}

// The host wrote an index of any size and then refused to read it: every later sync failed on it.
void TestTunelark2Sync::indexPastTheBoundIsNamed()
{
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    const QString indexPath = library(".medialibrary.json");
    // Padded with a member of another program's, which the host keeps as it came, to 16 bytes under
    // the bound.
    const qint64 bound = 8192;
    const QByteArray head = "{\"playlists\": [], \"note\": \"";
    const QByteArray tail = "\"}\n";
    const QByteArray index = head + QByteArray(int(bound - 16 - head.size() - tail.size()), 'x') + tail;
    QVERIFY(writeAt(indexPath, index));
    qputenv("TUNELARK_MEDIA_INDEX_BOUND", QByteArray::number(bound));
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    syncPlaylist("Evening");

    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), 2);
    QCOMPARE(alerts.first().icon, QMessageBox::Critical);
    QCOMPARE(alerts.first().text,
        "The media library's index cannot grow any larger.\n\nThe file " + QDir::toNativeSeparators(indexPath) +
            " would have grown past 8192\u00a0bytes, the most the library reads; nothing of this step was written, and "
            "the file was left as it was.\n\nNo playlist of this name is left in iTunes.");
    QCOMPARE(person.boxes.last().text, syncFailed);
    QCOMPARE(fixture::readBytes(indexPath), index);
    QCOMPARE(fixture::filesBelow(library()), QStringList { ".medialibrary.json" });
}

void TestTunelark2Sync::secondSyncWaitsForTheFirst_data()
{
    QTest::addColumn<int>("format"); // the output format both syncs use
    QTest::addColumn<QString>("suffix");
    QTest::newRow("WAV") << 0 << "wav";
    // The other sync's phase 3 deleted the WAV this one had converted while it waited for the
    // folder, and this one's song failed with code 1.
    QTest::newRow("MP3, one song in both") << 1 << "mp3";
}

// While another Tunelark syncs on the same data folder, the sync waits and says so, and both
// playlists get their songs.
void TestTunelark2Sync::secondSyncWaitsForTheFirst()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    QSettings().setValue("output/format", format);
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    // The other program holds the folder from its first phase to its last.
    TLItunesThread otherSync;
    QVERIFY(otherSync.iTunesWrapper()->lockDataFolder());
    otherSync.setPlaylistName("Morning");
    otherSync.setEncoderMode(format);
    const QString waiting = QStringLiteral("Waiting for another Tunelark to finish its sync ...");
    QTimer release;
    QImage seen;
    bool waitedFirst = false;
    connect(&release, &QTimer::timeout, this, [&] {
        if (!watcher->labels.contains(waiting))
            return;
        release.stop();
        // Nothing of this sync reached the data folder or the library while the other held them.
        waitedFirst = !QFile::exists(library("Evening.m3u8")) && !QFile::exists(data("WavLibrary/Tune.wav"));
        for (QProgressDialog *dialog : window->findChildren<QProgressDialog *>()) {
            if (dialog->labelText().trimmed() == waiting && dialog->isVisible())
                seen = dialogtesting::grab(dialog, "sync-waits-for-another");
        }
        // The other program's last phase, with its own WAV of the song.
        QVector<qint16> samples;
        for (int i = 0; i < 44100; ++i)
            samples << qint16(i % 100) << qint16(i % 22 < 11 ? 3800 : -3800);
        if (!writeAt(data("WavLibrary/Tune.wav"), fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples))))
            qFatal("the other program's WAV could not be written");
        otherSync.setSongs({ QVariantMap { { "output", data("WavLibrary/Tune.wav") }, { "infoType", "midi" },
            { "artist", "Other" }, { "genre", "G" }, { "title", "Tune" } } });
        otherSync.start();
        while (!otherSync.wait(10))
            QCoreApplication::processEvents();
        otherSync.iTunesWrapper()->unlockDataFolder();
    });
    release.start(20);
    syncPlaylist("Evening");

    QVERIFY(!seen.isNull());
    QCOMPARE(otherSync.resultCode(), int(ITunesWrapper::NoError));
    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(watcher->laterPhases(),
        (QStringList { waiting, "Preparing Keyharbor files [ Phase 2 of 3 ] ...",
            "Preparing Keyharbor files [ Phase 3 of 3 ] ..." }));
    QCOMPARE(fixture::playlistEntries(library("Morning.m3u8")), QStringList { "General MIDI/Tune." + suffix });
    QCOMPARE(fixture::playlistEntries(library("Evening.m3u8")), QStringList { "General MIDI/Tune." + suffix });
    QVERIFY(waitedFirst);
}

// The person may stop waiting for the other Tunelark: nothing is extracted, converted or synced.
void TestTunelark2Sync::waitForAnotherSyncCanBeCancelled()
{
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    ITunesWrapper otherProgram;
    QVERIFY(otherProgram.lockDataFolder());
    watcher->cancelAt("Waiting for another Tunelark");
    syncPlaylist("Evening");

    QVERIFY(watcher->cancelled);
    QCOMPARE(watcher->labels, QStringList { "Waiting for another Tunelark to finish its sync ..." });
    QVERIFY(!QFileInfo::exists(data("WavLibrary/Tune.wav")));
    QCOMPARE(playlistNames(fixture::libraryContents(library())), QStringList());
    QCOMPARE(person.boxes.last().text, syncFailed);
    // The other program's lock is its own still.
    QCOMPARE(ITunesWrapper().tryLockDataFolder(), ITunesWrapper::FolderLock::Busy);
    otherProgram.unlockDataFolder();
}

void TestTunelark2Sync::leftoverLockDoesNotHoldTheSync_data()
{
    fixture::leftoverLockRows();
}

// What no live Tunelark holds in the data folder's lock file used to keep the sync waiting for ever
// under its dialog, for another Tunelark that was not there.
void TestTunelark2Sync::leftoverLockDoesNotHoldTheSync()
{
    QFETCH(QString, leftover);
    QVERIFY(writeAt(data("SongLibrary/Tune.mid"), midiSong(0x48)));
    build();
    makePlaylist("Evening", { "midi:Tune.mid" });
    QVERIFY(fixture::writeLeftover(data("iTunesOperation.js.lock"), leftover));
    watcher->cancelAt("Waiting for another Tunelark");
    {
        const fixture::Watchdog watchdog("a sync on a data folder with a leftover lock", 60);
        syncPlaylist("Evening");
    }

    QVERIFY(!watcher->cancelled);
    QCOMPARE(person.boxes.last().text, syncComplete);
    QCOMPARE(fixture::playlistEntries(library("Evening.m3u8")), QStringList { "General MIDI/Tune.wav" });
}

void TestTunelark2Sync::lockThatCannotBeTakenIsNamed_data()
{
    // "data folder", "media library", or "media library later", put in its place by the sync's
    // first host
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("alert"); // %1 for what the lock itself says
    // Each of three albums was extracted and converted first and then failed with a box of its own;
    // the media library's lock was not looked at before the sync's first step there.
    QTest::newRow("the data folder's") << "data folder"
                                       << "The sync cannot begin: the data folder's lock cannot be taken.\n\n%1";
    QTest::newRow("the media library's")
        << "media library" << "The sync cannot begin: the media library's lock cannot be taken.\n\n%1";
    // The albums after it tried the same lock again, each with a box of its own.
    QTest::newRow("the media library's, once the first album's steps have begun")
        << "media library later"
        << "The media library's lock cannot be taken.\n\n%1\n\nNo playlist of this name is left in iTunes.";
}

// Before, the sync extracted and converted every song before it failed on such a lock, with a box
// that told of a temporary file or of an unknown error; only standard error named the lock.
void TestTunelark2Sync::lockThatCannotBeTakenIsNamed()
{
    QFETCH(QString, lock);
    QFETCH(QString, alert);
    const QStringList keys { "Blue", "Green", "Red" };
    for (int i = 0; i < keys.size(); ++i)
        writeKeyharborAlbum(keys.at(i), QString::number(20234 + i), keys.at(i), { { "Good~1.mid", midiSong(0x3C) } });
    const QString lockPath = lock == "data folder" ? data("iTunesOperation.js.lock") : library(".medialibrary.lock");
    if (lock != "media library later")
        QVERIFY(fixture::writeLeftover(lockPath, "folder with a file"));
    build();
    selectAlbums(keys);
    person.answers << QMessageBox::Ok;
    if (lock == "media library later")
        failHostRun(1, "lock folder");
    sync();
    QVERIFY(QFile::exists(lockPath + "/kept"));
    QVERIFY(QDir(lockPath).removeRecursively());

    const QList<Box> alerts = boxesTitled("Alert!");
    QCOMPARE(alerts.size(), 2);
    QCOMPARE(alerts.first().icon, QMessageBox::Critical);
    QCOMPARE(alerts.first().text,
        alert.arg("The lock file " + QDir::toNativeSeparators(lockPath) +
            " is a folder with files in it; it must be moved away."));
    QCOMPARE(person.boxes.last().text, syncFailed);
    // Only the album whose steps had begun was extracted and converted.
    int begun = 0;
    for (const QString &key : keys) {
        const bool extracted = QFileInfo::exists(data("SongLibrary/" + key));
        QCOMPARE(QFileInfo::exists(data("WavLibrary/" + key + "/Good.wav")), extracted);
        begun += extracted ? 1 : 0;
    }
    QCOMPARE(begun, lock == "media library later" ? 1 : 0);
}

#include "tst_tunelark2sync.moc"
