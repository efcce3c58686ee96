/*
 * Drives TLItunesThread end to end against the script host, as the window runs it. Each test gets
 * fresh data and library folders and writes small WAV songs into the data folder's WavLibrary/A.
 * Where a test needs existing playlists, it makes them through ITunesWrapper. It then runs the job
 * while letting events through, and reads the library back as JSON to check playlist names and
 * order, track counts, the selected playlist and the .m3u8 entries written. song() needs the
 * folders made by init(), so it may only be called inside a test.
 */
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include "jobs/ituneswrapper.h"
#include "jobs/tlitunesthread.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

namespace {

// Gives the "name" of each entry of the "playlists" array, in the library's order; a missing array
// gives an empty list.
QStringList playlistNames(const QJsonObject &contents)
{
    QStringList names;
    for (const QJsonValue &playlist : contents.value("playlists").toArray())
        names << playlist.toObject().value("name").toString();
    return names;
}

// Counts the "tracks" of the first playlist with that name and gives -1 when none matches, so a
// missing playlist stays apart from an empty one (0).
int tracksOf(const QJsonObject &contents, const QString &name)
{
    for (const QJsonValue &playlist : contents.value("playlists").toArray()) {
        if (playlist.toObject().value("name").toString() == name)
            return int(playlist.toObject().value("tracks").toArray().size());
    }
    return -1;
}

} // namespace

// The iTunes job run the way the window runs it, against the real script host.
class TestTLItunesThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replacesThePlaylist_data();
    void replacesThePlaylist();
    void emptySongList();
    void progressInSongOrder();
    void failedDeleteCreatesNothing();
    void encoderModeReachesTheBridge();
    void twoSyncsOnOneDataFolder();

private:
    QVariantMap song(const QString &name);
    void runJob(TLItunesThread &job);
    void makePlaylist(const QString &name, const QVariantList &songs = {});

    std::unique_ptr<fixture::SyncFolders> dir;
    QString dataFolder;
    QString libraryFolder;
};

void TestTLItunesThread::initTestCase()
{
    // addToolsToSearchPath returns what it added; an empty result here stops the whole run rather
    // than failing each test.
    QVERIFY(!addToolsToSearchPath().isEmpty());
    QCoreApplication::setOrganizationName("Keyharbor");
    QCoreApplication::setApplicationName("Tunelark");
}

void TestTLItunesThread::init()
{
    // A new SyncFolders for each test, so no playlist, lock or script file carries over; cleanup()
    // releases it.
    dir = std::make_unique<fixture::SyncFolders>();
    QVERIFY(dir->isValid());
    dataFolder = dir->dataFolder;
    libraryFolder = dir->libraryFolder;
    // song() writes into WavLibrary/A, so the folder must exist first; that "A/" is what later
    // shows in the .m3u8 entries, such as "A/One.wav".
    QVERIFY(QDir().mkpath(dataFolder + "/WavLibrary/A"));
}

void TestTLItunesThread::cleanup()
{
    // Runs before the folders are removed, so a script file left in the data folder fails the test
    // that left it.
    QVERIFY(!QFile::exists(dataFolder + "/iTunesOperation.js"));
    dir.reset();
}

QVariantMap TestTLItunesThread::song(const QString &name)
{
    // Each call rewrites NAME.wav with the same data: samples go in pairs, a ramp (i % 100) beside
    // a square wave of ±3800 that switches every 11 steps.
    const QString path = dataFolder + "/WavLibrary/A/" + name + ".wav";
    QVector<qint16> samples;
    for (int i = 0; i < 4410; ++i)
        samples << qint16(i % 100) << qint16(i % 22 < 11 ? 3800 : -3800);
    fixture::writeFile(path, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples)));
    // The map the job takes for each song; "output" is the WAV just written, which
    // encoderModeReachesTheBridge expects to be gone after encoding.
    return {{"output", path}, {"infoType", "midi"}, {"artist", name}, {"genre", "G"}, {"title", name}};
}

// As the window does it: wait in steps of 10 ms and let the interface's events through.
void TestTLItunesThread::runJob(TLItunesThread &job)
{
    job.start();
    // wait(10) is false while the thread still runs, so signals queued from the job are delivered
    // here; the last processEvents delivers those sent just before the thread ended.
    while (!job.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void TestTLItunesThread::makePlaylist(const QString &name, const QVariantList &songs)
{
    // Each call opens its own bridge and fails the test unless the playlist is made without error;
    // with no songs it makes an empty playlist.
    ITunesWrapper bridge;
    QCOMPARE(bridge.addSongsToPlaylist(name, songs), int(ITunesWrapper::NoError));
}

void TestTLItunesThread::replacesThePlaylist_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QStringList>("afterwards");
    // A name of quotes only is empty without them: nothing is deleted, a new playlist is made.
    QTest::newRow("only quotes") << "\"\"\"" << "Untitled Playlist"
                                 << QStringList {"Untitled Playlist", "Untitled Playlist"};
    // An empty name acts as the quotes-only one: the old untitled playlist stays and a second one
    // is added.
    QTest::newRow("empty") << "" << "Untitled Playlist" << QStringList {"Untitled Playlist", "Untitled Playlist"};
    // Quotes are dropped before matching, so the job replaces the existing "Best of Jazz", which
    // then comes after "Other".
    QTest::newRow("quoted word") << "Best of \"Jazz\"" << "Best of Jazz" << QStringList {"Other", "Best of Jazz"};
    QTest::newRow("plain") << "10234 - Blue" << "10234 - Blue" << QStringList {"Other", "10234 - Blue"};
}

void TestTLItunesThread::replacesThePlaylist()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    QFETCH(QStringList, afterwards);
    makePlaylist(existing, {song("Old")});
    // "Other" is made only where the old playlist is to be replaced, so the expected order shows
    // the replaced playlist moving to the end.
    if (existing != "Untitled Playlist")
        makePlaylist("Other");

    TLItunesThread job;
    job.setPlaylistName(name);
    job.setEncoderMode(0);
    job.setSongs({song("One"), song("Two")});
    runJob(job);
    QCOMPARE(job.resultCode(), int(ITunesWrapper::NoError));
    QCOMPARE(job.songCount(), 2);
    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    QCOMPARE(playlistNames(contents), afterwards);
    // The playlist the job wrote is the selected one, and it is the last in every expected list.
    QCOMPARE(contents.value("selected").toString(), afterwards.last());
}

void TestTLItunesThread::emptySongList()
{
    makePlaylist("Mix", {song("Old")});
    TLItunesThread job;
    job.setPlaylistName("Mix");
    // An empty list still succeeds and leaves "Mix" in place with no tracks: tracksOf gives 0, not
    // -1.
    job.setSongs({});
    runJob(job);
    QCOMPARE(job.resultCode(), int(ITunesWrapper::NoError));
    QCOMPARE(job.songCount(), 0);
    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    QCOMPARE(playlistNames(contents), QStringList {"Mix"});
    QCOMPARE(tracksOf(contents, "Mix"), 0);
}

void TestTLItunesThread::progressInSongOrder()
{
    TLItunesThread job;
    job.setPlaylistName("Mix");
    job.setSongs({song("One"), song("Two"), song("Three")});
    QList<int> values;
    QList<QThread *> threads;
    // Each value is a song's index, 0 to 2 for three songs; the thread it arrived on is kept for
    // the check below.
    connect(&job, &TLItunesThread::newProgressValue, this, [&](int value) {
        values << value;
        threads << QThread::currentThread();
    });
    QSignalSpy range(&job, &TLItunesThread::newProgressRange);
    runJob(job);
    QCOMPARE(job.resultCode(), int(ITunesWrapper::NoError));
    QCOMPARE(values, QList<int>({0, 1, 2}));
    // Relayed into the window's thread, where its progress dialog lives.
    for (QThread *thread : threads)
        QCOMPARE(thread, QCoreApplication::instance()->thread());
    QCOMPARE(range.count(), 0);
    QCOMPARE(tracksOf(fixture::libraryContents(libraryFolder), "Mix"), 3);
}

void TestTLItunesThread::failedDeleteCreatesNothing()
{
    // Marks the library unavailable, so the job stops with ComError before any song is counted or
    // any progress is sent.
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", R"({"available": false})"));
    TLItunesThread job;
    job.setPlaylistName("Mix");
    job.setSongs({song("One")});
    QSignalSpy progress(&job, &TLItunesThread::newProgressValue);
    runJob(job);
    QCOMPARE(job.resultCode(), int(ITunesWrapper::ComError));
    QCOMPARE(job.errorString(job.resultCode()),
             QString("Could not communicate with iTunes. Check to make sure iTunes is installed properly."));
    QCOMPARE(job.songCount(), 0);
    QCOMPARE(progress.count(), 0);
}

void TestTLItunesThread::encoderModeReachesTheBridge()
{
    const QVariantMap one = song("One");
    TLItunesThread job;
    job.setPlaylistName("Mix");
    job.setEncoderMode(1);
    job.setSongs({one});
    runJob(job);
    QCOMPARE(job.resultCode(), int(ITunesWrapper::NoError));
    // Encoder mode 1 makes the playlist list an .mp3 where the WAV was, and removes the WAV.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Mix.m3u8"), QStringList {"A/One.mp3"});
    QVERIFY(!QFile::exists(one.value("output").toString()));
}

// Two syncs on one data folder shared its script file: one playlist got the other's songs, or
// both failed. Now each waits while another program holds the folder, and they run one by one.
void TestTLItunesThread::twoSyncsOnOneDataFolder()
{
    ITunesWrapper otherProgram;
    // Holds the data-folder lock as another program would, so both jobs must wait.
    QVERIFY(otherProgram.lockDataFolder());
    TLItunesThread first;
    first.setPlaylistName("First");
    first.setSongs({ song("One"), song("Two") });
    TLItunesThread second;
    second.setPlaylistName("Second");
    second.setSongs({ song("Three") });
    QList<bool> firstWaits, secondWaits;
    connect(&first, &TLItunesThread::waitingForOtherSync, this, [&](bool waiting) { firstWaits << waiting; });
    connect(&second, &TLItunesThread::waitingForOtherSync, this, [&](bool waiting) { secondWaits << waiting; });
    first.start();
    second.start();
    // Both must report waiting within 60 s, and no playlist may have been written while the lock
    // is held.
    QTRY_VERIFY_WITH_TIMEOUT(!firstWaits.isEmpty() && !secondWaits.isEmpty(), 60000);
    QVERIFY(first.isRunning() && second.isRunning());
    QCOMPARE(QDir(libraryFolder).entryList({ "*.m3u8" }), QStringList());

    otherProgram.unlockDataFolder();
    // wait(10) is true at once for a finished thread, so the loop ends only when both jobs are
    // done.
    while (!first.wait(10) || !second.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(first.resultCode(), int(ITunesWrapper::NoError));
    QCOMPARE(second.resultCode(), int(ITunesWrapper::NoError));
    // Each reports waiting once, then its end, even though the two run one after the other once
    // the lock is free.
    QCOMPARE(firstWaits, QList<bool>({ true, false }));
    QCOMPARE(secondWaits, QList<bool>({ true, false }));
    // Each playlist holds only its own songs, in the order they were set.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/First.m3u8"), QStringList({ "A/One.wav", "A/Two.wav" }));
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Second.m3u8"), QStringList({ "A/Three.wav" }));
}

QTEST_GUILESS_MAIN(TestTLItunesThread)
#include "tst_tlitunesthread.moc"
