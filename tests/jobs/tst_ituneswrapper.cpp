#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/stat.h>

#include "engine/package/lockfile.h"
#include "engine/pianodata/khconverter.h"
#include "jobs/ituneswrapper.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/khsignal.h"
#include "tests/support/killedwork.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"
#include "tests/support/wavfixture.h"

namespace {

QVariantMap songRecord(const QString &output, const QString &infoType, const QString &artist, const QString &genre,
                       const QString &album = QString(), const QString &catalogId = QString(),
                       const QString &sourceFileBase = QString())
{
    QVariantMap song {{"output", output}, {"infoType", infoType}, {"artist", artist}, {"genre", genre}, {"title", "t"}};
    if (infoType == QLatin1String("bin")) {
        song.insert("album", album);
        song.insert("catalogId", catalogId);
        song.insert("sourceFileBase", sourceFileBase);
    }
    return song;
}

// A second of stereo audio, different for every seed.
QByteArray wavBytes(int seed)
{
    QVector<qint16> samples;
    for (int i = 0; i < 44100; ++i)
        samples << qint16((i * (seed + 3)) % 2000 - 1000) << qint16(i % 22 < 11 ? 3800 : -3800);
    return fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples));
}

QJsonArray playlistsNamed(const QJsonObject &contents, const QString &name)
{
    QJsonArray found;
    for (const QJsonValue &playlist : contents.value("playlists").toArray()) {
        if (playlist.toObject().value("name").toString() == name)
            found.append(playlist);
    }
    return found;
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

QJsonObject tagsOf(const QString &path)
{
    return fixture::probeMedia(path).value("format").toObject().value("tags").toObject();
}

// Cover pictures a file carries, as players find them: attached picture streams.
int picturesIn(const QString &path)
{
    int pictures = 0;
    for (const QJsonValue &stream : fixture::probeMedia(path).value("streams").toArray()) {
        if (stream.toObject().value("disposition").toObject().value("attached_pic").toInt() == 1)
            ++pictures;
    }
    return pictures;
}

// The tracks of the playlist, as the library folder's files its .m3u8 file lists.
QStringList trackFiles(const QString &libraryFolder, const QString &playlistFile)
{
    QStringList files;
    for (const QString &entry : fixture::playlistEntries(libraryFolder + "/" + playlistFile))
        files << libraryFolder + "/" + entry;
    return files;
}

} // namespace

// The bridge driven through the real script host and its media library.
class TestITunesWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void errorString_data();
    void errorString();
    void emptySongList();
    void songsAsTheyAre();
    void songsConverted_data();
    void songsConverted();
    void pulsesSurvive_data();
    void pulsesSurvive();
    void thirdSongFails_data();
    void thirdSongFails();
    void songHeldTwice_data();
    void songHeldTwice();
    void failedStepCountsWhatThePlaylistHolds_data();
    void failedStepCountsWhatThePlaylistHolds();
    void libraryUnreachable_data();
    void libraryUnreachable();
    void unreadableIndexIsLeftAlone_data();
    void unreadableIndexIsLeftAlone();
    void libraryLockCannotBeTaken();
    void dataFolderLockCannotBeTaken();
    void hangingHost_data();
    void hangingHost();
    void crashedHost();
    void hostCannotStart();
    void scriptFileCannotBeWritten_data();
    void scriptFileCannotBeWritten();
    void scriptTakesThePlaceOfWhatStands_data();
    void scriptTakesThePlaceOfWhatStands();
    void severalPlaylistsOfOneName();
    void textsArriveUnchanged();
    void trackNotModifiable();
    void version();
    void runProcess();
    void killedJobLetsGoOfTheDataFolder();
    void liveHostKeepsTheBridgeWaiting();

private:
    QString writeSong(const QString &relativePath, int seed);
    void writeCover(const QString &sourceFileBase, const QString &digits);
    QString writeSignalSong(const QString &relativePath);
    std::unique_ptr<ITunesWrapper> bridge();
    // Puts a host first on the search path that fails its run number `at` (fixture::writeFailingHost).
    void failHostRun(int at, const QString &failure);
    qint64 failedHostPid() const;

    std::unique_ptr<fixture::SyncFolders> dir;
    QString dataFolder;
    QString libraryFolder;
    QByteArray originalPath;
};

void TestITunesWrapper::initTestCase()
{
    QVERIFY(!addToolsToSearchPath().isEmpty());
    originalPath = qgetenv("PATH");
    QCoreApplication::setOrganizationName("Keyharbor");
    QCoreApplication::setApplicationName("Tunelark");
}

void TestITunesWrapper::init()
{
    dir = std::make_unique<fixture::SyncFolders>();
    QVERIFY(dir->isValid());
    dataFolder = dir->dataFolder;
    libraryFolder = dir->libraryFolder;
    qputenv("PATH", originalPath);
}

void TestITunesWrapper::cleanup()
{
    qputenv("PATH", originalPath);
    QVERIFY2(!QFile::exists(dataFolder + "/iTunesOperation.js"), "the script file was left behind");
    QVERIFY2(!QFile::exists(dataFolder + "/iTunesOperation.js.lock"), "the data folder was left locked");
    dir.reset();
}

QString TestITunesWrapper::writeSong(const QString &relativePath, int seed)
{
    const QString path = dataFolder + "/WavLibrary/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixture::writeFile(path, wavBytes(seed));
    return path;
}

void TestITunesWrapper::writeCover(const QString &sourceFileBase, const QString &digits)
{
    const QString folder = dataFolder + "/SongLibrary/" + sourceFileBase;
    QDir().mkpath(folder);
    QImage cover(24, 24, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    QVERIFY(cover.save(folder + "/cover" + digits + ".jpg", "JPG"));
}

// A converted song: the piano's signal for a run of notes on the right, and on the left an
// accompaniment far louder than the signal, which the encoders must not let into it.
QString TestITunesWrapper::writeSignalSong(const QString &relativePath)
{
    fixture::SmfTrack track;
    track.event(0, fixture::bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    for (int i = 0; i < 40; ++i) {
        track.event(i % 3 == 0 ? 0 : 60, fixture::bytes({0x90, 40 + (i * 7) % 48, 20 + (i * 13) % 107}));
        track.event(30, fixture::bytes({0x80, 40 + (i * 7) % 48, 0x40}));
    }
    track.endOfTrack(240);
    const QString midi = dir->filePath("signal.mid");
    const QString signalWav = dir->filePath("signal.wav");
    fixture::writeFile(midi, fixture::smfFile(0, 480, QList<fixture::SmfTrack> {track}));
    CKHConverter converter;
    converter.openInput(QFile::encodeName(midi).toStdString());
    converter.openWav(QFile::encodeName(signalWav).toStdString());
    srand(1);
    converter.convert();
    converter.closeWav();
    converter.closeInput();
    const fixture::SignalWav signal = fixture::readSignalWav(signalWav);
    QVector<qint16> samples;
    for (int i = 0; i < signal.right.size(); ++i) {
        const double t = i / 44100.0;
        samples << qint16(9000 * std::sin(2 * M_PI * 220 * t) + 6000 * std::sin(2 * M_PI * 3300 * t)
                          + 3000 * std::sin(2 * M_PI * 9100 * t))
                << signal.right[i];
    }
    const QString path = dataFolder + "/WavLibrary/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixture::writeFile(path, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples)));
    return path;
}

std::unique_ptr<ITunesWrapper> TestITunesWrapper::bridge()
{
    return std::make_unique<ITunesWrapper>();
}

void TestITunesWrapper::failHostRun(int at, const QString &failure)
{
    const QString bin = dir->filePath("fakebin");
    QVERIFY(fixture::writeFailingHost(bin, at, failure));
    qputenv("PATH", QFile::encodeName(bin) + ':' + originalPath);
}

qint64 TestITunesWrapper::failedHostPid() const
{
    QFile file(dir->filePath("fakebin/pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void TestITunesWrapper::errorString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("NoError") << int(ITunesWrapper::NoError) << "No error.";
    QTest::newRow("AddSongError") << int(ITunesWrapper::AddSongError)
                                  << "Could not add song to playlist. Check file path or format and try again.";
    QTest::newRow("AddSongTimeoutError") << int(ITunesWrapper::AddSongTimeoutError)
                                         << "A problem occurred adding song to playlist. Operation timed out.";
    QTest::newRow("ComError") << int(ITunesWrapper::ComError)
                              << "Could not communicate with iTunes. Check to make sure iTunes is installed properly.";
    QTest::newRow("DebugCode") << int(ITunesWrapper::DebugCode) << "Debug. Ingore this one.";
    QTest::newRow("TimeoutError") << int(ITunesWrapper::TimeoutError)
                                  << "A problem occurred creating the playlist. Operation timed out.";
    QTest::newRow("TempFileError") << int(ITunesWrapper::TempFileError)
                                   << "Could not communicate with iTunes. Unable to open temporary file.";
    QTest::newRow("TrackNotModifiableError") << int(ITunesWrapper::TrackNotModifiableError)
                                             << "A problem occurred adding song to playlist. Track not modifiable.";
    QTest::newRow("UnknownError") << int(ITunesWrapper::UnknownError)
                                  << "A probelm occurred creating the playlist. Unknown error.";
    QTest::newRow("IndexUnreadableError")
        << int(ITunesWrapper::IndexUnreadableError) << "The media library's index cannot be read.";
    QTest::newRow("LibraryLockError") << int(ITunesWrapper::LibraryLockError)
                                      << "The media library's lock cannot be taken.";
    QTest::newRow("IndexTooLargeError") << int(ITunesWrapper::IndexTooLargeError)
                                        << "The media library's index cannot grow any larger.";
    QTest::newRow("past the table") << 12 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void TestITunesWrapper::errorString()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(bridge()->errorString(code), text);
}

void TestITunesWrapper::emptySongList()
{
    auto wrapper = bridge();
    QSignalSpy progress(wrapper.get(), &ITunesWrapper::newProgressValue);
    QCOMPARE(wrapper->addSongsToPlaylist("Empty", {}), int(ITunesWrapper::NoError));
    QCOMPARE(wrapper->songCount(), 0);
    QCOMPARE(progress.count(), 0);

    // The create and final steps ran: the playlist is there and shown, the encoder as it was.
    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    const QJsonArray empty = playlistsNamed(contents, "Empty");
    QCOMPARE(empty.size(), 1);
    QCOMPARE(empty[0].toObject().value("tracks").toArray().size(), 0);
    QCOMPARE(contents.value("selected").toString(), QString("Empty"));
    QCOMPARE(contents.value("encoder").toString(), QString("AAC Encoder"));
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Empty.m3u8"), QStringList());
}

void TestITunesWrapper::songsAsTheyAre()
{
    writeCover("10234", "10234");
    const QVariantList songs {
        songRecord(writeSong("10234/One.wav", 1), "bin", "Artist One", "Jazz", "Blue", "10234", "10234"),
        songRecord(writeSong("10234/Two.wav", 2), "bin", "Artist Two", "Blues", "Blue", "10234", "10234"),
        songRecord(writeSong("Tune/Tune.wav", 3), "midi", "Composer", "General MIDI"),
    };
    auto wrapper = bridge();
    QSignalSpy progress(wrapper.get(), &ITunesWrapper::newProgressValue);
    QCOMPARE(wrapper->addSongsToPlaylist("10234 - Blue", songs), int(ITunesWrapper::NoError));
    QCOMPARE(wrapper->songCount(), 3);
    QCOMPARE(progress.count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(progress.at(i).at(0).toInt(), i);

    // Added as they are: the WAV files stay where they were, and the library holds copies.
    for (const QVariant &song : songs)
        QVERIFY(QFile::exists(song.toMap().value("output").toString()));
    const QJsonArray playlists = playlistsNamed(fixture::libraryContents(libraryFolder), "10234 - Blue");
    QCOMPARE(playlists.size(), 1);
    const QJsonArray tracks = playlists[0].toObject().value("tracks").toArray();
    QCOMPARE(tracks.size(), 3);
    const QStringList artists {"Artist One", "Artist Two", "Composer"};
    const QStringList genres {"Jazz", "Blues", "General MIDI"};
    // Only a song of an album package gets an album: its title and catalog id.
    const QStringList albums {"Blue (10234)", "Blue (10234)", ""};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject track = tracks[i].toObject();
        QCOMPARE(track.value("artist").toString(), artists[i]);
        QCOMPARE(track.value("genre").toString(), genres[i]);
        QCOMPARE(track.value("album").toString(), albums[i]);
        QCOMPARE(track.value("excludeFromShuffle").toBool(), true);
    }
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/10234 - Blue.m3u8"),
             QStringList({"10234/One.wav", "10234/Two.wav", "Tune/Tune.wav"}));
    const QStringList files = trackFiles(libraryFolder, "10234 - Blue.m3u8");
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(fixture::decodeStereo(files[i]), fixture::decodeStereo(songs[i].toMap().value("output").toString()));
        QCOMPARE(tagsOf(files[i]).value("artist").toString(), artists[i]);
        // A WAV added as it is gets no artwork, though the album has its cover.
        QCOMPARE(picturesIn(files[i]), 0);
    }
}

void TestITunesWrapper::songsConverted_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("codec");
    QTest::newRow("MP3") << 1 << "mp3" << "mp3";
    QTest::newRow("AAC") << 2 << "m4a" << "aac";
}

void TestITunesWrapper::songsConverted()
{
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    QFETCH(QString, codec);
    writeCover("10234", "10234");
    const QVariantList songs {
        songRecord(writeSong("10234/One.wav", 1), "bin", "Artist One", "Jazz", "Blue", "KH10234", "10234"),
        // No digits in the catalog id: no cover to look for.
        songRecord(writeSong("10234/Two.wav", 2), "bin", "Artist Two", "Blues", "Blue", "KH", "10234"),
        // Digits, but no such cover.
        songRecord(writeSong("Other/Three.wav", 3), "bin", "Artist Three", "Soul", "Red", "555", "Other"),
        songRecord(writeSong("Tune/Tune.wav", 4), "midi", "Composer", "General MIDI"),
    };
    // The encoder selected before the sync is selected again afterwards.
    QCOMPARE(fixture::runScript("var app = WScript.CreateObject('iTunes.Application');"
                                "app.CurrentEncoder = app.Encoders.ItemByName('MP3 Encoder');",
                                libraryFolder).exitCode,
             0);
    auto wrapper = bridge();
    wrapper->setEncoderMode(mode);
    QCOMPARE(wrapper->addSongsToPlaylist("Converted", songs), int(ITunesWrapper::NoError));
    QCOMPARE(wrapper->songCount(), 4);

    // The library made its own copies; the WAV files are gone.
    for (const QVariant &song : songs)
        QVERIFY(!QFile::exists(song.toMap().value("output").toString()));
    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    QCOMPARE(contents.value("encoder").toString(), QString("MP3 Encoder"));
    QCOMPARE(playlistsNamed(contents, "Converted")[0].toObject().value("tracks").toArray().size(), 4);
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Converted.m3u8"),
             QStringList({"10234/One." + suffix, "10234/Two." + suffix, "Other/Three." + suffix, "Tune/Tune." + suffix}));

    const QStringList files = trackFiles(libraryFolder, "Converted.m3u8");
    const QStringList titles {"One", "Two", "Three", "Tune"};
    const QStringList artists {"Artist One", "Artist Two", "Artist Three", "Composer"};
    const QStringList genres {"Jazz", "Blues", "Soul", "General MIDI"};
    const QStringList albums {"Blue (KH10234)", "Blue (KH)", "Red (555)", ""};
    const QList<int> pictures {1, 0, 0, 0};
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject probe = fixture::probeMedia(files[i]);
        QCOMPARE(probe.value("streams").toArray().at(0).toObject().value("codec_name").toString(), codec);
        const QJsonObject tags = tagsOf(files[i]);
        QCOMPARE(tags.value("title").toString(), titles[i]);
        QCOMPARE(tags.value("artist").toString(), artists[i]);
        QCOMPARE(tags.value("genre").toString(), genres[i]);
        QCOMPARE(tags.value("album").toString(), albums[i]);
        QCOMPARE(picturesIn(files[i]), pictures[i]);
    }
}

void TestITunesWrapper::pulsesSurvive_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("MP3") << 1;
    QTest::newRow("AAC") << 2;
}

void TestITunesWrapper::pulsesSurvive()
{
    QFETCH(int, mode);
    const QString wav = writeSignalSong("Album/Signal.wav");
    const QVector<qint16> right = fixture::readSignalWav(wav).right;
    const QList<fixture::KhPulse> pulses = fixture::khPulses(right);
    QVERIFY(pulses.size() > 3000);
    QVERIFY(!fixture::khMessages(right).isEmpty());

    auto wrapper = bridge();
    wrapper->setEncoderMode(mode);
    QCOMPARE(wrapper->addSongsToPlaylist("Signal", {songRecord(wav, "midi", "A", "G")}), int(ITunesWrapper::NoError));
    const QStringList files = trackFiles(libraryFolder, "Signal.m3u8");
    QCOMPARE(files.size(), 1);
    const QVector<qint16> decoded = fixture::decodeStereo(files[0]);

    // The codec may shift the audio by its delay: the shift at which most pulses agree. All of
    // them count, since the long pulses of the preroll agree at many shifts.
    auto flippedAt = [&](int shift) {
        int flipped = 0;
        for (const fixture::KhPulse &pulse : pulses) {
            const qsizetype middle = 2 * (qsizetype(pulse.start) + pulse.length / 2 + shift) + 1;
            if (middle < 0 || middle >= decoded.size() || (decoded[middle] > 0) != (pulse.level > 0))
                ++flipped;
        }
        return flipped;
    };
    int flipped = int(pulses.size());
    for (int shift = -2200; shift <= 2200 && flipped > 0; ++shift)
        flipped = std::min(flipped, flippedAt(shift));
    QCOMPARE(flipped, 0);
}

void TestITunesWrapper::thirdSongFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("added as they are") << 0;
    QTest::newRow("converted") << 2;
}

void TestITunesWrapper::thirdSongFails()
{
    QFETCH(int, mode);
    // The library finds no audio in the third file, and the script's next call on the missing
    // status fails.
    const QString third = dataFolder + "/WavLibrary/A/Three.wav";
    QVERIFY(QDir().mkpath(dataFolder + "/WavLibrary/A"));
    QVERIFY(fixture::writeFile(third, "no audio in here"));
    const QVariantList songs {
        songRecord(writeSong("A/One.wav", 1), "midi", "One", "G"),
        songRecord(writeSong("A/Two.wav", 2), "midi", "Two", "G"),
        songRecord(third, "midi", "Three", "G"),
        songRecord(writeSong("A/Four.wav", 4), "midi", "Four", "G"),
    };
    auto wrapper = bridge();
    wrapper->setEncoderMode(mode);
    QSignalSpy progress(wrapper.get(), &ITunesWrapper::newProgressValue);
    QCOMPARE(wrapper->addSongsToPlaylist("Partly", songs), int(ITunesWrapper::AddSongError));
    // The count used to be 0 after a failure, whatever the playlist held.
    QCOMPARE(wrapper->songCount(), 2);
    QCOMPARE(progress.count(), 3);

    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    const QJsonArray playlists = playlistsNamed(contents, "Partly");
    QCOMPARE(playlists.size(), 1);
    const QJsonArray tracks = playlists[0].toObject().value("tracks").toArray();
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks[1].toObject().value("artist").toString(), QString("Two"));
    // The final step ran all the same: it counted and showed the playlist.
    QCOMPARE(contents.value("selected").toString(), QString("Partly"));
    // Converting, every song whose script ran loses its WAV, the failed one too; the fourth
    // never got its turn.
    const QList<bool> kept = mode == 0 ? QList<bool> {true, true, true, true} : QList<bool> {false, false, false, true};
    for (int i = 0; i < songs.size(); ++i)
        QCOMPARE(QFile::exists(songs[i].toMap().value("output").toString()), kept[i]);
}

void TestITunesWrapper::songHeldTwice_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("added as they are") << 0 << "wav";
    // The WAV went after the song's first step, and its second step failed with code 1.
    QTest::newRow("MP3") << 1 << "mp3";
    QTest::newRow("AAC") << 2 << "m4a";
}

void TestITunesWrapper::songHeldTwice()
{
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    const QVariantMap one = songRecord(writeSong("A/One.wav", 1), "midi", "One", "G");
    const QVariantMap two = songRecord(writeSong("A/Two.wav", 2), "midi", "Two", "G");
    auto wrapper = bridge();
    wrapper->setEncoderMode(mode);
    QCOMPARE(wrapper->addSongsToPlaylist("Twice", { one, two, one }), int(ITunesWrapper::NoError));
    QCOMPARE(wrapper->songCount(), 3);
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Twice.m3u8"),
        QStringList({ "A/One." + suffix, "A/Two." + suffix, "A/One." + suffix }));
    for (const QVariantMap &song : { one, two })
        QCOMPARE(QFile::exists(song.value("output").toString()), mode == 0);
}

void TestITunesWrapper::failedStepCountsWhatThePlaylistHolds_data()
{
    QTest::addColumn<int>("failingRun"); // the create step is run 1, the first song's run 2
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("left"); // whether the playlist is in the library afterwards
    // The count used to be 0 whatever the playlist held.
    QTest::newRow("host killed at the third song") << 4 << "crash" << int(ITunesWrapper::UnknownError) << 2 << true;
    QTest::newRow("disk full at the third song") << 4 << "full" << int(ITunesWrapper::AddSongError) << 2 << true;
    // The empty playlist stayed behind.
    QTest::newRow("host killed at the first song") << 2 << "crash" << int(ITunesWrapper::UnknownError) << 0 << false;
    // The final step could not remove the empty playlist either, and the bridge did not know.
    QTest::newRow("disk full from the first song on")
        << 2 << "full from then on" << int(ITunesWrapper::AddSongError) << 0 << true;
}

void TestITunesWrapper::failedStepCountsWhatThePlaylistHolds()
{
    QFETCH(int, failingRun);
    QFETCH(QString, failure);
    QFETCH(int, result);
    QFETCH(int, held);
    QFETCH(bool, left);
    QVariantList songs;
    for (int i = 1; i <= 4; ++i)
        songs << songRecord(writeSong(QStringLiteral("A/Song %1.wav").arg(i), i), "midi", "A", "G");
    failHostRun(failingRun, failure);
    auto wrapper = bridge();
    QCOMPARE(wrapper->addSongsToPlaylist("Partly", songs), result);
    QCOMPARE(wrapper->songCount(), held);
    QCOMPARE(wrapper->playlistLeft(), left);

    const QJsonArray playlists = playlistsNamed(fixture::libraryContents(libraryFolder), "Partly");
    QCOMPARE(playlists.size(), left ? 1 : 0);
    if (left) {
        QCOMPARE(playlists[0].toObject().value("tracks").toArray().size(), held);
        QVERIFY(QFile::exists(libraryFolder + "/Partly.m3u8"));
        QCOMPARE(fixture::playlistEntries(libraryFolder + "/Partly.m3u8").size(), held);
    }
    // Nothing half written is left in the library.
    for (const QString &file : QDir(libraryFolder).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!file.endsWith(".part"), qPrintable(file));
    QCOMPARE(QDir(libraryFolder + "/A").entryList(QDir::Files).size(), held);
}

void TestITunesWrapper::libraryUnreachable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("marked unavailable") << "unavailable";
}

void TestITunesWrapper::libraryUnreachable()
{
    QFETCH(QString, how);
    if (how == "missing")
        QVERIFY(QDir(libraryFolder).removeRecursively());
    else
        QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", R"({"available": false})"));

    const QString wav = writeSong("A/One.wav", 1);
    auto wrapper = bridge();
    wrapper->setEncoderMode(2);
    QSignalSpy progress(wrapper.get(), &ITunesWrapper::newProgressValue);
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::ComError));
    QCOMPARE(wrapper->addSongsToPlaylist("Any", {songRecord(wav, "midi", "A", "G")}), int(ITunesWrapper::ComError));
    QCOMPARE(wrapper->songCount(), 0);
    // No song step ran: nothing was announced and the WAV is still there.
    QCOMPARE(progress.count(), 0);
    QVERIFY(QFile::exists(wav));
    QCOMPARE(wrapper->iTunesVersion(), QString());
}

void TestITunesWrapper::unreadableIndexIsLeftAlone_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("100,000 arrays under an unknown key") << false;
    QTest::newRow("a FIFO") << true;
}

// The host died at every step on the first and waited for ever on the second, and the bridge told
// nothing of the index.
void TestITunesWrapper::unreadableIndexIsLeftAlone()
{
    QFETCH(bool, fifo);
    const QString indexPath = libraryFolder + "/.medialibrary.json";
    const QByteArray deep = fixture::nestedIndex(100000);
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(indexPath).constData(), 0600), 0);
    else
        QVERIFY(fixture::writeFile(indexPath, deep));
    QCOMPARE(ITunesWrapper::libraryIndexPath(libraryFolder), indexPath);

    const QString wav = writeSong("A/One.wav", 1);
    auto wrapper = bridge();
    wrapper->setEncoderMode(2);
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::IndexUnreadableError));
    QCOMPARE(wrapper->addSongsToPlaylist("Any", { songRecord(wav, "midi", "A", "G") }),
        int(ITunesWrapper::IndexUnreadableError));
    QCOMPARE(wrapper->songCount(), 0);
    QVERIFY(QFile::exists(wav));
    if (fifo) {
        struct stat info
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(indexPath).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        QCOMPARE(fixture::readBytes(indexPath), deep);
    }
}

// The host's failure to take the media library's lock came back as an unknown error at every step,
// and nothing but its standard error named the lock.
void TestITunesWrapper::libraryLockCannotBeTaken()
{
    auto wrapper = bridge();
    // A delete that finds nothing to delete changes nothing, and takes no lock.
    QCOMPARE(wrapper->addSongsToPlaylist("Any", {}), int(ITunesWrapper::NoError));
    const QString lock = libraryFolder + "/.medialibrary.lock";
    QVERIFY(fixture::writeLeftover(lock, "folder with a file"));
    QCOMPARE(ITunesWrapper::libraryLockPath(libraryFolder), lock);

    const QString wav = writeSong("A/One.wav", 1);
    wrapper->setEncoderMode(2);
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::LibraryLockError));
    QCOMPARE(wrapper->addSongsToPlaylist("Any", { songRecord(wav, "midi", "A", "G") }),
        int(ITunesWrapper::LibraryLockError));
    QVERIFY(QFile::exists(wav));
    const QString failure =
        "The lock file " + QDir::toNativeSeparators(lock) + " is a folder with files in it; it must be moved away.";
    QCOMPARE(ITunesWrapper::libraryLockProblem(libraryFolder), failure);
    QCOMPARE(ITunesWrapper::libraryLockFailure(libraryFolder), failure);
    QVERIFY(QFile::exists(lock + "/kept"));

    // Only a lock that cannot be taken at all is a failure: one held by another program is waited
    // for, and without the folder the host cannot reach the library in the first place.
    QVERIFY(QDir(lock).removeRecursively());
    QCOMPARE(ITunesWrapper::libraryLockFailure(libraryFolder), QString());
    {
        LockFile other(QFile::encodeName(lock).toStdString());
        QCOMPARE(other.tryLock(), LockFile::Result::Held);
        QCOMPARE(ITunesWrapper::libraryLockFailure(libraryFolder), QString());
        QVERIFY(other.isLocked());
    }
    QCOMPARE(ITunesWrapper::libraryLockFailure(libraryFolder + "/missing"), QString());
    QCOMPARE(ITunesWrapper::libraryLockFailure(QString()), QString());
}

// A data folder's lock that could not be taken read as no data folder at all, and a sync went on
// without it.
void TestITunesWrapper::dataFolderLockCannotBeTaken()
{
    const QString lock = dataFolder + "/iTunesOperation.js.lock";
    QVERIFY(fixture::writeLeftover(lock, "folder with a file"));
    auto wrapper = bridge();
    QCOMPARE(wrapper->tryLockDataFolder(), ITunesWrapper::FolderLock::Failed);
    QCOMPARE(wrapper->dataFolderLockError(),
        "The lock file " + QDir::toNativeSeparators(lock) + " is a folder with files in it; it must be moved away.");
    QVERIFY(!wrapper->lockDataFolder());
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::TempFileError));
    QVERIFY(QFile::exists(lock + "/kept"));

    QVERIFY(QDir(lock).removeRecursively());
    QCOMPARE(wrapper->tryLockDataFolder(), ITunesWrapper::FolderLock::Held);
    QCOMPARE(wrapper->dataFolderLockError(), QString());
    wrapper->unlockDataFolder();
}

void TestITunesWrapper::hangingHost_data()
{
    QTest::addColumn<int>("hangingRun");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<int>("progressValues");
    QTest::newRow("delete step") << 1 << true << 0;
    QTest::newRow("create step") << 1 << false << 0;
    QTest::newRow("first song step") << 2 << false << 1;
    QTest::newRow("final step") << 3 << false << 1;
}

void TestITunesWrapper::hangingHost()
{
    QFETCH(int, hangingRun);
    QFETCH(bool, deleting);
    QFETCH(int, progressValues);
    const QString wav = writeSong("A/One.wav", 1);
    failHostRun(hangingRun, "hang");
    auto wrapper = bridge();
    wrapper->setWaitTimes(3000, 3000);
    wrapper->setEncoderMode(2);
    QSignalSpy progress(wrapper.get(), &ITunesWrapper::newProgressValue);

    // The delete step used to wait for ever; every step now gives up on a host that hangs.
    const int result = deleting ? wrapper->deletePlaylists("Hung")
                                : wrapper->addSongsToPlaylist("Hung", {songRecord(wav, "midi", "A", "G")});
    QCOMPARE(result, int(ITunesWrapper::TimeoutError));
    QCOMPARE(progress.count(), progressValues);
    const qint64 pid = failedHostPid();
    QVERIFY(pid > 0);
    QVERIFY2(processGone(pid), "the hanging host was not stopped");
    // A song whose step ran out of time keeps its WAV: nobody knows whether it was converted.
    if (hangingRun == 2)
        QVERIFY(QFile::exists(wav));
}

void TestITunesWrapper::crashedHost()
{
    const QString wav = writeSong("A/One.wav", 1);
    failHostRun(2, "crash");
    auto wrapper = bridge();
    wrapper->setEncoderMode(2);
    // A host killed by a signal has no exit code; it used to count as whatever exitCode() gave.
    QCOMPARE(wrapper->addSongsToPlaylist("Crash", {songRecord(wav, "midi", "A", "G")}),
             int(ITunesWrapper::UnknownError));
    QVERIFY(QFile::exists(wav));
}

void TestITunesWrapper::hostCannotStart()
{
    qputenv("PATH", QFile::encodeName(dir->filePath("nowhere")));
    auto wrapper = bridge();
    // The delete step used to report a host that never started as success.
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::TimeoutError));
    QCOMPARE(wrapper->addSongsToPlaylist("Any", {}), int(ITunesWrapper::TimeoutError));
    QCOMPARE(wrapper->iTunesVersion(), QString());
}

void TestITunesWrapper::scriptFileCannotBeWritten_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("data folder missing") << "missing";
    QTest::newRow("script path is a folder") << "folder";
    // An unset data folder used to put the script into the root folder.
    QTest::newRow("no data folder set") << "unset";
}

void TestITunesWrapper::scriptFileCannotBeWritten()
{
    QFETCH(QString, folder);
    if (folder == "missing")
        QSettings().setValue("folder/tunelark", dir->filePath("missing"));
    else if (folder == "folder")
        QVERIFY(QDir().mkpath(dataFolder + "/iTunesOperation.js"));
    else
        QSettings().remove("folder/tunelark");
    auto wrapper = bridge();
    QCOMPARE(wrapper->deletePlaylists("Any"), int(ITunesWrapper::TempFileError));
    QCOMPARE(wrapper->addSongsToPlaylist("Any", {}), int(ITunesWrapper::TempFileError));
    QCOMPARE(wrapper->iTunesVersion(), QString());
    QCOMPARE(fixture::libraryContents(libraryFolder).value("playlists").toArray().size(), 0);
    if (folder == "folder")
        QVERIFY(QDir(dataFolder).rmdir("iTunesOperation.js"));
    QVERIFY(!QFile::exists("/iTunesOperation.js"));
}

void TestITunesWrapper::scriptTakesThePlaceOfWhatStands_data()
{
    QTest::addColumn<QString>("leftover");
    // Opened for writing, a pipe at the script's name held the step, with the data folder's lock,
    // for ever; through a link the script took the place of the file the link named.
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to a pipe";
    QTest::newRow("a link to a file elsewhere") << "link to a file";
}

void TestITunesWrapper::scriptTakesThePlaceOfWhatStands()
{
    QFETCH(QString, leftover);
    const QString script = dataFolder + "/iTunesOperation.js";
    const QString elsewhere = dir->filePath("notes.txt");
    QVERIFY(fixture::writeFile(elsewhere, "the person's own"));
    if (leftover == "link to a file")
        QVERIFY(QFile::link(elsewhere, script));
    else
        QVERIFY(fixture::writeLeftover(script, leftover));
    auto wrapper = bridge();
    {
        const fixture::Watchdog watchdog("a step with no regular file at the script's name", 60);
        QCOMPARE(wrapper->addSongsToPlaylist("Evening", {}), int(ITunesWrapper::NoError));
    }

    QCOMPARE(playlistsNamed(fixture::libraryContents(libraryFolder), "Evening").size(), 1);
    QCOMPARE(fixture::readBytes(elsewhere), QByteArray("the person's own"));
    // Neither the link nor a work file of the script is left; what a link named stays.
    const QStringList left = QDir(dataFolder)
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                                 .filter("iTunesOperation.js");
    QCOMPARE(left, leftover == "link to a pipe" ? QStringList { "iTunesOperation.js-pipe" } : QStringList());
}

void TestITunesWrapper::severalPlaylistsOfOneName()
{
    auto wrapper = bridge();
    for (const char *name : {"Twin", "Other", "Twin", "Twin"})
        QCOMPARE(wrapper->addSongsToPlaylist(name, {}), int(ITunesWrapper::NoError));
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}).size(), 4);

    QCOMPARE(wrapper->deletePlaylists("Twin"), int(ITunesWrapper::NoError));
    const QJsonArray playlists = fixture::libraryContents(libraryFolder).value("playlists").toArray();
    QCOMPARE(playlists.size(), 1);
    QCOMPARE(playlists[0].toObject().value("name").toString(), QString("Other"));
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}), QStringList({"Other.m3u8"}));
    // No playlist of the name: nothing to do, and no failure.
    QCOMPARE(wrapper->deletePlaylists("Twin"), int(ITunesWrapper::NoError));
}

void TestITunesWrapper::textsArriveUnchanged()
{
    // Each would end a string literal, a line or the script if it were written as it is.
    const QString awkward = QString::fromUtf8("Say \"hi\" \\ back\\\\slash\r\nnext line \xC3\xA9t\xC3\xA9 "
                                              "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB9 \xE2\x80\xA8 end\\");
    const QString folder = QString::fromUtf8("Qu\"o\\te \xC3\x9C\nber");
    const QString wav = writeSong(folder + "/Song \"1\".wav", 1);
    const QVariantMap song = songRecord(wav, "bin", awkward + " artist", awkward + " genre", awkward, "10234", "x");
    auto wrapper = bridge();
    QCOMPARE(wrapper->addSongsToPlaylist(awkward, {song}), int(ITunesWrapper::NoError));
    QCOMPARE(wrapper->songCount(), 1);

    const QJsonArray playlists = playlistsNamed(fixture::libraryContents(libraryFolder), awkward);
    QCOMPARE(playlists.size(), 1);
    const QJsonObject track = playlists[0].toObject().value("tracks").toArray().at(0).toObject();
    QCOMPARE(track.value("artist").toString(), awkward + " artist");
    QCOMPARE(track.value("genre").toString(), awkward + " genre");
    QCOMPARE(track.value("album").toString(), awkward + " (10234)");
    // The playlist file's name and lines hold none of the line ends; the file's tags hold all.
    const QStringList files = QDir(libraryFolder).entryList({"*.m3u8"});
    QCOMPARE(files.size(), 1);
    const QStringList tracks = trackFiles(libraryFolder, files[0]);
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(tagsOf(tracks[0]).value("artist").toString(), awkward + " artist");
    QCOMPARE(wrapper->deletePlaylists(awkward), int(ITunesWrapper::NoError));
    QCOMPARE(fixture::libraryContents(libraryFolder).value("playlists").toArray().size(), 0);
}

void TestITunesWrapper::trackNotModifiable()
{
    const QVariantMap song = songRecord(writeSong("A/One.wav", 1), "midi", "A", "G");
    auto wrapper = bridge();
    QCOMPARE(wrapper->addSongsToPlaylist("First", {song}), int(ITunesWrapper::NoError));

    // The library marks the track of that file as one it may not change.
    const QString indexPath = libraryFolder + "/.medialibrary.json";
    QJsonObject index = QJsonDocument::fromJson(fixture::readBytes(indexPath)).object();
    QJsonArray tracks = index.value("tracks").toArray();
    QCOMPARE(tracks.size(), 1);
    QJsonObject track = tracks[0].toObject();
    track.insert("modifiable", false);
    tracks[0] = track;
    index.insert("tracks", tracks);
    QVERIFY(fixture::writeFile(indexPath, QJsonDocument(index).toJson()));

    QCOMPARE(wrapper->addSongsToPlaylist("Second", {song}), int(ITunesWrapper::TrackNotModifiableError));
    QCOMPARE(wrapper->songCount(), 0);
}

void TestITunesWrapper::version()
{
    // The library's version followed by the host's line end.
    QVERIFY(QRegularExpression("^\\d+\\.\\d+(\\.\\d+)?\n$").match(bridge()->iTunesVersion()).hasMatch());
}

void TestITunesWrapper::runProcess()
{
    auto wrapper = bridge();
    QCOMPARE(wrapper->runProcess("sh", {"-c", "printf 'out\\0after'"}, 10000), QString("out"));
    QCOMPARE(wrapper->runProcess("sh", {"-c", "exec sleep 600"}, 300), QString());
    QCOMPARE(wrapper->runProcess(dir->filePath("nowhere"), {}, 10000), QString());
}

// A sync's job killed while it made the data folder's lock used to leave a lock behind that held
// every later sync for good.
void TestITunesWrapper::killedJobLetsGoOfTheDataFolder()
{
    QString error;
    const qint64 killed = fixture::killMidWrite(WORK_PROBE, 1, { "sync", dir->filePath("settings") }, error);
    QVERIFY2(killed > 0, qPrintable(error));
    auto next = bridge();
    QCOMPARE(next->tryLockDataFolder(), ITunesWrapper::FolderLock::Held);
    QCOMPARE(bridge()->tryLockDataFolder(), ITunesWrapper::FolderLock::Busy);
    QCOMPARE(next->deletePlaylists("Evening"), int(ITunesWrapper::NoError));
    next->unlockDataFolder();
    QCOMPARE(bridge()->tryLockDataFolder(), ITunesWrapper::FolderLock::Held);
}

// Over the empty lock a killed host leaves, which used to keep every host out, a host that holds the
// library keeps the bridge's host waiting for as long as it waits, and the step then fails with the
// lock's own code.
void TestITunesWrapper::liveHostKeepsTheBridgeWaiting()
{
    QVERIFY(fixture::writeLeftover(libraryFolder + "/.medialibrary.lock", "empty"));
    const QString script = dir->filePath("holding.js");
    QVERIFY(fixture::writeFile(script,
        "var app = WScript.CreateObject(\"iTunes.Application\");\n"
        "app.CreatePlaylist(\"Held\");\n"
        "WScript.Echo(\"held\");\n"
        "WScript.Sleep(600000);\n"));
    QProcess holder;
    holder.start(fixture::scriptHostPath(), { "//Nologo", "//E:jscript", script });
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    // Not a measure of anything: only how long a host that never takes the library is waited for.
    while (!said.contains("held\n") && holder.state() == QProcess::Running && holder.waitForReadyRead(60000))
        said += holder.readAllStandardOutput();
    QVERIFY2(said.contains("held\n"), qPrintable(holder.readAllStandardError()));

    auto wrapper = bridge();
    QCOMPARE(wrapper->addSongsToPlaylist("Evening", {}), int(ITunesWrapper::LibraryLockError));
    QCOMPARE(ITunesWrapper::libraryLockProblem(libraryFolder),
        "Another program held the lock file " + QDir::toNativeSeparators(libraryFolder + "/.medialibrary.lock") +
            " for too long.");
    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(wrapper->addSongsToPlaylist("Evening", {}), int(ITunesWrapper::NoError));
    QCOMPARE(playlistsNamed(fixture::libraryContents(libraryFolder), "Evening").size(), 1);
    QCOMPARE(playlistsNamed(fixture::libraryContents(libraryFolder), "Held").size(), 0);
}

QTEST_GUILESS_MAIN(TestITunesWrapper)
#include "tst_ituneswrapper.moc"
