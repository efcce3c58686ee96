#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "tests/support/medialibraryfixture.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

namespace {

const int typeErrorNumber = -2146827864;     // 800A01A8
const int unreachableNumber = -2147024893;   // 80070003
const int notModifiableNumber = -1610350077; // A0040203
const int cannotCreateNumber = -2146827859;  // 800A01AD
const int invalidArgumentNumber = -2147024809; // 80070057
const int deletedNumber = -2147467259;       // 80004005
const int accessDeniedNumber = -2147024891;  // 80070005

// The error number a statement raises, printed by the script, or "none".
QString numberOf(const QString &statement)
{
    return QStringLiteral("try { %1; WScript.Echo(\"none\"); } catch (e) { WScript.Echo(e.number); }").arg(statement);
}

const char *application = "var app = WScript.CreateObject(\"iTunes.Application\");\n";

// Text as a script's string literal; a JSON string is one.
QString literal(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Adds the file as a new track of a new playlist and waits for it; prints the track's artist.
QString addFileScript(const QString &path, const QString &playlist = QStringLiteral("List"))
{
    return QString::fromLatin1(application)
        + QStringLiteral("var list = app.CreatePlaylist(%1);\n"
                         "var status = list.AddFile(%2);\n"
                         "while (status.InProgress) WScript.Sleep(20);\n"
                         "var track = status.Tracks.Item(1);\n"
                         "WScript.Echo(status.Tracks.Count + ' ' + list.Tracks.Count);\n")
              .arg(literal(playlist), literal(path));
}

} // namespace

// The script host stand-in: its host object, its errors, and the media library behind it.
class TestCscript : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void arguments_data();
    void arguments();
    void banner();
    void hostObject_data();
    void hostObject();
    void errorNumbers_data();
    void errorNumbers();
    void unreadableIndexIsLeftAlone();
    void settingsNameTheLibrary();
    void addFile();
    void addFileRefusesWhatIsNoAudio_data();
    void addFileRefusesWhatIsNoAudio();
    void tagsInTheFile_data();
    void tagsInTheFile();
    void tagsReachTheFileWhenTheScriptEnds_data();
    void tagsReachTheFileWhenTheScriptEnds();
    void fileThatCannotTakeTagsRefusesAtOnce_data();
    void fileThatCannotTakeTagsRefusesAtOnce();
    void failedTagWritingKeepsTheTrack();
    void fileAddedAgainKeepsNoOldPicture();
    void artworkMustBeAPicture();
    void convertFileRefusesWhatIsNoAudio();
    void sameSourceSameTrack();
    void usersOwnFileIsKept();
    void trackNotModifiable();
    void playlistFiles();
    void stateKeptBetweenRuns();
    void objectsById();
    void deletedPlaylist();
    void twoHostsAtOnce();

private:
    fixture::ScriptRun run(const QString &script) { return fixture::runScript(script, libraryFolder); }
    fixture::ScriptRun runHost(const QStringList &arguments, qint64 fileSizeLimit = -1);
    QString writeWav(const QString &relativePath, int frames = 4410);
    QJsonObject index() const;

    std::unique_ptr<QTemporaryDir> dir;
    QString libraryFolder;
};

void TestCscript::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    libraryFolder = dir->filePath("library");
    QVERIFY(QDir().mkpath(libraryFolder));
}

void TestCscript::cleanup()
{
    dir.reset();
}

// With a file size limit, every write past it fails in the host as it would on a full disk.
fixture::ScriptRun TestCscript::runHost(const QStringList &arguments, qint64 fileSizeLimit)
{
    fixture::ScriptRun result;
    QProcess process;
    if (fileSizeLimit >= 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    process.setProcessEnvironment(environment);
    process.start(fixture::scriptHostPath(), arguments);
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString TestCscript::writeWav(const QString &relativePath, int frames)
{
    const QString path = dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVector<qint16> samples;
    for (int i = 0; i < frames; ++i)
        samples << qint16(i % 300) << qint16(i % 22 < 11 ? 3800 : -3800);
    fixture::writeFile(path, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples)));
    return path;
}

QJsonObject TestCscript::index() const
{
    return QJsonDocument::fromJson(fixture::readBytes(libraryFolder + "/.medialibrary.json")).object();
}

void TestCscript::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("no script") << QStringList {"//Nologo", "//E:jscript"} << QByteArray("Usage: cscript");
    QTest::newRow("another engine") << QStringList {"//Nologo", "//E:vbscript", "x.vbs"} << QByteArray("unknown option //E:vbscript");
    QTest::newRow("script missing") << QStringList {"//Nologo", "//E:jscript", "/nonexistent/x.js"}
                                    << QByteArray("the script cannot be read");
}

void TestCscript::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);
    const fixture::ScriptRun result = runHost(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(error), result.err.constData());
    QCOMPARE(result.out, QByteArray());
}

void TestCscript::banner()
{
    const QString script = dir->filePath("echo.js");
    fixture::writeFile(script, "WScript.Echo('said');");
    QVERIFY(runHost({script}).out.startsWith("Tunelark script host "));
    QCOMPARE(runHost({"//Nologo", "//E:jscript", script}).out, QByteArray("said\n"));
}

void TestCscript::hostObject_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("echo joins with blanks") << "WScript.Echo('a', 2, true);" << QByteArray("a 2 true\n") << 0;
    QTest::newRow("echo of nothing") << "WScript.Echo();" << QByteArray("\n") << 0;
    QTest::newRow("non-ASCII echoed as UTF-8") << "WScript.Echo('\\u00e9\\u65e5');" << QByteArray("\xC3\xA9\xE6\x97\xA5\n") << 0;
    QTest::newRow("end of script") << "var a = 1;" << QByteArray() << 0;
    QTest::newRow("quit code") << "WScript.Quit(7);" << QByteArray() << 7;
    QTest::newRow("quit without code") << "WScript.Quit();" << QByteArray() << 0;
    QTest::newRow("quit ends the script") << "WScript.Echo('a'); WScript.Quit(3); WScript.Echo('b');" << QByteArray("a\n") << 3;
    QTest::newRow("quit inside try") << "try { WScript.Quit(4); } catch (e) { WScript.Echo('caught'); } WScript.Echo('b');"
                                     << QByteArray() << 4;
    QTest::newRow("functions after the quit") << "WScript.Echo(twice(2)); WScript.Quit(0); function twice(n) { return 2 * n; }"
                                              << QByteArray("4\n") << 0;
    QTest::newRow("sleep") << "WScript.Sleep(30); WScript.Sleep(-5); WScript.Echo('up');" << QByteArray("up\n") << 0;
    QTest::newRow("uncaught error") << "WScript.Echo('a'); throw new Error('x');" << QByteArray("a\n") << 1;
    QTest::newRow("syntax error") << "WScript.Echo('a'" << QByteArray() << 1;
}

void TestCscript::hostObject()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    const fixture::ScriptRun result = run(script);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
}

void TestCscript::errorNumbers_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("number");
    QTest::newRow("call on a missing object") << "" << "var x = null; x.Item(1)" << QString::number(typeErrorNumber);
    QTest::newRow("missing member") << "" << "WScript.CreateObject('iTunes.Application').Nothing()"
                                    << QString::number(typeErrorNumber);
    QTest::newRow("other program") << "" << "WScript.CreateObject('Other.Application')" << QString::number(cannotCreateNumber);
    QTest::newRow("program id in other case") << "" << "WScript.CreateObject('itunes.application')" << "none";
    QTest::newRow("library folder missing") << "missing" << "WScript.CreateObject('iTunes.Application')"
                                            << QString::number(unreachableNumber);
    QTest::newRow("library marked unavailable") << "unavailable" << "WScript.CreateObject('iTunes.Application')"
                                                << QString::number(unreachableNumber);
    QTest::newRow("no such playlist index") << "" << "WScript.CreateObject('iTunes.Application').LibrarySource.Playlists.Item(1)"
                                            << QString::number(invalidArgumentNumber);
    QTest::newRow("encoder that is none") << "" << "WScript.CreateObject('iTunes.Application').CurrentEncoder = 5"
                                          << QString::number(invalidArgumentNumber);
    QTest::newRow("unknown encoder") << "" << "WScript.CreateObject('iTunes.Application').Encoders.ItemByName('Other').Name"
                                     << QString::number(typeErrorNumber);
    QTest::newRow("own errors keep their number") << "" << "var e = new Error('x'); e.number = 258; throw e" << "258";
}

void TestCscript::errorNumbers()
{
    QFETCH(QString, library);
    QFETCH(QString, statement);
    QFETCH(QString, number);
    if (library == "missing")
        QVERIFY(QDir(libraryFolder).removeRecursively());
    else if (library == "unavailable")
        QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", R"({"available": false})"));
    const fixture::ScriptRun result = run(numberOf(statement));
    QCOMPARE(result.out.trimmed(), number.toUtf8());
    QCOMPARE(result.exitCode, 0);
}

void TestCscript::unreadableIndexIsLeftAlone()
{
    const QByteArray damaged = "{\"playlists\": [ {\"name\": \"Mine\"";
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", damaged));
    const fixture::ScriptRun result = run(numberOf(QString::fromLatin1(application) + "app.CreatePlaylist('New')"));
    QCOMPARE(result.out.trimmed(), QByteArray::number(unreachableNumber));
    QCOMPARE(fixture::readBytes(libraryFolder + "/.medialibrary.json"), damaged);
}

void TestCscript::settingsNameTheLibrary()
{
    // Without the override the library is the folder of Tunelark's settings.
    const QString config = dir->filePath("config");
    QVERIFY(QDir().mkpath(config + "/Keyharbor"));
    QVERIFY(fixture::writeFile(config + "/Keyharbor/Tunelark.conf", "[folder]\nitunes=" + QFile::encodeName(libraryFolder) + "\n"));
    const QString script = dir->filePath("make.js");
    fixture::writeFile(script, (QString::fromLatin1(application) + "app.CreatePlaylist('From settings');").toUtf8());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TUNELARK_MEDIA_LIBRARY");
    environment.insert("XDG_CONFIG_HOME", config);
    process.setProcessEnvironment(environment);
    process.start(fixture::scriptHostPath(), {"//Nologo", "//E:jscript", script});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QFile::exists(libraryFolder + "/From settings.m3u8"));
}

void TestCscript::addFile()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 44100);
    const fixture::ScriptRun result = run(addFileScript(wav) + "track.Artist = 'Someone'; WScript.Echo(track.Artist);");
    QCOMPARE(result.out, QByteArray("1 1\nSomeone\n"));
    QCOMPARE(result.exitCode, 0);
    // The track is a copy of the file in a folder named after the song's folder.
    const QString track = libraryFolder + "/Album/Song.wav";
    QCOMPARE(fixture::decodeStereo(track), fixture::decodeStereo(wav));
    QCOMPARE(fixture::probeMedia(track).value("format").toObject().value("tags").toObject().value("artist").toString(),
             QString("Someone"));
    QCOMPARE(fixture::readBytes(libraryFolder + "/List.m3u8"),
             QByteArray("#EXTM3U\n#PLAYLIST:List\n#EXTINF:1,Someone - Song\nAlbum/Song.wav\n"));
    // No half-made file is left beside it.
    QCOMPARE(QDir(libraryFolder + "/Album").entryList(QDir::Files | QDir::Hidden), QStringList {"Song.wav"});
}

void TestCscript::addFileRefusesWhatIsNoAudio_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "missing.wav";
    QTest::newRow("text named .wav") << "text.wav";
    QTest::newRow("folder") << "WavLibrary";
}

void TestCscript::addFileRefusesWhatIsNoAudio()
{
    QFETCH(QString, file);
    QVERIFY(QDir().mkpath(dir->filePath("WavLibrary")));
    fixture::writeFile(dir->filePath("text.wav"), "RIFF not really a wave file at all");
    const fixture::ScriptRun result =
        run(QString::fromLatin1(application)
            + QStringLiteral("var status = app.CreatePlaylist('L').AddFile(%1); WScript.Echo(status === null);\n")
                  .arg(literal(dir->filePath(file)))
            + numberOf("status.InProgress"));
    QCOMPARE(result.out, "true\n" + QByteArray::number(typeErrorNumber) + "\n");
}

void TestCscript::tagsInTheFile_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("pictureFormat");
    QTest::newRow("WAV as it is") << "" << "Album/Song.wav" << "pcm_s16le" << "JPG";
    QTest::newRow("MP3") << "MP3 Encoder" << "Album/Song.mp3" << "mp3" << "JPG";
    QTest::newRow("AAC") << "AAC Encoder" << "Album/Song.m4a" << "aac" << "JPG";
    QTest::newRow("AAC with a PNG cover") << "AAC Encoder" << "Album/Song.m4a" << "aac" << "PNG";
}

void TestCscript::tagsInTheFile()
{
    QFETCH(QString, encoder);
    QFETCH(QString, file);
    QFETCH(QString, codec);
    QFETCH(QString, pictureFormat);
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 44100);
    const QString cover = dir->filePath("cover." + pictureFormat.toLower());
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(cover, pictureFormat.toLatin1().constData()));
    const QString text = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \"q\" \\");
    const QString add = encoder.isEmpty()
        ? QStringLiteral("var status = list.AddFile(%1);\n").arg(literal(wav))
        : QStringLiteral("app.CurrentEncoder = app.Encoders.ItemByName(%1);\n"
                         "var status = app.ConvertFile(%2);\n").arg(literal(encoder), literal(wav));
    // The picture goes in before the album, whose writing must keep it.
    const fixture::ScriptRun result = run(
        QString::fromLatin1(application) + "var list = app.CreatePlaylist('L');\n" + add
        + QStringLiteral("while (status.InProgress) WScript.Sleep(20);\n"
                         "var track = status.Tracks.Item(1);\n"
                         "track.Artist = %1; track.Genre = 'Genre ' + %1;\n"
                         "track.AddArtworkFromFile(%2);\n"
                         "track.Album = 'Album ' + %1;\n"
                         "track.ExcludeFromShuffle = true;\n"
                         "WScript.Echo(track.Artist == %1, track.ExcludeFromShuffle);\n")
              .arg(literal(text), literal(cover)));
    QCOMPARE(result.out, QByteArray("true true\n"));
    QCOMPARE(result.exitCode, 0);

    const QString path = libraryFolder + "/" + file;
    const QJsonObject probe = fixture::probeMedia(path);
    const QJsonObject tags = probe.value("format").toObject().value("tags").toObject();
    QCOMPARE(tags.value("title").toString(), QString("Song"));
    QCOMPARE(tags.value("artist").toString(), text);
    QCOMPARE(tags.value("genre").toString(), "Genre " + text);
    QCOMPARE(tags.value("album").toString(), "Album " + text);
    const QJsonArray streams = probe.value("streams").toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams[0].toObject().value("codec_name").toString(), codec);
    QCOMPARE(streams[1].toObject().value("disposition").toObject().value("attached_pic").toInt(), 1);
    QCOMPARE(streams[1].toObject().value("width").toInt(), 16);
    // Encoded at the source's rate, whole: a second of audio stays a second.
    QCOMPARE(streams[0].toObject().value("sample_rate").toString(), QString("44100"));
    QVERIFY(qAbs(fixture::decodeStereo(path).size() / 2 - 44100) < 2048);
}

void TestCscript::tagsReachTheFileWhenTheScriptEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("end of the script") << "" << 0;
    QTest::newRow("quit with a code") << "WScript.Quit(7);" << 7;
    QTest::newRow("error not caught") << "missing.Call();" << 1;
}

// The tags of a script's changes are written once, when the script is done, however it ends.
void TestCscript::tagsReachTheFileWhenTheScriptEnds()
{
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    const fixture::ScriptRun result =
        run(addFileScript(wav) + "track.Artist = 'First'; track.Genre = 'Jazz'; track.Artist = 'Second';\n" + ending);
    QCOMPARE(result.exitCode, exitCode);
    const QJsonObject tags =
        fixture::probeMedia(libraryFolder + "/Album/Song.wav").value("format").toObject().value("tags").toObject();
    QCOMPARE(tags.value("artist").toString() + '|' + tags.value("genre").toString(), QString("Second|Jazz"));
}

void TestCscript::fileThatCannotTakeTagsRefusesAtOnce_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: the file is gone
    QTest::newRow("file gone") << QByteArray();
    QTest::newRow("no WAV any more") << QByteArray("RIFF not really a wave file at all");
    QTest::newRow("chunk running past the end") << QByteArray("RIFF\x24\0\0\0WAVEdata\xff\xff\0\0", 20);
}

// A change that the track's file cannot take is refused when the script makes it, and the
// library keeps the old text.
void TestCscript::fileThatCannotTakeTagsRefusesAtOnce()
{
    QFETCH(QByteArray, contents);
    QCOMPARE(run(addFileScript(writeWav("WavLibrary/Album/Song.wav")) + "track.Artist = 'Kept';").exitCode, 0);
    const QString track = libraryFolder + "/Album/Song.wav";
    QVERIFY(QFile::remove(track));
    if (!contents.isEmpty())
        QVERIFY(fixture::writeFile(track, contents));
    const fixture::ScriptRun result = run(QString::fromLatin1(application)
                                          + numberOf("app.LibrarySource.Playlists.Item(1).Tracks.Item(1).Artist = 'New'"));
    QCOMPARE(result.out, QByteArray::number(accessDeniedNumber) + "\n");
    QCOMPARE(index().value("tracks").toArray().at(0).toObject().value("artist").toString(), QString("Kept"));
}

// The new version of a track is written beside it and renamed over it: a write that fails
// halfway (here: the disk full, as a file size limit makes it) leaves the old track as it was.
// The script used to succeed all the same, and the index claimed the artist the file lacked.
void TestCscript::failedTagWritingKeepsTheTrack()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 441000);
    QCOMPARE(run(addFileScript(wav)).exitCode, 0);
    const QString track = libraryFolder + "/Album/Song.wav";
    const QByteArray before = fixture::readBytes(track);
    const QByteArray indexBefore = fixture::readBytes(libraryFolder + "/.medialibrary.json");
    const QString script = dir->filePath("artist.js");
    QVERIFY(fixture::writeFile(script, (QString::fromLatin1(application)
                                        + "app.LibrarySource.Playlists.Item(1).Tracks.Item(1).Artist = 'Someone';")
                                           .toUtf8()));
    const fixture::ScriptRun result = runHost({"//Nologo", "//E:jscript", script}, before.size() / 2);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("could not be written"), result.err.constData());
    QCOMPARE(fixture::readBytes(track), before);
    QCOMPARE(fixture::readBytes(libraryFolder + "/.medialibrary.json"), indexBefore);
    QCOMPARE(QDir(libraryFolder + "/Album").entryList(QDir::Files | QDir::Hidden), QStringList {"Song.wav"});
    QCOMPARE(
        QDir(libraryFolder).entryList(QDir::Files | QDir::Hidden), (QStringList { ".medialibrary.json", "List.m3u8" }));
}

// A picture given to a track whose file is then added again is not written into the new file,
// which came without one.
void TestCscript::fileAddedAgainKeepsNoOldPicture()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    const QString cover = dir->filePath("cover.png");
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(cover, "PNG"));
    const fixture::ScriptRun result = run(
        addFileScript(wav) + QStringLiteral("track.AddArtworkFromFile(%1);\n"
                                            "var again = list.AddFile(%2);\n"
                                            "while (again.InProgress) WScript.Sleep(20);\n")
                                 .arg(literal(cover), literal(wav)));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(fixture::probeMedia(libraryFolder + "/Album/Song.wav").value("streams").toArray().size(), 1);
}

void TestCscript::artworkMustBeAPicture()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    const fixture::ScriptRun result =
        run(addFileScript(wav) + numberOf(QStringLiteral("track.AddArtworkFromFile(%1)").arg(literal(wav)))
            + numberOf(QStringLiteral("track.AddArtworkFromFile(%1)").arg(literal(dir->filePath("none.jpg")))));
    const QByteArray number = QByteArray::number(invalidArgumentNumber);
    QCOMPARE(result.out, "1 1\n" + number + "\n" + number + "\n");
}

void TestCscript::convertFileRefusesWhatIsNoAudio()
{
    fixture::writeFile(dir->filePath("text.wav"), "RIFF not really a wave file at all");
    const fixture::ScriptRun result = run(
        QString::fromLatin1(application)
        + QStringLiteral("WScript.Echo(app.ConvertFile(%1) === null, app.ConvertFile(%2) === null);")
              .arg(literal(dir->filePath("text.wav")), literal(dir->filePath("missing.wav"))));
    QCOMPARE(result.out, QByteArray("true true\n"));
    QCOMPARE(index().value("tracks").toArray().size(), 0);
}

void TestCscript::sameSourceSameTrack()
{
    // Syncing an album again replaces its tracks rather than adding a second copy of each.
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    QCOMPARE(run(addFileScript(wav, "First")).exitCode, 0);
    writeWav("WavLibrary/Album/Song.wav", 8820);
    QCOMPARE(run(addFileScript(wav, "Second")).exitCode, 0);
    QCOMPARE(index().value("tracks").toArray().size(), 1);
    QCOMPARE(fixture::readBytes(libraryFolder + "/Album/Song.wav"), fixture::readBytes(wav));
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/First.m3u8"), QStringList {"Album/Song.wav"});
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Second.m3u8"), QStringList {"Album/Song.wav"});
}

void TestCscript::usersOwnFileIsKept()
{
    QVERIFY(QDir().mkpath(libraryFolder + "/Album"));
    QVERIFY(fixture::writeFile(libraryFolder + "/Album/Song.wav", "the user's own"));
    QVERIFY(fixture::writeFile(libraryFolder + "/List.m3u8", "the user's own list"));
    QCOMPARE(run(addFileScript(writeWav("WavLibrary/Album/Song.wav"))).exitCode, 0);
    QCOMPARE(fixture::readBytes(libraryFolder + "/Album/Song.wav"), QByteArray("the user's own"));
    QCOMPARE(fixture::readBytes(libraryFolder + "/List.m3u8"), QByteArray("the user's own list"));
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/List (2).m3u8"), QStringList {"Album/Song (2).wav"});
}

void TestCscript::trackNotModifiable()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    QCOMPARE(run(addFileScript(wav)).exitCode, 0);
    QJsonObject library = index();
    QJsonArray tracks = library.value("tracks").toArray();
    QJsonObject track = tracks[0].toObject();
    track.insert("modifiable", false);
    tracks[0] = track;
    library.insert("tracks", tracks);
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));

    const QString first = "app.LibrarySource.Playlists.Item(1).Tracks.Item(1)";
    const fixture::ScriptRun result = run(QString::fromLatin1(application) + numberOf(first + ".Artist = 'x'")
                                          + numberOf(first + ".ExcludeFromShuffle = true")
                                          + numberOf(QStringLiteral("app.CreatePlaylist('L').AddFile(%1)").arg(literal(wav))));
    const QByteArray number = QByteArray::number(notModifiableNumber);
    QCOMPARE(result.out, number + "\n" + number + "\n" + number + "\n");
}

void TestCscript::playlistFiles()
{
    const QString wav = writeWav("WavLibrary/#1 Album/Song.wav");
    const fixture::ScriptRun result =
        run(addFileScript(wav, "a/b\n.c") + "app.CreatePlaylist('Twin'); app.CreatePlaylist('Twin'); app.CreatePlaylist('.hidden');");
    QCOMPARE(result.exitCode, 0);
    // Names become one file name each, none hidden, none ending the playlist's lines.
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}, QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Twin (2).m3u8", "Twin.m3u8", "_.hidden.m3u8", "a_b_.c.m3u8"}));
    QCOMPARE(fixture::readBytes(libraryFolder + "/a_b_.c.m3u8"),
             QByteArray("#EXTM3U\n#PLAYLIST:a/b .c\n#EXTINF:0,Song\n./#1 Album/Song.wav\n"));

    // Deleted playlists take their files along; the others stay.
    QCOMPARE(run(QString::fromLatin1(application) + "app.LibrarySource.Playlists.Item(2).Delete();").exitCode, 0);
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}, QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Twin (2).m3u8", "_.hidden.m3u8", "a_b_.c.m3u8"}));
}

void TestCscript::stateKeptBetweenRuns()
{
    QCOMPARE(run(QString::fromLatin1(application)
                 + "var list = app.CreatePlaylist('Shown');\n"
                   "app.BrowserWindow.SelectedPlaylist = list;\n"
                   "app.CurrentEncoder = app.Encoders.ItemByName('MP3 Encoder');\n")
                 .exitCode,
             0);
    const QJsonObject contents = fixture::libraryContents(libraryFolder);
    QCOMPARE(contents.value("encoder").toString(), QString("MP3 Encoder"));
    QCOMPARE(contents.value("selected").toString(), QString("Shown"));
}

void TestCscript::objectsById()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    const fixture::ScriptRun result = run(
        addFileScript(wav)
        + "function found(s, p, t, d) { var o = app.GetITObjectByID(s, p, t, d); return o === null ? 'null' : 'found'; }\n"
          "var ids = [list.SourceID, list.PlaylistID, list.TrackID, list.TrackDatabaseID];\n"
          "WScript.Echo(ids[2] + ' ' + ids[3]);\n"
          "WScript.Echo(app.GetITObjectByID(ids[0], ids[1], 0, 0).Name);\n"
          "WScript.Echo(found(ids[0] + 1, ids[1], 0, 0) + ' ' + found(ids[0], ids[1] + 1000, 0, 0) + ' ' + found(0, 0, 0, 0));\n");
    QCOMPARE(result.out, QByteArray("1 1\n0 0\nList\nnull null null\n"));
}

void TestCscript::deletedPlaylist()
{
    const fixture::ScriptRun result = run(QString::fromLatin1(application) + "var list = app.CreatePlaylist('Gone'); list.Delete();\n"
                                          + numberOf("list.Name") + numberOf("list.Delete()")
                                          + numberOf("app.BrowserWindow.SelectedPlaylist = list"));
    const QByteArray number = QByteArray::number(deletedNumber);
    QCOMPARE(result.out, number + "\n" + number + "\n" + number + "\n");
}

void TestCscript::twoHostsAtOnce()
{
    // Every host reads, changes and writes the index under the library's lock, so no playlist of
    // one host is lost to the other's writing.
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    const QString script = QString::fromLatin1(application)
        + QStringLiteral("for (var i = 0; i < 25; i++) app.CreatePlaylist(NAME + i);\n"
                         "var status = app.LibrarySource.Playlists.Item(1).AddFile(%1);\n"
                         "while (status.InProgress) WScript.Sleep(10);\n")
              .arg(literal(wav));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    QList<std::shared_ptr<QProcess>> hosts;
    for (const QString name : {"first", "second", "third"}) {
        const QString path = dir->filePath(name + ".js");
        fixture::writeFile(path, QString(script).replace("NAME", literal(name + " ")).toUtf8());
        hosts << std::make_shared<QProcess>();
        hosts.last()->setProcessEnvironment(environment);
        hosts.last()->start(fixture::scriptHostPath(), {"//Nologo", "//E:jscript", path});
    }
    for (const auto &host : hosts) {
        QVERIFY(host->waitForFinished(120000));
        QCOMPARE(host->exitCode(), 0);
    }

    const QJsonArray playlists = index().value("playlists").toArray();
    QCOMPARE(playlists.size(), 75);
    QSet<int> ids;
    for (const QJsonValue &playlist : playlists)
        ids << playlist.toObject().value("playlistId").toInt();
    QCOMPARE(ids.size(), 75);
    QCOMPARE(index().value("tracks").toArray().size(), 1);
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}).size(), 75);
    QVERIFY(!QFile::exists(libraryFolder + "/.medialibrary.lock"));
}

QTEST_GUILESS_MAIN(TestCscript)
#include "tst_cscript.moc"
