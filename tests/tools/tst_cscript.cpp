/*
 * Runs the script host executable as its own process on small JScript programs against a media
 * library in a temporary folder. It checks what the host prints, its exit code, and what it leaves
 * in the library: the JSON index, the .m3u8 playlist files and the track files, whose audio and
 * tags are read back through the fixtures' FFmpeg helpers. init gives each test function a fresh
 * folder, and cleanup removes it with the index bound variable one test sets. Scripts are put
 * together from numberOf, literal and addFileScript, and started through run or, where arguments
 * or resource limits matter, runHost.
 */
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
#include <sys/stat.h>

#include "tests/support/filetree.h"
#include "tests/support/killedwork.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/sanitizedbuild.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"
#include "tests/support/wavfixture.h"
#include "tools/cscript/mediaindex.h"

namespace {

// Error numbers as scripts see them in e.number: each is the hex code beside it read as a signed
// 32-bit int, and the tests compare them as decimal text.
const int typeErrorNumber = -2146827864;     // 800A01A8
const int unreachableNumber = -2147024893;   // 80070003
const int notModifiableNumber = -1610350077; // A0040203
const int cannotCreateNumber = -2146827859;  // 800A01AD
const int invalidArgumentNumber = -2147024809; // 80070057
const int deletedNumber = -2147467259;       // 80004005
const int accessDeniedNumber = -2147024891;  // 80070005
const int indexUnreadableNumber = -2147023504; // 80070570
const int libraryLockedNumber = -2147024863; // 80070021
const int indexTooLargeNumber = -2147024673; // 800700DF

// Far more memory than a run of the host takes, and too little for it to read an index past the
// largest it reads. The address sanitizer's shadow memory would count against it: the sanitizer
// build runs the host without one.
#ifdef SANITIZED_BUILD
const qint64 hostMemoryCeiling = -1;
#else
// 256 MiB, 268435456 bytes, given to runHost as the host's data limit in
// unreadableIndexIsLeftAlone.
const qint64 hostMemoryCeiling = qint64(256) << 20;
#endif

// The error number a statement raises, printed by the script, or "none".
QString numberOf(const QString &statement)
{
    // A statement that completes prints "none"; one that throws prints its number and the script
    // goes on, so several numberOf pieces in one script each add a line. For example numberOf("var
    // x = null; x.Item(1)") prints typeErrorNumber.
    return QStringLiteral("try { %1; WScript.Echo(\"none\"); } catch (e) { WScript.Echo(e.number); }").arg(statement);
}

// First line of most scripts: creates the host's application object under the program id the host
// serves, named app in all script text that follows.
const char *application = "var app = WScript.CreateObject(\"iTunes.Application\");\n";

// Text as a script's string literal; a JSON string is one.
QString literal(const QString &text)
{
    // A one-element JSON array compacts to ["..."]; dropping its first and last character leaves
    // the quoted, escaped string, so a path holding quotes, backslashes or non-ASCII text reaches
    // the script intact.
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Adds the file as a new track of a new playlist and waits for it; prints the track's artist.
QString addFileScript(const QString &path, const QString &playlist = QStringLiteral("List"))
{
    // The script polls InProgress every 20 ms until the add is done, then echoes the status's
    // track count and the playlist's, "1 1" for one new track. It leaves app, list, status and
    // track defined, so a caller can append statements that use them.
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
    // Qt Test calls init before and cleanup after each test function, and for each row of a
    // data-driven one.
    void init();
    void cleanup();

    // Each _data function adds the rows its test of the same name fetches with QFETCH; the test
    // runs once per row.
    void arguments_data();
    void arguments();
    void banner();
    void hostObject_data();
    void hostObject();
    void errorNumbers_data();
    void errorNumbers();
    void unreadableIndexIsLeftAlone_data();
    void unreadableIndexIsLeftAlone();
    void indexIsNeverWrittenPastTheBound_data();
    void indexIsNeverWrittenPastTheBound();
    void byteOrderMarkIndexIsRead();
    void unknownMembersSurviveARun();
    void lowCountersGiveNewIds_data();
    void lowCountersGiveNewIds();
    void idsPastTheRangeAreSetAside();
    void settingsNameTheLibrary();
    void addFile();
    void addFileRefusesWhatIsNoAudio_data();
    void addFileRefusesWhatIsNoAudio();
    void wavLengthAsFFmpegReadsIt_data();
    void wavLengthAsFFmpegReadsIt();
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
    void indexOfAnySizeReadWhole_data();
    void indexOfAnySizeReadWhole();
    void objectsById();
    void deletedPlaylist();
    void twoHostsAtOnce();
    void indexEntriesThatLeadOutside_data();
    void indexEntriesThatLeadOutside();
    void killedHostLeavesNoPartialFile();
    void leftoverLockDoesNotHoldTheHost_data();
    void leftoverLockDoesNotHoldTheHost();
    void killedHostLetsGoOfTheLibrary();
    void failedWriteLeavesNoGhost();
    void longNamesFitTheFileSystem_data();
    void longNamesFitTheFileSystem();
    void coverPictureOfAnySize_data();
    void coverPictureOfAnySize();
    void twoSourcesNeverShareATrack();
    void generalMidiSongsHaveAFolderOfTheirOwn_data();
    void generalMidiSongsHaveAFolderOfTheirOwn();

private:
    // Runs script text through the fixtures' script runner on the current libraryFolder.
    fixture::ScriptRun run(const QString &script) { return fixture::runScript(script, libraryFolder); }
    // A negative limit means none: the host then runs under the limits of the test process.
    fixture::ScriptRun runHost(const QStringList &arguments, qint64 fileSizeLimit = -1, qint64 memoryCeiling = -1);
    QString writeWav(const QString &relativePath, int frames = 4410);
    QJsonObject index() const;

    // Held by pointer so init can make a new folder for each test and cleanup delete it before the
    // next one.
    std::unique_ptr<QTemporaryDir> dir;
    // indexIsNeverWrittenPastTheBound points this at a second folder partway; later run, runHost
    // and index calls follow it.
    QString libraryFolder;
};

void TestCscript::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The library is the "library" subfolder, empty at the start of every test.
    libraryFolder = dir->filePath("library");
    QVERIFY(QDir().mkpath(libraryFolder));
}

void TestCscript::cleanup()
{
    // indexIsNeverWrittenPastTheBound sets this with qputenv; left set, it would reach the hosts
    // of later tests, which start with the system environment.
    qunsetenv("TUNELARK_MEDIA_INDEX_BOUND");
    dir.reset();
}

// With a file size limit, every write past it fails in the host as it would on a full disk; with a
// memory ceiling, every allocation that would take the host's data past it fails.
fixture::ScriptRun TestCscript::runHost(const QStringList &arguments, qint64 fileSizeLimit, qint64 memoryCeiling)
{
    // Returned as default-constructed when the host does not finish within 60 seconds.
    fixture::ScriptRun result;
    QProcess process;
    if (fileSizeLimit >= 0 || memoryCeiling >= 0) {
        // The modifier runs in the child after fork and before exec, so the limits bind the host
        // and never the test process.
        process.setChildProcessModifier([fileSizeLimit, memoryCeiling] {
            if (fileSizeLimit >= 0) {
                // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing
                // the host; an ignored signal stays ignored across exec.
                std::signal(SIGXFSZ, SIG_IGN);
                // Soft and hard limit alike, so the host cannot raise it again.
                const rlimit limit { rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (memoryCeiling >= 0) {
                const rlimit ceiling { rlim_t(memoryCeiling), rlim_t(memoryCeiling) };
                // With the data limit set, an allocation that would take the host's data past the
                // ceiling fails instead of being granted.
                setrlimit(RLIMIT_DATA, &ceiling);
            }
        });
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the host at this test's library folder rather than the one its settings name.
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    process.setProcessEnvironment(environment);
    process.start(fixture::scriptHostPath(), arguments);
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    // Both channels are read after the host has ended; QProcess buffers them meanwhile.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString TestCscript::writeWav(const QString &relativePath, int frames)
{
    // Relative to the temporary folder, outside the library, as a song's source file.
    const QString path = dir->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVector<qint16> samples;
    // Two 16-bit samples a frame: on the left a ramp from 0 to 299, on the right a square wave of
    // ±3800 flipping every 11 frames. At 44100 Hz the default 4410 frames last 0.1 s.
    for (int i = 0; i < frames; ++i)
        samples << qint16(i % 300) << qint16(i % 22 < 11 ? 3800 : -3800);
    fixture::writeFile(path, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples)));
    return path;
}

QJsonObject TestCscript::index() const
{
    // Read straight from disk; a missing or unparsable index gives an empty object, so counts
    // taken from it come out 0.
    return QJsonDocument::fromJson(fixture::readBytes(libraryFolder + "/.medialibrary.json")).object();
}

void TestCscript::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");
    // In each row the host exits with 1, writes nothing on standard output and names the error on
    // standard error.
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
    // Without //Nologo the host first prints its banner.
    QVERIFY(runHost({script}).out.startsWith("Tunelark script host "));
    // With //Nologo the only output is the script's own echo.
    QCOMPARE(runHost({"//Nologo", "//E:jscript", script}).out, QByteArray("said\n"));
}

void TestCscript::hostObject_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    // Echo joins its arguments with single blanks and ends the line.
    QTest::newRow("echo joins with blanks") << "WScript.Echo('a', 2, true);" << QByteArray("a 2 true\n") << 0;
    QTest::newRow("echo of nothing") << "WScript.Echo();" << QByteArray("\n") << 0;
    QTest::newRow("non-ASCII echoed as UTF-8") << "WScript.Echo('\\u00e9\\u65e5');" << QByteArray("\xC3\xA9\xE6\x97\xA5\n") << 0;
    QTest::newRow("end of script") << "var a = 1;" << QByteArray() << 0;
    QTest::newRow("quit code") << "WScript.Quit(7);" << QByteArray() << 7;
    QTest::newRow("quit without code") << "WScript.Quit();" << QByteArray() << 0;
    QTest::newRow("quit ends the script") << "WScript.Echo('a'); WScript.Quit(3); WScript.Echo('b');" << QByteArray("a\n") << 3;
    // Quit is not a catchable error: neither the catch block nor the echo after it runs.
    QTest::newRow("quit inside try") << "try { WScript.Quit(4); } catch (e) { WScript.Echo('caught'); } WScript.Echo('b');"
                                     << QByteArray() << 4;
    // Function declarations are hoisted, so twice exists before the line that defines it; Quit(0)
    // keeps the exit code 0.
    QTest::newRow("functions after the quit") << "WScript.Echo(twice(2)); WScript.Quit(0); function twice(n) { return 2 * n; }"
                                              << QByteArray("4\n") << 0;
    // A negative sleep returns at once instead of failing.
    QTest::newRow("sleep") << "WScript.Sleep(30); WScript.Sleep(-5); WScript.Echo('up');" << QByteArray("up\n") << 0;
    // An uncaught error ends the script with exit code 1, after whatever it printed before.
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
    // An empty library column leaves the library as init made it.
    QTest::newRow("call on a missing object") << "" << "var x = null; x.Item(1)" << QString::number(typeErrorNumber);
    QTest::newRow("missing member") << "" << "WScript.CreateObject('iTunes.Application').Nothing()"
                                    << QString::number(typeErrorNumber);
    QTest::newRow("other program") << "" << "WScript.CreateObject('Other.Application')" << QString::number(cannotCreateNumber);
    // The program id is matched without regard to case, so this creates the object and prints
    // none.
    QTest::newRow("program id in other case") << "" << "WScript.CreateObject('itunes.application')" << "none";
    QTest::newRow("library folder missing") << "missing" << "WScript.CreateObject('iTunes.Application')"
                                            << QString::number(unreachableNumber);
    QTest::newRow("library marked unavailable") << "unavailable" << "WScript.CreateObject('iTunes.Application')"
                                                << QString::number(unreachableNumber);
    // It used to read as a library that cannot be written, which the scripts know of no more than
    // of any other error.
    QTest::newRow("lock a folder with a file")
        << "locked"
        << "WScript.CreateObject('iTunes.Application').CreatePlaylist('New')" << QString::number(libraryLockedNumber);
    // A new library has no playlists, so index 1 is out of range.
    QTest::newRow("no such playlist index") << "" << "WScript.CreateObject('iTunes.Application').LibrarySource.Playlists.Item(1)"
                                            << QString::number(invalidArgumentNumber);
    QTest::newRow("encoder that is none") << "" << "WScript.CreateObject('iTunes.Application').CurrentEncoder = 5"
                                          << QString::number(invalidArgumentNumber);
    QTest::newRow("unknown encoder") << "" << "WScript.CreateObject('iTunes.Application').Encoders.ItemByName('Other').Name"
                                     << QString::number(typeErrorNumber);
    // A number the script sets on its own error reaches the catch unchanged.
    QTest::newRow("own errors keep their number") << "" << "var e = new Error('x'); e.number = 258; throw e" << "258";
}

void TestCscript::errorNumbers()
{
    QFETCH(QString, library);
    QFETCH(QString, statement);
    QFETCH(QString, number);
    // missing removes the library folder, unavailable writes an index marked not available, locked
    // puts a folder holding a file where the lock file goes.
    if (library == "missing")
        QVERIFY(QDir(libraryFolder).removeRecursively());
    else if (library == "unavailable")
        QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", R"({"available": false})"));
    else if (library == "locked")
        QVERIFY(fixture::writeLeftover(libraryFolder + "/.medialibrary.lock", "folder with a file"));
    const fixture::ScriptRun result = run(numberOf(statement));
    // Trimmed to drop the echo's newline; the exit code is 0 because numberOf catches the error.
    QCOMPARE(result.out.trimmed(), number.toUtf8());
    QCOMPARE(result.exitCode, 0);
    if (library == "locked") {
        // The host leaves the folder and its content alone and gives the reason on standard error.
        QVERIFY2(result.err.contains(".medialibrary.lock is a folder with files in it"), result.err.constData());
        QVERIFY(QFile::exists(libraryFolder + "/.medialibrary.lock/kept"));
    }
}

void TestCscript::unreadableIndexIsLeftAlone_data()
{
    // The index's text, or what lies in its place: "fifo", "sparse" (a file of `bytes` that holds
    // no disk), or a link: "link to a fifo", "link to /dev/zero", "link outside" (to a whole index
    // outside the library folder).
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<qint64>("bytes");
    // JSON that stops partway through the first playlist object.
    QTest::newRow("cut short") << QByteArray("{\"playlists\": [ {\"name\": \"Mine\"") << qint64(0);
    // 200 KB that used to end the host at every run.
    QTest::newRow("100,000 arrays under an unknown key") << fixture::nestedIndex(100000) << qint64(0);
    // Its opening used to wait for a writer for ever.
    QTest::newRow("a FIFO") << QByteArray("fifo") << qint64(0);
    QTest::newRow("a link to a FIFO") << QByteArray("link to a fifo") << qint64(0);
    // The host used to read them whole, and to end when it could not have that much memory.
    QTest::newRow("a sparse index a byte past the bound") << QByteArray("sparse") << MediaIndex::maxBytes + 1;
    // 64 GiB, 68719476736 bytes, nearly all of it a hole in the file.
    QTest::newRow("a sparse index of 64 GiB") << QByteArray("sparse") << (qint64(64) << 30);
    // They used to make the library count as not reachable, and the index went unnamed.
    QTest::newRow("a link to /dev/zero") << QByteArray("link to /dev/zero") << qint64(0);
    QTest::newRow("a link to an index outside the library") << QByteArray("link outside") << qint64(0);
    // As to a drive not there now: it was taken for no index, and replaced by one of this run alone.
    QTest::newRow("a link that leads nowhere") << QByteArray("link nowhere") << qint64(0);
}

void TestCscript::unreadableIndexIsLeftAlone()
{
    QFETCH(QByteArray, damaged);
    QFETCH(qint64, bytes);
    // The index sits at the library's top level; elsewhere.json lies in the temporary folder,
    // outside the library.
    const QString indexPath = libraryFolder + "/.medialibrary.json";
    const QString outside = dir->filePath("elsewhere.json");
    const QByteArray outsideIndex = R"({"playlists": [{"playlistId": 100, "name": "Mine", "tracks": []}]})";
    // True for both "fifo" and "link to a fifo".
    const bool fifo = damaged.endsWith("fifo");
    if (damaged == "fifo") {
        // The index itself is a pipe with no writer, so a plain blocking open of it for reading
        // waits without end.
        QCOMPARE(::mkfifo(QFile::encodeName(indexPath).constData(), 0600), 0);
    } else if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(libraryFolder + "/pipe").constData(), 0600), 0);
        // The pipe has a name of its own, and the index is a symbolic link to it.
        QVERIFY(QFile::link(libraryFolder + "/pipe", indexPath));
    } else if (damaged == "sparse") {
        QFile index(indexPath);
        QVERIFY(index.open(QIODevice::WriteOnly));
        // Growing a new empty file with resize leaves a hole that reads as zeros, so the file
        // reaches its size without filling the disk.
        QVERIFY(index.resize(bytes));
    } else if (damaged == "link to /dev/zero") {
        QVERIFY(QFile::link("/dev/zero", indexPath));
    } else if (damaged == "link outside") {
        QVERIFY(fixture::writeFile(outside, outsideIndex));
        QVERIFY(QFile::link(outside, indexPath));
    } else if (damaged == "link nowhere") {
        // The target is not written in this row, so the link dangles.
        QVERIFY(QFile::link(outside, indexPath));
    } else {
        QVERIFY(fixture::writeFile(indexPath, damaged));
    }
    const QString script = dir->filePath("unreadable.js");
    QVERIFY(
        fixture::writeFile(script, numberOf(QString::fromLatin1(application) + "app.CreatePlaylist('New')").toUtf8()));
    // The host ends at once, and within far less memory than an index past the bound would take.
    const fixture::ScriptRun result = runHost({ "//Nologo", "//E:jscript", script }, -1, hostMemoryCeiling);
    // The data limit leaves too little memory to read a sparse index whole. The script gets
    // indexUnreadableNumber from CreatePlaylist and catches it, and the host exits 0.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.trimmed(), QByteArray::number(indexUnreadableNumber));
    // What lay in the index's place is still there and of the same kind: a pipe or a link to one,
    // a sparse file of the same size, or the same link with the same target.
    if (fifo) {
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(indexPath).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(QFileInfo(indexPath).isSymLink(), damaged != "fifo");
    } else if (damaged == "sparse") {
        QVERIFY(!QFileInfo(indexPath).isSymLink());
        QCOMPARE(QFileInfo(indexPath).size(), bytes);
    } else if (damaged == "link to /dev/zero") {
        QCOMPARE(QFileInfo(indexPath).symLinkTarget(), QString("/dev/zero"));
    } else if (damaged.startsWith("link")) {
        QCOMPARE(QFileInfo(indexPath).symLinkTarget(), outside);
        // The run must not have created the dangling link's target.
        QCOMPARE(QFileInfo::exists(outside), damaged == "link outside");
        if (damaged == "link outside")
            QCOMPARE(fixture::readBytes(outside), outsideIndex);
    } else {
        QCOMPARE(fixture::readBytes(indexPath), damaged);
    }
    // No playlist file was written either.
    QCOMPARE(QDir(libraryFolder).entryList({ "*.m3u8" }), QStringList());
}

void TestCscript::indexIsNeverWrittenPastTheBound_data()
{
    QTest::addColumn<QString>("track"); // after the new playlist: "none", "added" to it or "encoded"
    QTest::addColumn<qint64>("slack"); // the bound less the bytes of the index the run would write
    // The host wrote an index of any size, which every later run then refused to read.
    QTest::newRow("a playlist, a byte past the bound") << "none" << qint64(-1);
    // The playlist alone fits: the track's change fails, and the playlist goes with it.
    QTest::newRow("a playlist and a track, a byte past the bound") << "added" << qint64(-1);
    // Refused in the background, the track was told as one that is not there.
    QTest::newRow("a playlist and an encoded track, a byte past the bound") << "encoded" << qint64(-1);
    // With slack 0 the bound is exactly the size the run's index reaches, and that index must
    // still be written.
    QTest::newRow("a playlist, up to the bound") << "none" << qint64(0);
    QTest::newRow("a playlist and a track, up to the bound") << "added" << qint64(0);
    QTest::newRow("a playlist and an encoded track, up to the bound") << "encoded" << qint64(0);
}

void TestCscript::indexIsNeverWrittenPastTheBound()
{
    QFETCH(QString, track);
    QFETCH(qint64, slack);
    // Padded with a member of another program's, which the host keeps as it came.
    const QByteArray index = "{\"note\": \"" + QByteArray(4000, 'x') +
        "\", \"playlists\": [{\"playlistId\": 100, \"name\": \"Mine\", \"tracks\": []}]}\n";
    // The same source file serves both runs, so both indexes grow by the same entries.
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    QString change = "var list = app.CreatePlaylist('New');";
    if (track == "added")
        change += "var status = list.AddFile(" + literal(wav) + ");";
    else if (track == "encoded")
        change += "app.CurrentEncoder = app.Encoders.ItemByName('MP3 Encoder'); var status = app.ConvertFile(" +
            literal(wav) + ");";
    // Reading the new track's Name makes the script use the track once the add or encode has
    // ended.
    if (track != "none")
        change += "while (status.InProgress) WScript.Sleep(20); status.Tracks.Item(1).Name;";
    // The same script runs twice: once without a bound to learn the size written, then in a fresh
    // folder under the bound.
    const QString script = numberOf(QString::fromLatin1(application) + change);
    // What the run writes where no bound stands in its way.
    const QString twin = libraryFolder;
    // The first library is the unbounded twin; the index its run writes sets the measure.
    QVERIFY(fixture::writeFile(twin + "/.medialibrary.json", index));
    QCOMPARE(run(script).out.trimmed(), QByteArray("none"));
    const qint64 written = QFileInfo(twin + "/.medialibrary.json").size();
    // The run added a playlist and perhaps a track, so its index is larger than the one it started
    // from.
    QVERIFY(written > index.size());
    // From here run and index use the bounded library, which starts from the same index.
    libraryFolder = dir->filePath("bounded");
    QVERIFY(QDir().mkpath(libraryFolder));
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", index));

    // If the unbounded run wrote 4300 bytes, slack -1 bounds the index at 4299 and slack 0 at
    // 4300.
    const qint64 bound = written + slack;
    // Read by the host from its environment; cleanup unsets it.
    qputenv("TUNELARK_MEDIA_INDEX_BOUND", QByteArray::number(bound));
    const QStringList before = fixture::filesBelow(libraryFolder);
    // A refused write ends the run with exit code 1 even though numberOf caught the error inside
    // the script.
    const fixture::ScriptRun result = run(script);
    // A script that goes on after the error has still changed nothing: it does not end as a success.
    QCOMPARE(result.exitCode, slack >= 0 ? 0 : 1);
    const QString count = QString::fromLatin1(application) + "WScript.Echo(app.LibrarySource.Playlists.Count);";
    if (slack >= 0) {
        QCOMPARE(result.out.trimmed(), QByteArray("none"));
        QCOMPARE(QFileInfo(libraryFolder + "/.medialibrary.json").size(), bound);
        // The same names in both folders: the bounded run made exactly the files the unbounded one
        // did.
        QCOMPARE(fixture::filesBelow(libraryFolder), fixture::filesBelow(twin));
        // The next run reads what this one wrote.
        QCOMPARE(run(count).out, QByteArray("2\n"));
        return;
    }
    // The script sees indexTooLargeNumber; standard error names the index's path and the bound in
    // bytes.
    QCOMPARE(result.out.trimmed(), QByteArray::number(indexTooLargeNumber));
    QVERIFY2(result.err.contains(qPrintable(libraryFolder + "/.medialibrary.json")), result.err.constData());
    QVERIFY2(result.err.contains(QByteArray::number(bound) + " bytes"), result.err.constData());
    // Nothing new under the library, the index byte for byte as before, and the next run still
    // counts only Mine.
    QCOMPARE(fixture::filesBelow(libraryFolder), before);
    QCOMPARE(fixture::readBytes(libraryFolder + "/.medialibrary.json"), index);
    QCOMPARE(run(count).out, QByteArray("1\n"));
}

// An index that began with a byte-order mark made the library count as not reachable.
void TestCscript::byteOrderMarkIndexIsRead()
{
    // The three bytes before the brace are a UTF-8 byte-order mark.
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json",
        "\xEF\xBB\xBF{\"nextId\": 101, \"playlists\": [{\"playlistId\": 100, \"name\": \"Mine\", \"tracks\": []}]}"));
    const fixture::ScriptRun result = run(QString::fromLatin1(application) +
        "app.CreatePlaylist('New');\n"
        "WScript.Echo(app.LibrarySource.Playlists.Item(1).Name + ' ' + app.LibrarySource.Playlists.Count);\n");
    QCOMPARE(result.exitCode, 0);
    // Mine, read from the index, is the first playlist; New is the second.
    QCOMPARE(result.out, QByteArray("Mine 2\n"));
    // The index was written back holding both.
    QCOMPARE(index().value("playlists").toArray().size(), 2);
}

// The members of the index that the host knows nothing of were dropped at its first change.
void TestCscript::unknownMembersSurviveARun()
{
    // An object and a member the host does not know, beside an empty tracks array.
    const QJsonObject later { { "columns", QJsonArray { "name", "artist" } }, { "sort", -1 } };
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json",
        QJsonDocument(QJsonObject { { "laterVersion", later }, { "note", "kept" }, { "tracks", QJsonArray() } })
            .toJson()));
    QCOMPARE(run(QString::fromLatin1(application) + "app.CreatePlaylist('New');\n").exitCode, 0);
    const QJsonObject written = index();
    QCOMPARE(written.value("playlists").toArray().size(), 1);
    // The unknown members come back equal after the host rewrote the index.
    QCOMPARE(written.value("laterVersion").toObject(), later);
    QCOMPARE(written.value("note").toString(), QString("kept"));
}

void TestCscript::lowCountersGiveNewIds_data()
{
    QTest::addColumn<QString>("counters");
    // Each row lowers a counter to an ID in use, or removes both counters, in the index the first
    // add wrote.
    QTest::newRow("ID counter at the first playlist's ID") << "nextId";
    QTest::newRow("database ID counter at the first track's") << "nextDatabaseId";
    QTest::newRow("counters missing") << "missing";
}

// The host handed out IDs already taken; at the next reading one of the two entries was set aside,
// and a playlist was lost or played another song.
void TestCscript::lowCountersGiveNewIds()
{
    QFETCH(QString, counters);
    // Adds a WAV to a new playlist and sets the track's artist to that playlist's name, so each
    // track names its playlist; returns the host's exit code.
    const auto addAs = [this](const QString &relativePath, const QString &playlist) {
        return run(addFileScript(writeWav(relativePath), playlist) + "track.Artist = " + literal(playlist) + ";\n")
            .exitCode;
    };
    QCOMPARE(addAs("WavLibrary/A/One.wav", "First"), 0);
    QJsonObject library = index();
    if (counters == "nextId") {
        // nextId now equals the playlistId of First, already taken.
        library.insert("nextId", library.value("playlists").toArray().at(0).toObject().value("playlistId"));
    } else if (counters == "nextDatabaseId") {
        // nextDatabaseId now equals the databaseId of First's track.
        library.insert("nextDatabaseId", library.value("tracks").toArray().at(0).toObject().value("databaseId"));
    } else {
        library.remove("nextId");
        library.remove("nextDatabaseId");
    }
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));
    QCOMPARE(addAs("WavLibrary/B/Two.wav", "Second"), 0);

    // Tracks and playlists draw their IDs from one counter.
    QSet<int> ids;
    QSet<int> databaseIds;
    const QJsonObject written = index();
    for (const QJsonValue &track : written.value("tracks").toArray()) {
        ids.insert(track["trackId"].toInt());
        databaseIds.insert(track["databaseId"].toInt());
    }
    for (const QJsonValue &playlist : written.value("playlists").toArray())
        ids.insert(playlist["playlistId"].toInt());
    // 2 tracks and 2 playlists: 4 IDs, all different.
    QCOMPARE(ids.size(), 4);
    // Database IDs come from a counter of their own: one for each track.
    QCOMPARE(databaseIds.size(), 2);
    // The next run finds each playlist with its own song.
    const QJsonArray playlists = fixture::libraryContents(libraryFolder).value("playlists").toArray();
    QCOMPARE(playlists.size(), 2);
    for (const QJsonValue &playlist : playlists) {
        const QJsonArray tracks = playlist["tracks"].toArray();
        QCOMPARE(tracks.size(), 1);
        // Each playlist still holds its own track, the one whose artist is its name.
        QCOMPARE(tracks[0]["artist"].toString(), playlist["name"].toString());
    }
}

// With an ID at the largest int the counter had nowhere to go but past it.
// Entries of another program's at the largest int left no ID to hand out: every later track and
// playlist was refused.
void TestCscript::idsPastTheRangeAreSetAside()
{
    // 2147483647 is the largest 32-bit int; the other program's entries use it and the value one
    // below.
    const QByteArray track = R"({"trackId": 2147483647, "databaseId": 2147483647, "file": "A/a.wav"})";
    const QByteArray playlist = R"({"playlistId": 2147483646, "name": "Theirs", "tracks": [2147483647]})";
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json",
        R"({"nextId": 2147483647, "nextDatabaseId": 2147483647, "tracks": [)" + track + "], \"playlists\": [" +
            playlist + "]}"));
    const fixture::ScriptRun first = run(addFileScript(writeWav("WavLibrary/A/One.wav"), "Ours"));
    QCOMPARE(first.exitCode, 0);
    // "1 1": the track and the playlist were made although the counters stand at the largest int.
    QCOMPARE(first.out, QByteArray("1 1\n"));
    const QByteArray written = fixture::readBytes(libraryFolder + "/.medialibrary.json");
    // The other program's entries are written back byte for byte.
    QVERIFY(written.contains(track));
    QVERIFY(written.contains(playlist));
    // The next run takes the first one's entries as its own and gives new ones other IDs.
    QCOMPARE(run(addFileScript(writeWav("WavLibrary/B/Two.wav"), "Ours")).exitCode, 0);
    QSet<int> ids;
    QSet<int> databaseIds;
    const QJsonObject library = index();
    for (const QJsonValue &entry : library.value("tracks").toArray()) {
        ids.insert(entry["trackId"].toInt());
        databaseIds.insert(entry["databaseId"].toInt());
    }
    for (const QJsonValue &entry : library.value("playlists").toArray())
        ids.insert(entry["playlistId"].toInt());
    // 3 tracks and 3 playlists with 6 different IDs, and 3 different database IDs.
    QCOMPARE(ids.size(), 6);
    QCOMPARE(databaseIds.size(), 3);
}

void TestCscript::settingsNameTheLibrary()
{
    // Without the override the library is the folder of Tunelark's settings.
    const QString config = dir->filePath("config");
    QVERIFY(QDir().mkpath(config + "/Keyharbor"));
    // A settings file under the XDG_CONFIG_HOME given below, whose folder section names the
    // library.
    QVERIFY(fixture::writeFile(config + "/Keyharbor/Tunelark.conf", "[folder]\nitunes=" + QFile::encodeName(libraryFolder) + "\n"));
    const QString script = dir->filePath("make.js");
    fixture::writeFile(script, (QString::fromLatin1(application) + "app.CreatePlaylist('From settings');").toUtf8());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without the override variable the host has to find the library through the settings file.
    environment.remove("TUNELARK_MEDIA_LIBRARY");
    environment.insert("XDG_CONFIG_HOME", config);
    process.setProcessEnvironment(environment);
    process.start(fixture::scriptHostPath(), {"//Nologo", "//E:jscript", script});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // A playlist file in the named folder shows the host used it.
    QVERIFY(QFile::exists(libraryFolder + "/From settings.m3u8"));
}

void TestCscript::addFile()
{
    // 44100 frames: a song of one second.
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 44100);
    const fixture::ScriptRun result = run(addFileScript(wav) + "track.Artist = 'Someone'; WScript.Echo(track.Artist);");
    QCOMPARE(result.out, QByteArray("1 1\nSomeone\n"));
    QCOMPARE(result.exitCode, 0);
    // The track is a copy of the file in a folder named after the song's folder.
    const QString track = libraryFolder + "/Album/Song.wav";
    // The track's decoded audio equals the source's.
    QCOMPARE(fixture::decodeStereo(track), fixture::decodeStereo(wav));
    QCOMPARE(fixture::probeMedia(track).value("format").toObject().value("tags").toObject().value("artist").toString(),
             QString("Someone"));
    // EXTINF gives whole seconds and "artist - title"; the entry is relative to the library
    // folder.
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
    // The folder row adds this directory, which ends in no .wav.
    QVERIFY(QDir().mkpath(dir->filePath("WavLibrary")));
    // Starts with RIFF but holds no WAVE structure.
    fixture::writeFile(dir->filePath("text.wav"), "RIFF not really a wave file at all");
    const fixture::ScriptRun result =
        run(QString::fromLatin1(application)
            + QStringLiteral("var status = app.CreatePlaylist('L').AddFile(%1); WScript.Echo(status === null);\n")
                  .arg(literal(dir->filePath(file)))
            + numberOf("status.InProgress"));
    // AddFile gives null, and reading InProgress on null raises typeErrorNumber.
    QCOMPARE(result.out, "true\n" + QByteArray::number(typeErrorNumber) + "\n");
}

void TestCscript::wavLengthAsFFmpegReadsIt_data()
{
    QTest::addColumn<QByteArray>("file");
    // Bytes of 0x11, frames × blockAlign of them.
    const auto samples = [](const fixture::WavFormat &format, int frames) {
        return QByteArray(frames * format.blockAlign(), '\x11');
    };
    const fixture::WavFormat stereo(2);
    const auto plain = [&](const fixture::WavFormat &format, int frames) {
        return fixture::wavFile(format, samples(format, frames));
    };
    // The host reads these headers itself.
    QTest::newRow("a second of stereo") << plain(stereo, 44100);
    // 4411 / 44100 = 0.10002267... s is no whole number of microseconds, so the host's rounding
    // must match FFmpeg's; the row above is exactly 1 s.
    QTest::newRow("frames short of a microsecond") << plain(stereo, 4411);
    // 12345 one-byte frames at 22050 Hz.
    QTest::newRow("mono, 8 bits, 22050 Hz") << plain(fixture::WavFormat(1, 22050, 8), 12345);
    QTest::newRow("24 bits, 48000 Hz") << plain(fixture::WavFormat(2, 48000, 24), 48007);
    QTest::newRow("32 bits, 96000 Hz") << plain(fixture::WavFormat(2, 96000, 32), 9601);
    QTest::newRow("six channels") << plain(fixture::WavFormat(6, 44100, 16), 1000);
    // A 2-byte extension on the fmt chunk, a LIST chunk before the data and an id3 chunk after it.
    QTest::newRow("long fmt chunk, chunks around the samples")
        << fixture::wavFile({ fixture::wavFormatChunk(stereo, 2), fixture::wavChunk("LIST", "INFOjunk"),
               fixture::wavChunk("data", samples(stereo, 3000)), fixture::wavChunk("id3 ", "tag") });
    // FFmpeg reads these.
    QTest::newRow("samples cut short") << plain(stereo, 5000).left(44 + 4 * 2000);
    // The data chunk comes before the fmt chunk.
    QTest::newRow("data before fmt") << fixture::wavFile(
        { fixture::wavChunk("data", samples(stereo, 3000)), fixture::wavFormatChunk(stereo) });
    fixture::WavFormat floating(2, 44100, 32);
    // Format tag 3 instead of PCM's 1: 32-bit floating-point samples.
    floating.formatTag = 3;
    QTest::newRow("floating point") << plain(floating, 7000);
}

// A plain PCM WAV file is added without FFmpeg: its length in the library is the one FFmpeg reads.
void TestCscript::wavLengthAsFFmpegReadsIt()
{
    QFETCH(QByteArray, file);
    const QString wav = dir->filePath("WavLibrary/Album/Song.wav");
    QVERIFY(QDir().mkpath(QFileInfo(wav).path()));
    QVERIFY(fixture::writeFile(wav, file));
    const fixture::ScriptRun result = run(addFileScript(wav));
    QCOMPARE(result.out, QByteArray("1 1\n"));
    const QJsonArray tracks = index().value("tracks").toArray();
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(tracks[0].toObject().value("file").toString(), QString("Album/Song.wav"));
    // FFmpeg's probe gives the duration as a decimal string of seconds; the index must hold the
    // same number, compared exactly.
    const double seconds = fixture::probeMedia(wav).value("format").toObject().value("duration").toString().toDouble();
    // To the microsecond FFmpeg counts in.
    QCOMPARE(tracks[0].toObject().value("seconds").toDouble(), seconds);
}

void TestCscript::tagsInTheFile_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("pictureFormat");
    // With no encoder AddFile copies the WAV into a playlist; otherwise ConvertFile encodes it
    // with the named encoder.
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
    // A 16×16 red picture saved in the row's format.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(cover, pictureFormat.toLatin1().constData()));
    // Accented letters, CJK, a double quote and a backslash, to try escaping in both the script
    // and the tags.
    const QString text = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \"q\" \\");
    // AddFile puts the track into list; ConvertFile only adds it to the library.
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
    // The title comes from the source file's name.
    QCOMPARE(tags.value("title").toString(), QString("Song"));
    QCOMPARE(tags.value("artist").toString(), text);
    QCOMPARE(tags.value("genre").toString(), "Genre " + text);
    QCOMPARE(tags.value("album").toString(), "Album " + text);
    const QJsonArray streams = probe.value("streams").toArray();
    // The audio stream and the cover as an attached picture.
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams[0].toObject().value("codec_name").toString(), codec);
    QCOMPARE(streams[1].toObject().value("disposition").toObject().value("attached_pic").toInt(), 1);
    QCOMPARE(streams[1].toObject().value("width").toInt(), 16);
    // Encoded at the source's rate, whole: a second of audio stays a second.
    QCOMPARE(streams[0].toObject().value("sample_rate").toString(), QString("44100"));
    // decodeStereo's size halved must lie within 2048 of 44100.
    QVERIFY(qAbs(fixture::decodeStereo(path).size() / 2 - 44100) < 2048);
}

void TestCscript::tagsReachTheFileWhenTheScriptEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    // Three ways a script can end: running off its end, Quit with a code, an error not caught.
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
    // Artist is set twice and Genre once before the script ends.
    const fixture::ScriptRun result =
        run(addFileScript(wav) + "track.Artist = 'First'; track.Genre = 'Jazz'; track.Artist = 'Second';\n" + ending);
    QCOMPARE(result.exitCode, exitCode);
    const QJsonObject tags =
        fixture::probeMedia(libraryFolder + "/Album/Song.wav").value("format").toObject().value("tags").toObject();
    // The last Artist and the Genre both reach the file.
    QCOMPARE(tags.value("artist").toString() + '|' + tags.value("genre").toString(), QString("Second|Jazz"));
}

void TestCscript::fileThatCannotTakeTagsRefusesAtOnce_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: the file is gone
    QTest::newRow("file gone") << QByteArray();
    QTest::newRow("no WAV any more") << QByteArray("RIFF not really a wave file at all");
    // 20 bytes whose data chunk claims 65535 bytes that are not there.
    QTest::newRow("chunk running past the end") << QByteArray("RIFF\x24\0\0\0WAVEdata\xff\xff\0\0", 20);
}

// A change that the track's file cannot take is refused when the script makes it, and the
// library keeps the old text.
void TestCscript::fileThatCannotTakeTagsRefusesAtOnce()
{
    QFETCH(QByteArray, contents);
    // A first run adds the track with artist Kept.
    QCOMPARE(run(addFileScript(writeWav("WavLibrary/Album/Song.wav")) + "track.Artist = 'Kept';").exitCode, 0);
    const QString track = libraryFolder + "/Album/Song.wav";
    // The track's file is taken away, and in two rows replaced by the row's bytes.
    QVERIFY(QFile::remove(track));
    if (!contents.isEmpty())
        QVERIFY(fixture::writeFile(track, contents));
    const fixture::ScriptRun result = run(QString::fromLatin1(application)
                                          + numberOf("app.LibrarySource.Playlists.Item(1).Tracks.Item(1).Artist = 'New'"));
    // Setting Artist is refused at once with accessDeniedNumber.
    QCOMPARE(result.out, QByteArray::number(accessDeniedNumber) + "\n");
    // The index still says Kept.
    QCOMPARE(index().value("tracks").toArray().at(0).toObject().value("artist").toString(), QString("Kept"));
}

// The new version of a track is written beside it and renamed over it: a write that fails
// halfway (here: the disk full, as a file size limit makes it) leaves the old track as it was.
// The script used to succeed all the same, and the index claimed the artist the file lacked.
void TestCscript::failedTagWritingKeepsTheTrack()
{
    // 441000 frames: ten seconds, 1764000 bytes of samples.
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 441000);
    QCOMPARE(run(addFileScript(wav)).exitCode, 0);
    const QString track = libraryFolder + "/Album/Song.wav";
    const QByteArray before = fixture::readBytes(track);
    const QByteArray indexBefore = fixture::readBytes(libraryFolder + "/.medialibrary.json");
    const QString script = dir->filePath("artist.js");
    QVERIFY(fixture::writeFile(script, (QString::fromLatin1(application)
                                        + "app.LibrarySource.Playlists.Item(1).Tracks.Item(1).Artist = 'Someone';")
                                           .toUtf8()));
    // A file size limit of half the track's size: the rewrite with the new tag runs out partway.
    const fixture::ScriptRun result = runHost({"//Nologo", "//E:jscript", script}, before.size() / 2);
    QCOMPARE(result.exitCode, 1);
    // The run fails with exit 1 and says the file could not be written.
    QVERIFY2(result.err.contains("could not be written"), result.err.constData());
    QCOMPARE(fixture::readBytes(track), before);
    QCOMPARE(fixture::readBytes(libraryFolder + "/.medialibrary.json"), indexBefore);
    // No temporary file is left beside the track, nor at the library's top.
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
    // Artwork goes on the first track, then the same source is added again.
    const fixture::ScriptRun result = run(
        addFileScript(wav) + QStringLiteral("track.AddArtworkFromFile(%1);\n"
                                            "var again = list.AddFile(%2);\n"
                                            "while (again.InProgress) WScript.Sleep(20);\n")
                                 .arg(literal(cover), literal(wav)));
    QCOMPARE(result.exitCode, 0);
    // One stream: the audio, without the picture.
    QCOMPARE(fixture::probeMedia(libraryFolder + "/Album/Song.wav").value("streams").toArray().size(), 1);
}

void TestCscript::artworkMustBeAPicture()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    // A WAV file and a missing file both fail as artwork.
    const fixture::ScriptRun result =
        run(addFileScript(wav) + numberOf(QStringLiteral("track.AddArtworkFromFile(%1)").arg(literal(wav)))
            + numberOf(QStringLiteral("track.AddArtworkFromFile(%1)").arg(literal(dir->filePath("none.jpg")))));
    const QByteArray number = QByteArray::number(invalidArgumentNumber);
    // "1 1" from the add, then invalidArgumentNumber twice.
    QCOMPARE(result.out, "1 1\n" + number + "\n" + number + "\n");
}

void TestCscript::convertFileRefusesWhatIsNoAudio()
{
    fixture::writeFile(dir->filePath("text.wav"), "RIFF not really a wave file at all");
    const fixture::ScriptRun result = run(
        QString::fromLatin1(application)
        + QStringLiteral("WScript.Echo(app.ConvertFile(%1) === null, app.ConvertFile(%2) === null);")
              .arg(literal(dir->filePath("text.wav")), literal(dir->filePath("missing.wav"))));
    // ConvertFile gives null for text named .wav and for a missing file.
    QCOMPARE(result.out, QByteArray("true true\n"));
    // No track reached the index.
    QCOMPARE(index().value("tracks").toArray().size(), 0);
}

void TestCscript::sameSourceSameTrack()
{
    // Syncing an album again replaces its tracks rather than adding a second copy of each.
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    QCOMPARE(run(addFileScript(wav, "First")).exitCode, 0);
    // The same source path rewritten with twice as many frames.
    writeWav("WavLibrary/Album/Song.wav", 8820);
    QCOMPARE(run(addFileScript(wav, "Second")).exitCode, 0);
    // Still one track, its file now the new source's bytes, in both playlists.
    QCOMPARE(index().value("tracks").toArray().size(), 1);
    QCOMPARE(fixture::readBytes(libraryFolder + "/Album/Song.wav"), fixture::readBytes(wav));
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/First.m3u8"), QStringList {"Album/Song.wav"});
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Second.m3u8"), QStringList {"Album/Song.wav"});
}

void TestCscript::usersOwnFileIsKept()
{
    QVERIFY(QDir().mkpath(libraryFolder + "/Album"));
    // Files the host did not make, under the names it would choose.
    QVERIFY(fixture::writeFile(libraryFolder + "/Album/Song.wav", "the user's own"));
    QVERIFY(fixture::writeFile(libraryFolder + "/List.m3u8", "the user's own list"));
    QCOMPARE(run(addFileScript(writeWav("WavLibrary/Album/Song.wav"))).exitCode, 0);
    QCOMPARE(fixture::readBytes(libraryFolder + "/Album/Song.wav"), QByteArray("the user's own"));
    QCOMPARE(fixture::readBytes(libraryFolder + "/List.m3u8"), QByteArray("the user's own list"));
    // The host takes the next free names with " (2)" and leaves the user's files untouched.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/List (2).m3u8"), QStringList {"Album/Song (2).wav"});
}

void TestCscript::trackNotModifiable()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    QCOMPARE(run(addFileScript(wav)).exitCode, 0);
    QJsonObject library = index();
    QJsonArray tracks = library.value("tracks").toArray();
    QJsonObject track = tracks[0].toObject();
    // Marks the track not modifiable in the index.
    track.insert("modifiable", false);
    tracks[0] = track;
    library.insert("tracks", tracks);
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));

    const QString first = "app.LibrarySource.Playlists.Item(1).Tracks.Item(1)";
    const fixture::ScriptRun result = run(QString::fromLatin1(application) + numberOf(first + ".Artist = 'x'")
                                          + numberOf(first + ".ExcludeFromShuffle = true")
                                          + numberOf(QStringLiteral("app.CreatePlaylist('L').AddFile(%1)").arg(literal(wav))));
    const QByteArray number = QByteArray::number(notModifiableNumber);
    // Setting Artist, setting ExcludeFromShuffle and adding the track's source again each raise
    // notModifiableNumber.
    QCOMPARE(result.out, number + "\n" + number + "\n" + number + "\n");
}

void TestCscript::playlistFiles()
{
    const QString wav = writeWav("WavLibrary/#1 Album/Song.wav");
    // A name with a slash and a newline, two playlists of one name, and a name starting with a
    // dot.
    const fixture::ScriptRun result =
        run(addFileScript(wav, "a/b\n.c") + "app.CreatePlaylist('Twin'); app.CreatePlaylist('Twin'); app.CreatePlaylist('.hidden');");
    QCOMPARE(result.exitCode, 0);
    // Names become one file name each, none hidden, none ending the playlist's lines.
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}, QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Twin (2).m3u8", "Twin.m3u8", "_.hidden.m3u8", "a_b_.c.m3u8"}));
    // In #PLAYLIST the newline became a blank; EXTINF says 0 for 0.1 s and has no artist; the
    // entry starts with ./ so its line does not begin with #.
    QCOMPARE(fixture::readBytes(libraryFolder + "/a_b_.c.m3u8"),
             QByteArray("#EXTM3U\n#PLAYLIST:a/b .c\n#EXTINF:0,Song\n./#1 Album/Song.wav\n"));

    // Deleted playlists take their files along; the others stay.
    QCOMPARE(run(QString::fromLatin1(application) + "app.LibrarySource.Playlists.Item(2).Delete();").exitCode, 0);
    // Item(2) was the first Twin, so only Twin.m3u8 went.
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}, QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"Twin (2).m3u8", "_.hidden.m3u8", "a_b_.c.m3u8"}));
}

void TestCscript::stateKeptBetweenRuns()
{
    // The selected playlist and the encoder one run sets are kept in the library for the next.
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

void TestCscript::indexOfAnySizeReadWhole_data()
{
    QTest::addColumn<int>("bytes");
    // 2 MiB, 2097152 bytes.
    const int largePage = 2 << 20;
    QTest::newRow("below a large page") << largePage - 100000;
    QTest::newRow("a large page less a byte") << largePage - 1;
    QTest::newRow("a large page") << largePage;
    QTest::newRow("a large page and a byte") << largePage + 1;
    QTest::newRow("two large pages less a byte") << 2 * largePage - 1;
    QTest::newRow("several large pages") << 3 * largePage + 12345;
}

// An index of many megabytes is read into memory of its own: every byte of it is read, the last
// entry too, and written back.
void TestCscript::indexOfAnySizeReadWhole()
{
    QFETCH(int, bytes);
    const int tracks = 15000;
    // 15000 tracks with IDs 50001 to 65000 and database IDs 1 to 15000, and playlist 99999 holding
    // the first and the last.
    QByteArray json = "{\"sourceId\": 1, \"nextId\": 100000, \"nextDatabaseId\": 100000, \"tracks\": [\n";
    for (int i = 1; i <= tracks; ++i) {
        json += "{\"trackId\": " + QByteArray::number(50000 + i) + ", \"databaseId\": " + QByteArray::number(i) +
            ", \"file\": \"Album " + QByteArray::number(i / 12) + "/Song " + QByteArray::number(i) +
            ".wav\", \"artist\": \"Player " + QByteArray::number(i) + "\"}" + (i < tracks ? ",\n" : "\n");
    }
    json += "],\n\"playlists\": [{\"playlistId\": 99999, \"name\": \"All\", \"file\": \"All.m3u8\", \"tracks\": [1, " +
        QByteArray::number(tracks) + "]}],\n\"padding\": \"";
    // The 3 bytes are the closing quote, brace and newline; the padding then makes the file
    // exactly the row's size.
    QVERIFY(json.size() + 3 <= bytes);
    json += QByteArray(bytes - json.size() - 3, 'x') + "\"}\n";
    QCOMPARE(json.size(), bytes);
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", json));

    // Looks the last track up through playlist 99999: track ID 65000, database ID 15000.
    const fixture::ScriptRun result = run(QString::fromLatin1(application) +
        QStringLiteral("WScript.Echo(app.LibrarySource.Playlists.Count);\n"
                       "WScript.Echo(app.GetITObjectByID(1, 99999, %1, %2).Artist);\n"
                       "app.CreatePlaylist('New');\n")
            .arg(50000 + tracks)
            .arg(tracks));
    QCOMPARE(result.exitCode, 0);
    // One playlist, and the last track's artist, read from the very end of the index.
    QCOMPARE(result.out, QByteArray("1\nPlayer ") + QByteArray::number(tracks) + "\n");
    const QJsonObject written = index();
    QCOMPARE(written.value("tracks").toArray().size(), tracks);
    QCOMPARE(written.value("tracks").toArray().last().toObject().value("artist").toString(),
        QStringLiteral("Player %1").arg(tracks));
    // Written back whole, with All and New.
    QCOMPARE(written.value("playlists").toArray().size(), 2);
}

void TestCscript::objectsById()
{
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    // found gives "null" or "found"; it tries a wrong source, a playlist ID 1000 higher, and all
    // zeros.
    const fixture::ScriptRun result = run(
        addFileScript(wav)
        + "function found(s, p, t, d) { var o = app.GetITObjectByID(s, p, t, d); return o === null ? 'null' : 'found'; }\n"
          "var ids = [list.SourceID, list.PlaylistID, list.TrackID, list.TrackDatabaseID];\n"
          "WScript.Echo(ids[2] + ' ' + ids[3]);\n"
          "WScript.Echo(app.GetITObjectByID(ids[0], ids[1], 0, 0).Name);\n"
          "WScript.Echo(found(ids[0] + 1, ids[1], 0, 0) + ' ' + found(ids[0], ids[1] + 1000, 0, 0) + ' ' + found(0, 0, 0, 0));\n");
    // A playlist object's track IDs read 0 0, and each of the three wrong lookups gives null.
    QCOMPARE(result.out, QByteArray("1 1\n0 0\nList\nnull null null\n"));
}

void TestCscript::deletedPlaylist()
{
    const fixture::ScriptRun result = run(QString::fromLatin1(application) + "var list = app.CreatePlaylist('Gone'); list.Delete();\n"
                                          + numberOf("list.Name") + numberOf("list.Delete()")
                                          + numberOf("app.BrowserWindow.SelectedPlaylist = list"));
    const QByteArray number = QByteArray::number(deletedNumber);
    // Reading, deleting and selecting a deleted playlist each raise deletedNumber.
    QCOMPARE(result.out, number + "\n" + number + "\n" + number + "\n");
}

void TestCscript::twoHostsAtOnce()
{
    // Every host reads, changes and writes the index under the library's lock, so no playlist of
    // one host is lost to the other's writing.
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    // Each host makes 25 playlists named after it, then adds the same WAV to the first playlist in
    // the library.
    const QString script = QString::fromLatin1(application)
        + QStringLiteral("for (var i = 0; i < 25; i++) app.CreatePlaylist(NAME + i);\n"
                         "var status = app.LibrarySource.Playlists.Item(1).AddFile(%1);\n"
                         "while (status.InProgress) WScript.Sleep(10);\n")
              .arg(literal(wav));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    QList<std::shared_ptr<QProcess>> hosts;
    // All three start before any is waited for, so they work on one library at the same time.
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
    // 3 hosts × 25 playlists: 75, with 75 different IDs and 75 files.
    QCOMPARE(playlists.size(), 75);
    QSet<int> ids;
    for (const QJsonValue &playlist : playlists)
        ids << playlist.toObject().value("playlistId").toInt();
    QCOMPARE(ids.size(), 75);
    // The three adds of one source make one track.
    QCOMPARE(index().value("tracks").toArray().size(), 1);
    QCOMPARE(QDir(libraryFolder).entryList({"*.m3u8"}).size(), 75);
    // The lock is gone once all hosts have ended.
    QVERIFY(!QFile::exists(libraryFolder + "/.medialibrary.lock"));
}

void TestCscript::indexEntriesThatLeadOutside_data()
{
    QTest::addColumn<QString>("array"); // "playlists" or "tracks"
    QTest::addColumn<QString>("name"); // the entry's playlist name, or the name of a track's playlist
    QTest::addColumn<QString>("file"); // the entry's file; VICTIM stands for the folder outside
    QTest::addColumn<QString>("link"); // a link made in the library first: "path=target"
    QTest::addColumn<QString>("song"); // the song the sync adds, from the album's folder
    QTest::addColumn<QString>("trackFile"); // where the library keeps it then
    // A sync of that playlist deleted the file.
    QTest::newRow("playlist of the synced name") << "playlists"
                                                 << "Mine"
                                                 << "../victim/thesis.txt"
                                                 << ""
                                                 << "Song"
                                                 << "Album/Song.wav";
    // An unrelated sync wrote "#EXTM3U" over it.
    QTest::newRow("playlist of another name") << "playlists"
                                              << "Theirs"
                                              << "../victim/notes.txt"
                                              << ""
                                              << "Song"
                                              << "Album/Song.wav";
    QTest::newRow("absolute playlist file") << "playlists"
                                            << "Theirs"
                                            << "VICTIM/notes.txt"
                                            << ""
                                            << "Song"
                                            << "Album/Song.wav";
    QTest::newRow("playlist in a linked folder") << "playlists"
                                                 << "Theirs"
                                                 << "Away/notes.m3u8"
                                                 << "Away=VICTIM"
                                                 << "Song"
                                                 << "Album/Song.wav";
    QTest::newRow("playlist named like the index") << "playlists"
                                                   << "Theirs"
                                                   << ".medialibrary.json"
                                                   << ""
                                                   << "Song"
                                                   << "Album/Song.wav";
    QTest::newRow("track outside") << "tracks"
                                   << "Mine"
                                   << "../victim/song.wav"
                                   << ""
                                   << "Song"
                                   << "Album/Song.wav";
    QTest::newRow("track in a linked folder") << "tracks"
                                              << "Mine"
                                              << "Away/song.wav"
                                              << "Away=VICTIM"
                                              << "Song"
                                              << "Album/Song.wav";
    QTest::newRow("track that is no audio file") << "tracks"
                                                 << "Mine"
                                                 << "Album/notes.txt"
                                                 << ""
                                                 << "Song"
                                                 << "Album/Song.wav";
    // Every later sync of the song failed: its track's file could not be written.
    QTest::newRow("track whose file is a link leading outside") << "tracks"
                                                                << "Mine"
                                                                << "Album/Link.wav"
                                                                << "Album/Link.wav=VICTIM/song.wav"
                                                                << "Link"
                                                                << "Album/Link (2).wav";
}

// Paths of the index may come from another computer; none of them may lead the library outside its
// folder, and the entries are kept as they came.
void TestCscript::indexEntriesThatLeadOutside()
{
    QFETCH(QString, array);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(QString, song);
    QFETCH(QString, trackFile);
    // A folder beside the library, holding four files the library must not touch.
    const QString victim = dir->filePath("victim");
    QVERIFY(QDir().mkpath(victim));
    const QStringList victimFiles { "thesis.txt", "notes.txt", "song.wav", "notes.m3u8" };
    for (const QString &name : victimFiles)
        QVERIFY(fixture::writeFile(victim + "/" + name, "the user's own " + name.toUtf8()));
    const QString wav = writeWav("WavLibrary/Album/Song.wav");
    // A first run makes Mine with the song, and Other.
    QCOMPARE(run(addFileScript(wav, "Mine") + "app.CreatePlaylist('Other');").exitCode, 0);
    // "Away=VICTIM" makes the library's Away a link to the victim folder; the Link row makes a
    // track's file itself a link to a victim file.
    if (!link.isEmpty())
        QVERIFY(QFile::link(
            QString(link.section('=', 1)).replace("VICTIM", victim), libraryFolder + "/" + link.section('=', 0, 0)));

    // The hostile entry, as another computer's index might hold it.
    QJsonObject library = index();
    QJsonArray entries = library.value(array).toArray();
    QJsonObject hostile;
    // VICTIM becomes the victim folder's absolute path.
    const QString path = QString(file).replace("VICTIM", victim);
    if (array == "playlists") {
        // A playlist entry whose file is the row's path, holding a track with database ID 4242.
        hostile = { { "playlistId", 9001 }, { "name", name }, { "file", path }, { "tracks", QJsonArray { 4242 } } };
    } else {
        // A track entry with database ID 4242 and the row's file, marked modifiable.
        hostile = { { "trackId", 9002 }, { "databaseId", 4242 }, { "file", path }, { "name", "Hostile" },
            { "modifiable", true } };
        // The track of the playlist the sync replaces.
        QJsonArray playlists = library.value("playlists").toArray();
        QJsonObject mine = playlists[0].toObject();
        // 4242 joins Mine beside its own track, so deleting Mine reaches the entry.
        mine.insert("tracks", QJsonArray { mine.value("tracks").toArray().at(0), 4242 });
        playlists[0] = mine;
        library.insert("playlists", playlists);
    }
    entries.append(hostile);
    library.insert(array, entries);
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));
    // Other's playlist file, to prove it untouched.
    const QByteArray otherPlaylist = fixture::readBytes(libraryFolder + "/Other.m3u8");

    // A sync of "Mine": its playlists go, a new one takes the song, and the track gets its tags.
    const QString synced = song == "Song" ? wav : writeWav("WavLibrary/Album/" + song + ".wav");
    // Only the Link row syncs another song, Link.wav, whose library file name is taken by the
    // link. section('\n', 1) drops addFileScript's first line, since app already exists.
    const fixture::ScriptRun result = run(QString::fromLatin1(application) +
        "var lists = app.LibrarySource.Playlists; var doomed = [];\n"
        "for (var i = 1; i <= lists.Count; i++) if (lists.Item(i).Name == 'Mine') doomed.push(lists.Item(i));\n"
        "for (var j = 0; j < doomed.length; j++) doomed[j].Delete();\n" +
        addFileScript(synced, "Mine").section('\n', 1) + "track.Artist = 'Someone';\n" +
        "for (var k = 1; k <= lists.Count; k++) if (lists.Item(k).Name == 'Theirs') lists.Item(k).Delete();\n");
    QVERIFY2(result.exitCode == 0, result.err.constData());
    // The host says on standard error that it left an entry as it is.
    QVERIFY2(result.err.contains("left as it is"), result.err.constData());

    // Each victim file keeps its content, and no file was added there.
    for (const QString &name : victimFiles)
        QCOMPARE(fixture::readBytes(victim + "/" + name), "the user's own " + name.toUtf8());
    QCOMPARE(QDir(victim).entryList(QDir::Files | QDir::Hidden).size(), victimFiles.size());
    QCOMPARE(fixture::readBytes(libraryFolder + "/Other.m3u8"), otherPlaylist);
    // The new Mine holds only the synced song, under the row's file name.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Mine.m3u8"), QStringList { trackFile });
    QCOMPARE(fixture::decodeStereo(libraryFolder + "/" + trackFile), fixture::decodeStereo(synced));
    // The entry is still there, as it came.
    bool kept = false;
    // Compared as whole objects: every member as written.
    for (const QJsonValue &entry : index().value(array).toArray())
        kept = kept || entry.toObject() == hostile;
    QVERIFY(kept);
}

// A host stopped while it writes a track leaves a partial file named after its process; the next
// host on the library removes it, and only it.
void TestCscript::killedHostLeavesNoPartialFile()
{
    // 20 s of audio to encode.
    const QString wav = writeWav("WavLibrary/Album/Long.wav", 44100 * 20);
    const QString script = dir->filePath("stalled.js");
    // After the encode the script sleeps without end, so the host is still alive when killed.
    QVERIFY(fixture::writeFile(script,
        (QString::fromLatin1(application) +
            QStringLiteral("app.CurrentEncoder = app.Encoders.ItemByName('MP3 Encoder');\n"
                           "var status = app.ConvertFile(%1);\n"
                           "while (status.InProgress) WScript.Sleep(20);\n"
                           "WScript.Echo('encoded');\n"
                           "while (true) WScript.Sleep(1000);\n")
                .arg(literal(wav)))
            .toUtf8()));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    host.setProcessEnvironment(environment);
    host.start(fixture::scriptHostPath(), { "//Nologo", "//E:jscript", script });
    QVERIFY(host.waitForStarted());
    while (!host.readAllStandardOutput().contains("encoded"))
        QVERIFY(host.waitForReadyRead(60000));
    // The host's partial files are named after its process ID.
    const QString ownName = QStringLiteral(".medialibrary.tunelark-%1.").arg(host.processId());
    QStringList partial = QDir(libraryFolder).entryList({ ownName + "*.part" }, QDir::Files | QDir::Hidden);
    // Exactly one such file exists while the host sleeps.
    QCOMPARE(partial.size(), 1);
    ::kill(pid_t(host.processId()), SIGKILL);
    QVERIFY(host.waitForFinished());
    // SIGKILL gives a CrashExit, and the partial file stays behind.
    QCOMPARE(host.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFile::exists(libraryFolder + "/" + partial.first()));

    // Files of the same look that are not a gone host's own.
    const QStringList others {
        QStringLiteral(".medialibrary.tunelark-%1.1.part")
            .arg(QCoreApplication::applicationPid()), // a host still running
        ".medialibrary.tunelark-99999x.1.part", // not the pattern
        ".Song.4242-1.part.wav", // an older host's kind
        ".medialibrary.4242-1.part" // and another
    };
    // Names of a living process (the test's own ID), of the wrong shape, and of other patterns;
    // the next run must leave them all.
    for (const QString &other : others)
        QVERIFY(fixture::writeFile(libraryFolder + "/" + other, "not a gone host's"));
    // A matching name in a subfolder, outside the top level the host tidies.
    QVERIFY(QDir().mkpath(libraryFolder + "/Album"));
    QVERIFY(
        fixture::writeFile(libraryFolder + "/Album/.medialibrary.tunelark-4242.1.part", "not in the library's folder"));

    // Any run on the library removes the dead host's partial file.
    QCOMPARE(run(QString::fromLatin1(application) + "WScript.Echo(app.LibrarySource.Playlists.Count);").out,
        QByteArray("0\n"));
    QVERIFY(!QFile::exists(libraryFolder + "/" + partial.first()));
    for (const QString &other : others)
        QVERIFY2(QFile::exists(libraryFolder + "/" + other), qPrintable(other));
    QVERIFY(QFile::exists(libraryFolder + "/Album/.medialibrary.tunelark-4242.1.part"));
    // Nothing of the stopped run reached the library.
    QCOMPARE(index().value("tracks").toArray().size(), 0);
}

void TestCscript::leftoverLockDoesNotHoldTheHost_data()
{
    // Rows from the fixture, each a kind of leftover lock.
    fixture::leftoverLockRows();
}

// A lock file that no host keeps used to keep every later host waiting for its whole bounded wait and
// then fail it, or, a pipe, to hold it for good.
void TestCscript::leftoverLockDoesNotHoldTheHost()
{
    QFETCH(QString, leftover);
    const QString lock = libraryFolder + "/.medialibrary.lock";
    QVERIFY(fixture::writeLeftover(lock, leftover));
    // Ends the test process if the run has not come back within 60 s, since a pipe as lock could
    // block it for ever.
    const fixture::Watchdog watchdog("a host on a library with a leftover lock", 60);
    const fixture::ScriptRun created = run(QString::fromLatin1(application) + "app.CreatePlaylist('Evening');");
    QVERIFY2(created.exitCode == 0, created.err.constData());
    QCOMPARE(index().value("playlists").toArray().size(), 1);
    // The host removed the leftover lock.
    QVERIFY(!QFileInfo::exists(lock));
}

// A host killed while it made the library's lock used to leave it empty or cut short, and every later
// host then waited for its whole bounded wait and failed.
void TestCscript::killedHostLetsGoOfTheLibrary()
{
    const QString script = dir->filePath("killed.js");
    QVERIFY(fixture::writeFile(script, QByteArray(application) + "app.CreatePlaylist('Killed');\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TUNELARK_MEDIA_LIBRARY", libraryFolder);
    QString error;
    // The fixture runs the host so that it is killed in the middle of a write; a positive return
    // is taken as success, and error says why otherwise.
    const qint64 killed = fixture::killProgramMidWrite(
        fixture::scriptHostPath(), 1, { "//Nologo", "//E:jscript", script }, environment, error);
    QVERIFY2(killed > 0, qPrintable(error));

    const fixture::ScriptRun next = run(QString::fromLatin1(application) + "app.CreatePlaylist('Next');");
    QVERIFY2(next.exitCode == 0, next.err.constData());
    const QJsonArray playlists = index().value("playlists").toArray();
    // Only Next: nothing of the killed run reached the index.
    QCOMPARE(playlists.size(), 1);
    QCOMPARE(playlists[0].toObject().value("name").toString(), QString("Next"));
}

// A playlist whose file could not be written was kept in the index all the same; every later
// sync then failed, and each failure added a playlist that had no file.
void TestCscript::failedWriteLeavesNoGhost()
{
    QCOMPARE(run(QString::fromLatin1(application) + "app.CreatePlaylist('First');").exitCode, 0);
    const QByteArray before = fixture::readBytes(libraryFolder + "/.medialibrary.json");
    const QString script = dir->filePath("second.js");
    QVERIFY(fixture::writeFile(script,
        (QString::fromLatin1(application) + "var list = app.CreatePlaylist('Second'); WScript.Echo(list.PlaylistID);")
            .toUtf8()));
    // A disk with room for the playlist's file but not for the index.
    const fixture::ScriptRun failed = runHost({ "//Nologo", "//E:jscript", script }, 256);
    // The run fails with exit 1 and says what could not be written.
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains("could not be written"), failed.err.constData());
    // The index as before, and no Second.m3u8.
    QCOMPARE(fixture::readBytes(libraryFolder + "/.medialibrary.json"), before);
    QCOMPARE(QDir(libraryFolder).entryList(QDir::Files | QDir::Hidden),
        (QStringList { ".medialibrary.json", "First.m3u8" }));

    // The same script without a limit succeeds, and Second has its file.
    const fixture::ScriptRun later = runHost({ "//Nologo", "//E:jscript", script });
    QCOMPARE(later.exitCode, 0);
    const QJsonArray playlists = index().value("playlists").toArray();
    QCOMPARE(playlists.size(), 2);
    QCOMPARE(playlists[1].toObject().value("name").toString(), QString("Second"));
    QCOMPARE(playlists[1].toObject().value("file").toString(), QString("Second.m3u8"));
}

void TestCscript::longNamesFitTheFileSystem_data()
{
    QTest::addColumn<QString>("name");
    // 258 bytes: the cut to 120 characters left it longer than a file name may be.
    QTest::newRow("86 CJK characters") << QString(86, QChar(0x97F3));
    // 200 × 2 UTF-8 bytes = 400.
    QTest::newRow("200 accented letters") << QString(200, QChar(0xE9));
    // 80 × 4 UTF-8 bytes = 320, each character a surrogate pair in UTF-16.
    QTest::newRow("characters beyond the first plane") << QString::fromUcs4(std::u32string(80, U'\U0001F3B9').c_str());
}

void TestCscript::longNamesFitTheFileSystem()
{
    QFETCH(QString, name);
    // The song's own file has a name this file system takes, as long as it can be.
    QString base = name;
    // Cut to at most 250 UTF-8 bytes, leaving room for ".wav"; a low surrogate at the end goes
    // with its high one, so no pair is split.
    while (base.toUtf8().size() > 250)
        base.chop(base.back().isLowSurrogate() ? 2 : 1);
    const QString wav = writeWav("WavLibrary/" + base + "/" + base + ".wav");
    QVERIFY(QFile::exists(wav));
    // One playlist with the track and one empty, both named with the full long name.
    QCOMPARE(run(addFileScript(wav, name) + "app.CreatePlaylist(" + literal(name) + ");").exitCode, 0);
    const QJsonArray playlists = index().value("playlists").toArray();
    QCOMPARE(playlists.size(), 2);
    QStringList files;
    for (const QJsonValue &playlist : playlists) {
        QCOMPARE(playlist.toObject().value("name").toString(), name);
        files << playlist.toObject().value("file").toString();
    }
    const QString track = index().value("tracks").toArray().at(0).toObject().value("file").toString();
    // The two playlists get different file names.
    QVERIFY(files[0] != files[1]);
    for (const QString &file : files + track.split('/')) {
        // Each playlist file name and each part of the track's path fits 255 bytes, is not empty
        // and does not end in the first half of a surrogate pair.
        QVERIFY2(file.toUtf8().size() <= 255, qPrintable(file));
        QVERIFY(!file.isEmpty() && !file.endsWith(QChar(0xD83C)));
    }
    // The first playlist holds the track, the second nothing.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/" + files[0]), QStringList { track });
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/" + files[1]), QStringList());
    QVERIFY(QFile::exists(libraryFolder + "/" + track));
    // And the library goes on working.
    QCOMPARE(run(QString::fromLatin1(application) + "app.CreatePlaylist('Later');").exitCode, 0);
    QCOMPARE(index().value("playlists").toArray().size(), 3);
}

void TestCscript::coverPictureOfAnySize_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("picture"); // "WIDTHxHEIGHT FORMAT", or "huge": a file of 300 MiB
    QTest::addColumn<QSize>("carried"); // the picture the track carries; none when empty
    for (const char *encoder : { "MP3 Encoder", "AAC Encoder" }) {
        const QString e = QString::fromLatin1(encoder);
        QTest::newRow(qPrintable(e + ", small cover")) << e << "600x600 JPG" << QSize(600, 600);
        // The longer side is brought down to 1500 pixels, aspect kept: 3000×1000 becomes 1500×500,
        // while 600×600 stays.
        QTest::newRow(qPrintable(e + ", wide cover")) << e << "3000x1000 JPG" << QSize(1500, 500);
        QTest::newRow(qPrintable(e + ", large PNG")) << e << "2400x2400 PNG" << QSize(1500, 1500);
        // Its size wrapped the 28 bits of the tag's size field.
        QTest::newRow(qPrintable(e + ", 300 MiB file")) << e << "huge" << QSize();
    }
}

void TestCscript::coverPictureOfAnySize()
{
    QFETCH(QString, encoder);
    QFETCH(QString, picture);
    QFETCH(QSize, carried);
    const QString wav = writeWav("WavLibrary/Album/Song.wav", 44100);
    const QString cover = dir->filePath("cover");
    if (picture == "huge") {
        QFile file(cover);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four leading bytes, then resize to 300 MiB; the rest reads as zeros.
        file.write("\xFF\xD8\xFF\xE0", 4);
        QVERIFY(file.resize(300ll << 20));
    } else {
        // "3000x1000 JPG" gives width 3000 and height 1000; the part after the blank is the
        // format.
        const QSize size(picture.section('x', 0, 0).toInt(), picture.section('x', 1).section(' ', 0, 0).toInt());
        QImage image(size, QImage::Format_RGB32);
        // Pixels vary with x and y, so the picture does not compress to almost nothing.
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
        QVERIFY(image.save(cover, picture.section(' ', 1).toLatin1().constData()));
    }
    const fixture::ScriptRun result = run(QString::fromLatin1(application) +
        QStringLiteral("app.CurrentEncoder = app.Encoders.ItemByName(%1);\n"
                       "var status = app.ConvertFile(%2);\n"
                       "while (status.InProgress) WScript.Sleep(20);\n"
                       "var track = status.Tracks.Item(1);\n")
            .arg(literal(encoder), literal(wav)) +
        numberOf(QStringLiteral("track.AddArtworkFromFile(%1)").arg(literal(cover))));
    QCOMPARE(result.exitCode, 0);
    // none when the cover is taken, invalidArgumentNumber for the huge file.
    QCOMPARE(result.out, carried.isValid() ? QByteArray("none\n") : QByteArray::number(invalidArgumentNumber) + "\n");
    const QString track = libraryFolder + "/Album/Song." + (encoder.startsWith("MP3") ? "mp3" : "m4a");
    const QJsonArray streams = fixture::probeMedia(track).value("streams").toArray();
    QCOMPARE(streams.size(), carried.isValid() ? 2 : 1);
    if (carried.isValid()) {
        QCOMPARE(QSize(streams[1].toObject().value("width").toInt(), streams[1].toObject().value("height").toInt()),
            carried);
    }
    // The track stays under 16 MiB, so the huge file did not go into it.
    QVERIFY(QFileInfo(track).size() < (16 << 20));
}

// The library took a track for the file it would have, not for the file it came from: two
// different files of one folder and file name shared one track, and the second replaced the first.
void TestCscript::twoSourcesNeverShareATrack()
{
    // Two sources with the same folder and file name but different lengths.
    const QString first = writeWav("one/WavLibrary/Album/Song.wav", 4410);
    const QString second = writeWav("two/WavLibrary/Album/Song.wav", 8820);
    QCOMPARE(run(addFileScript(first, "First")).exitCode, 0);
    QCOMPARE(run(addFileScript(second, "Second")).exitCode, 0);
    QCOMPARE(run(addFileScript(first, "First again")).exitCode, 0);
    QCOMPARE(index().value("tracks").toArray().size(), 2);
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/First.m3u8"), QStringList { "Album/Song.wav" });
    // The second source has a track of its own at Song (2).wav.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Second.m3u8"), QStringList { "Album/Song (2).wav" });
    // Adding the first source again finds its own track.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/First again.m3u8"), QStringList { "Album/Song.wav" });
    QCOMPARE(fixture::decodeStereo(libraryFolder + "/Album/Song.wav"), fixture::decodeStereo(first));
    QCOMPARE(fixture::decodeStereo(libraryFolder + "/Album/Song (2).wav"), fixture::decodeStereo(second));

    // A track of an index that kept no sources is the one its file name gives, as it always was.
    QJsonObject library = index();
    QJsonArray tracks = library.value("tracks").toArray();
    for (int i = 0; i < tracks.size(); ++i) {
        QJsonObject track = tracks[i].toObject();
        // Removes each track's source member, as in an index that keeps none.
        track.remove("source");
        tracks[i] = track;
    }
    library.insert("tracks", tracks);
    QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));
    QCOMPARE(run(addFileScript(second, "Older")).exitCode, 0);
    QCOMPARE(index().value("tracks").toArray().size(), 2);
    // With no sources kept, the second file matches the track at Album/Song.wav by name.
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Older.m3u8"), QStringList { "Album/Song.wav" });
}

void TestCscript::generalMidiSongsHaveAFolderOfTheirOwn_data()
{
    QTest::addColumn<QString>("song"); // the WAV synced, in the test's folder
    QTest::addColumn<QString>("earlierTrack"); // where an earlier host put the song's track, if anywhere
    QTest::addColumn<QString>("track");
    // The program's own folder name reached the person's music folder.
    QTest::newRow("a General MIDI song beside the SongLibrary it came from") << "Data/WavLibrary/Tune.wav"
                                                                             << ""
                                                                             << "General MIDI/Tune.wav";
    QTest::newRow("an album named WavLibrary") << "Data/WavLibrary/WavLibrary/Tune.wav"
                                               << ""
                                               << "WavLibrary/Tune.wav";
    QTest::newRow("a General MIDI song whose track an earlier host put in WavLibrary") << "Data/WavLibrary/Tune.wav"
                                                                                       << "WavLibrary/Tune.wav"
                                                                                       << "WavLibrary/Tune.wav";
}

void TestCscript::generalMidiSongsHaveAFolderOfTheirOwn()
{
    QFETCH(QString, song);
    QFETCH(QString, earlierTrack);
    QFETCH(QString, track);
    // A SongLibrary beside WavLibrary under Data.
    QVERIFY(QDir().mkpath(dir->filePath("Data/SongLibrary")));
    const QString wav = writeWav(song);
    QCOMPARE(run(addFileScript(wav, "First")).exitCode, 0);
    if (!earlierTrack.isEmpty()) {
        QJsonObject library = index();
        QJsonArray tracks = library.value("tracks").toArray();
        QJsonObject moved = tracks[0].toObject();
        const QString file = moved.value("file").toString();
        QVERIFY(QDir().mkpath(QFileInfo(libraryFolder + "/" + earlierTrack).path()));
        // Moves the file only where the row's place differs from where it lies.
        QVERIFY(file == earlierTrack || QFile::rename(libraryFolder + "/" + file, libraryFolder + "/" + earlierTrack));
        moved.insert("file", earlierTrack);
        tracks[0] = moved;
        library.insert("tracks", tracks);
        QVERIFY(fixture::writeFile(libraryFolder + "/.medialibrary.json", QJsonDocument(library).toJson()));
    }
    QCOMPARE(run(addFileScript(wav, "Second")).exitCode, 0);
    // The second sync reuses the one track, at the row's file.
    QCOMPARE(index().value("tracks").toArray().size(), 1);
    QCOMPARE(fixture::playlistEntries(libraryFolder + "/Second.m3u8"), QStringList { track });
    QCOMPARE(fixture::decodeStereo(libraryFolder + "/" + track), fixture::decodeStereo(wav));
}

QTEST_GUILESS_MAIN(TestCscript)
#include "tst_cscript.moc"
