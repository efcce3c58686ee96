#include <QAction>
#include <QApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app/tunelark2.h"
#include "jobs/tlconvertorthread.h"
#include "jobs/toolsearchpath.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/khsignal.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/wavfixture.h"
#include "ui/tltableview.h"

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

QByteArray midiSong(int note)
{
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack>{noteTrack(note)});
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

private:
    QString data(const QString &path) const { return home->filePath("Data/" + path); }
    QString library(const QString &path = QString()) const
    {
        return path.isEmpty() ? home->filePath("MediaLibrary") : home->filePath("MediaLibrary/" + path);
    }
    void writeKeyharborAlbum(const QString &key, const QString &catalog, const QString &album,
                             const QList<QPair<QByteArray, QByteArray>> &songs, const QByteArray &picture = "cover");
    void writeDuotrackAlbum(const QString &key, const QStringList &titles);
    Tunelark2 &build();
    void selectAlbums(const QStringList &keys);
    void sync();
    QList<Box> boxesTitled(const QString &title) const;

    std::unique_ptr<windowtesting::ScratchHome> home;
    windowtesting::Person person;
    std::unique_ptr<Tunelark2> window;
    std::unique_ptr<PhaseWatcher> watcher;
    QStringList openFileAnswers;
    QStringList openFileCaptions;
    QStringList openFileFolders;
    QStringList openFileFilters;
};

void TestTunelark2Sync::initTestCase()
{
    QVERIFY(!addToolsToSearchPath().isEmpty());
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
    if (watcher)
        qApp->removeEventFilter(watcher.get());
    watcher.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!QFile::exists(data("iTunesOperation.js")));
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

void TestTunelark2Sync::writeDuotrackAlbum(const QString &key, const QStringList &titles)
{
    AlbumPackageWriter package;
    package.folder("sync/");
    package.file("sync/CDSONGS", titles.join("\n").toLatin1() + "\n");
    package.file("sync/CDTITLE", "Late Show\nThe Trio\nSoul\nDT-42\n");
    for (int i = 0; i < titles.size(); ++i)
        package.file(QStringLiteral("sync/%1 Song.mid").arg(i + 1, 2, 10, QLatin1Char('0')).toLatin1(),
                     midiSong(0x40 + i));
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
    QCOMPARE(question.text, "Selected album(s):" + bullet + "10234 - Blue</nobr></b>" + bullet
                                + "DT-42 - Late Show</nobr></b><br><br>Would you like to synchronize the album(s) to "
                                  "iTunes now? This may take a few minutes.");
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
             (QStringList{"Blue/Fine.wav", "Blue/Fine.wav", "WavLibrary/Tune.wav"}));
    // A song held twice is one song: it keeps its one file.
    QCOMPARE(fixture::filesBelow(data("WavLibrary")), (QStringList{"Blue", "Blue/Fine.wav", "Tune.wav"}));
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
    QCOMPARE(fixture::playlistEntries(library("Untitled Playlist.m3u8")), QStringList{"WavLibrary/Waltz.wav"});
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
    QCOMPARE(openFileFilters, QStringList{"Songs (*.m4a *.wav)"});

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

    QCOMPARE(openFileCaptions, QStringList{"Select file for: \"" + title + "\""});
    const QList<Box> skipped = boxesTitled("Attention!");
    QCOMPARE(skipped.size(), 1);
    // 18: the driver's own code for a song whose audio the person did not choose.
    QCOMPARE(skipped.first().text, "Unable to convert \"" + title + "\" to WAV format. Song skipped. (code=18)");
    QCOMPARE(person.boxes.last().text, syncFailed);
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
    Tunelark2::Prompts chooser;
    chooser.openFileNames = [bin](QWidget *, const QString &, const QString &, const QString &) {
        return QStringList{bin};
    };
    window->setPrompts(chooser);
    child<QAction>(window.get(), "actionImport_to_Library")->trigger();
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

#include "tst_tunelark2sync.moc"
