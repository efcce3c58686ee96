/*
 * Tests CurlWrapper against local FTP stores from the test fixtures: listing a folder into a map
 * of files and status code, reading raw MS-DOS and Unix listing lines, downloading with progress
 * signals, and keeping an earlier file when a download fails, is cancelled or passes a size limit.
 * initTestCase sets libcurl up once, shortens the stall timeout and starts five stores over one
 * temporary tree, each behaving differently; cleanupTestCase stops them before restoring the
 * timeout and cleaning libcurl up. Each test makes its own CurlWrapper, and cleanup empties the
 * download folder after every row. The last test checks that the password shows in no signal,
 * result or printed output.
 */
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <curl/curl.h>

#include "jobs/curlwrapper.h"
#include "tests/support/downloadfolder.h"
#include "tests/support/ftpstore.h"
#include "tests/support/outputcapture.h"
#include "tests/support/progressrecorder.h"
#include "tests/support/smfbuilder.h"

using fixture::FtpStore;
using Listing = QMap<QString, QVariantList>;

// Needed so Listing can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Listing)

namespace {

// Seconds a transfer may go without data before it ends with a timeout; listingFailure allows (2 +
// 4) * 1000 = 6000 ms for such a case to return.
const int stallSeconds = 2;

// Yields an empty array when the file is missing, so a test expecting no earlier file can compare
// the result with an empty earlier value.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One listing entry as a two-item list: the name, then the size, which is a string for files and
// the int 0 for folders.
QVariant entry(const QString &name, const QVariant &size)
{
    return QVariant(QVariantList {name, size});
}

// The map listDirectory returns when the listing could be read: the files under "files" and the
// libcurl code as a one-item list under "status_code".
Listing filesAndStatus(const QVariantList &files, int status)
{
    return Listing {{QStringLiteral("files"), files}, {QStringLiteral("status_code"), QVariantList {status}}};
}

// The map expected when no file list comes back: a failed transfer, or a listing with no line of a
// known form.
Listing statusOnly(int status)
{
    return Listing {{QStringLiteral("status_code"), QVariantList {status}}};
}

// What errorString() says after a transfer that ended with libcurl's code.
QString curlReason(CURLcode code)
{
    // Builds libcurl's own message for the code followed by its number, as in "<message> (error
    // code N).", so the expected text follows the linked libcurl's wording.
    return QStringLiteral("%1 (error code %2).").arg(QString::fromLatin1(curl_easy_strerror(code))).arg(int(code));
}

QUrl withPassword(QUrl url, const QString &password)
{
    // DecodedMode takes the password as given, so no percent sign in it is read as an escape.
    url.setPassword(password, QUrl::DecodedMode);
    return url;
}

} // namespace

class TestCurlWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void listing_data();
    void listing();
    void folderEntriesCarryTheIntegerZero();
    void unixListing();
    void listingLines_data();
    void listingLines();
    void listingFailure_data();
    void listingFailure();
    void fileUrlGivesEmptyMap();
    void cancelBeforeTheOperation();

    void download_data();
    void download();
    void targetChoice_data();
    void targetChoice();
    void firstReportsShowNoRate();
    void cancelRemovesOnlyThePartialFile_data();
    void cancelRemovesOnlyThePartialFile();
    void failedDownloadKeepsEarlierFile_data();
    void failedDownloadKeepsEarlierFile();
    void zeroByteFile_data();
    void zeroByteFile();
    void unwritableTarget_data();
    void unwritableTarget();
    void sizeLimit_data();
    void sizeLimit();

    void passwordNeverShows();

private:
    // Path of a name inside the download folder that cleanup empties after each test.
    QString target(const QString &name) const { return out->filePath(name); }

    // Temporary tree shared by every store: two folders and five files written in initTestCase.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<fixture::DownloadFolder> out;
    std::unique_ptr<FtpStore> store;
    // The stalling, silent, endless and garbled stores serve the same tree but stall, never
    // answer, send without end, or list lines of no known form.
    std::unique_ptr<FtpStore> stalling;
    std::unique_ptr<FtpStore> silent;
    std::unique_ptr<FtpStore> endless;
    std::unique_ptr<FtpStore> garbled;
    // 16 bytes, which is why "Best Of.bin" and "Hits 100%2.bin" are listed with size "16".
    QByteArray small = "Best of content\n";
    // 4 * 1024 * 1024 = 4194304 bytes, large enough that a download gives many progress reports
    // and can be cancelled mid-way.
    QByteArray big = fixture::storeFileBytes(4 * 1024 * 1024);
};

void TestCurlWrapper::initTestCase()
{
    // Must run before any CurlWrapper is made; the stall timeout set next holds for every transfer
    // in this test case.
    CurlWrapper::globalInit();
    CurlWrapper::setStallTimeout(stallSeconds);

    root = std::make_unique<QTemporaryDir>();
    out = std::make_unique<fixture::DownloadFolder>();
    QVERIFY(root->isValid() && out->isValid());
    QDir dir(root->path());
    QVERIFY(dir.mkpath("Albums"));
    QVERIFY(dir.mkpath("emptyfolder"));
    QVERIFY(fixture::writeFile(dir.filePath("Albums/inside.bin"), "x"));
    QVERIFY(fixture::writeFile(dir.filePath("Best Of.bin"), small));
    QVERIFY(fixture::writeFile(dir.filePath("big.bin"), big));
    QVERIFY(fixture::writeFile(dir.filePath("empty.bin"), QByteArray()));
    QVERIFY(fixture::writeFile(dir.filePath("Hits 100%2.bin"), small));

    store = std::make_unique<FtpStore>(root->path());
    QVERIFY2(store->start(), qPrintable(store->errorString()));
    stalling = std::make_unique<FtpStore>(root->path());
    // A stall after 0 bytes: the connection opens, but no data of a listing or file ever comes.
    stalling->setStallAfter(0);
    QVERIFY2(stalling->start(), qPrintable(stalling->errorString()));
    silent = std::make_unique<FtpStore>(root->path());
    silent->setSilent();
    QVERIFY2(silent->start(), qPrintable(silent->errorString()));
    endless = std::make_unique<FtpStore>(root->path());
    endless->setEndlessListing().setEndlessFile("big.bin");
    QVERIFY2(endless->start(), qPrintable(endless->errorString()));
    // Rooted at the empty folder, so its listing holds only the two added lines, neither of MS-DOS
    // or Unix form.
    garbled = std::make_unique<FtpStore>(dir.filePath("emptyfolder"));
    garbled->addListingLine("Morning Songs.bin, 4366 bytes").addListingLine("Best Of.bin, 16 bytes");
    QVERIFY2(garbled->start(), qPrintable(garbled->errorString()));
}

void TestCurlWrapper::cleanupTestCase()
{
    // The stores are stopped before libcurl is cleaned up, and the stall timeout is put back to 30
    // seconds for anything that runs after.
    store.reset();
    stalling.reset();
    silent.reset();
    endless.reset();
    garbled.reset();
    CurlWrapper::setStallTimeout(30);
    CurlWrapper::globalCleanup();
}

// Every test starts with an empty download folder, also after one that failed half-way.
void TestCurlWrapper::cleanup()
{
    out->clear();
}

void TestCurlWrapper::listing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Listing>("expected");

    // In the server's order: byte by byte, capitals first.
    const QVariantList storeFolder {entry("Albums", 0), entry("Best Of.bin", "16"), entry("Hits 100%2.bin", "16"),
                                    entry("big.bin", "4194304"), entry("empty.bin", "0"), entry("emptyfolder", 0)};
    QTest::newRow("store folder: sizes, folders, blanks in names") << "/" << filesAndStatus(storeFolder, CURLE_OK);
    // A URL with no path lists the store's root, the same as "/".
    QTest::newRow("URL without a path") << "" << filesAndStatus(storeFolder, CURLE_OK);
    QTest::newRow("sub-folder") << "/Albums/" << filesAndStatus({entry("inside.bin", "1")}, CURLE_OK);
    QTest::newRow("empty folder") << "/emptyfolder/" << filesAndStatus({}, CURLE_OK);
}

void TestCurlWrapper::listing()
{
    QFETCH(QString, path);
    QFETCH(Listing, expected);
    CurlWrapper client;
    // listDirectory compares whole maps, so order, names, sizes and status must all match.
    QCOMPARE(client.listDirectory(store->loginUrl(path)), expected);
}

void TestCurlWrapper::folderEntriesCarryTheIntegerZero()
{
    CurlWrapper client;
    // listing() compares values; this test pins the types themselves: the folder's size is an int,
    // a file's size a string.
    const QVariantList files = client.listDirectory(store->loginUrl()).value("files");
    QVERIFY(!files.isEmpty());
    const QVariantList folder = files.first().toList();
    QCOMPARE(folder.value(0).toString(), QString("Albums"));
    QCOMPARE(folder.value(1).userType(), QMetaType::Int);
    QCOMPARE(files.at(1).toList().value(1).userType(), QMetaType::QString);
}

// A Unix "ls -l" listing used to be read as MS-DOS lines: the owner became the size, and the line
// from the group on the name, so that no file of such a store could be downloaded.
void TestCurlWrapper::unixListing()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("Albums"));
    // Written now, so listed with its time; the older one with its year.
    QVERIFY(fixture::writeFile(dir.filePath("Morning Songs.bin"), "12345"));
    QVERIFY(fixture::writeFile(dir.filePath("Old  Album.bin"), "123"));
    QVERIFY(fixture::dateBack(dir.filePath("Old  Album.bin")));
    // A symbolic link, which appears in the expected files neither as a file nor under its
    // target's size.
    QVERIFY(QFile::link("Morning Songs.bin", dir.filePath("Newest.bin")));
    FtpStore unix(dir.path());
    // The added lines follow the real ones: the Box Set line is read as a file, while the comma
    // line is skipped.
    unix.setListing(FtpStore::UnixListing)
        .addListingLine("-rw-r--r--   1 owner    group    5368709120 Mar 04  2021 Box Set.bin")
        .addListingLine("Morning Songs.bin, 4366 bytes");
    QVERIFY2(unix.start(), qPrintable(unix.errorString()));

    CurlWrapper client;
    QCOMPARE(client.listDirectory(unix.loginUrl()),
        filesAndStatus({ entry("Albums", 0), entry("Morning Songs.bin", "5"), entry("Old  Album.bin", "3"),
                           entry("Box Set.bin", "5368709120") },
            CURLE_OK));
}

// Lines the test store never sends, read from the listing's bytes.
void TestCurlWrapper::listingLines_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QVariantList>("files");
    QTest::addColumn<bool>("readable");

    // Empty input counts as readable: it has no lines at all, only none that fit.
    QTest::newRow("nothing") << QByteArray() << QVariantList() << true;
    QTest::newRow("file and folder, line ends CR LF")
        << QByteArray("01-02-20  03:04PM                 1234 Best Of.bin\r\n"
                      "01-02-20  03:04PM       <DIR>          Jazz Standards\r\n")
        << QVariantList { entry("Best Of.bin", "1234"), entry("Jazz Standards", 0) } << true;
    QTest::newRow("tabs between the columns")
        << QByteArray("01-02-20\t03:04PM\t1234\tTabs.bin\n") << QVariantList { entry("Tabs.bin", "1234") } << true;
    QTest::newRow("lines of fewer columns skipped")
        << QByteArray("total 3\n01-02-20  03:04PM  12\n") << QVariantList() << true;
    QTest::newRow("blanks at the end stay in the name")
        << QByteArray("01-02-20  03:04PM  12  Moon   \n") << QVariantList { entry("Moon   ", "12") } << true;
    QTest::newRow("last line without a line end") << QByteArray("01-02-20  03:04PM  5 One\n01-02-20  03:04PM  6 Two")
                                                  << QVariantList { entry("One", "5"), entry("Two", "6") } << true;
    QTest::newRow("name in UTF-8") << QByteArray("01-02-20  03:04PM  1 Caf\xC3\xA9\n")
                                   << QVariantList { entry(QString::fromUtf8("Caf\xC3\xA9"), "1") } << true;
    QTest::newRow("MS-DOS, four-digit year and 24-hour time")
        << QByteArray("01-02-2020  15:04  77 Late.bin\n") << QVariantList { entry("Late.bin", "77") } << true;

    QTest::newRow("Unix file, time date")
        << QByteArray("-rw-r--r-- 1 owner group 4366 Dec 17 04:47 Morning Songs.bin\r\n")
        << QVariantList { entry("Morning Songs.bin", "4366") } << true;
    QTest::newRow("Unix folder, year date")
        << QByteArray("drwxr-xr-x   2 owner    group        4096 Jan 02  2020 Jazz Standards\r\n")
        << QVariantList { entry("Jazz Standards", 0) } << true;
    QTest::newRow("Unix name keeps its own blanks, leading ones too")
        << QByteArray("-rw-r--r--   1 owner    group          12 Jan 02  2020  Two  Blanks \n")
        << QVariantList { entry(" Two  Blanks ", "12") } << true;
    QTest::newRow("Unix size above 4 GiB")
        << QByteArray("-rw-r--r-- 1 owner group 5368709120 Mar 04  2021 Box Set.bin\n")
        << QVariantList { entry("Box Set.bin", "5368709120") } << true;
    // Twenty digits do not fit in 64 bits, so the line is dropped; being the only line, it leaves
    // the listing unreadable.
    QTest::newRow("Unix size past 64 bits skipped")
        << QByteArray("-rw-r--r-- 1 owner group 99999999999999999999 Mar 04  2021 Huge.bin\n") << QVariantList()
        << false;
    QTest::newRow("Unix owner and group as numbers")
        << QByteArray("-rw-r--r-- 1 1000 1000 42 Mar 04 10:15 Numbers.bin\n")
        << QVariantList { entry("Numbers.bin", "42") } << true;
    QTest::newRow("Unix line without a group") << QByteArray("-rw-r--r-- 1 1000 42 Mar 04 10:15 No Group.bin\n")
                                               << QVariantList { entry("No Group.bin", "42") } << true;
    QTest::newRow("Unix mode with an access list mark")
        << QByteArray("-rw-r--r--+ 1 owner group 10 Dec 17 04:47 Shared.bin\n")
        << QVariantList { entry("Shared.bin", "10") } << true;
    // The device line has "1, 3" in place of a size, and the link would point elsewhere; neither
    // counts as a file, but the listing stays readable.
    QTest::newRow("Unix link and device skipped")
        << QByteArray("total 8\n"
                      "lrwxrwxrwx 1 owner group 7 Dec 17 04:47 Newest.bin -> Best.bin\n"
                      "crw-rw-rw- 1 root root 1, 3 Dec 17 04:47 null\n")
        << QVariantList() << true;
    QTest::newRow("line of neither form skipped beside one that fits")
        << QByteArray("Morning Songs.bin, 4366 bytes\n-rw-r--r-- 1 owner group 5 Dec 17 04:47 One.bin\n")
        << QVariantList { entry("One.bin", "5") } << true;
    QTest::newRow("only lines of neither form")
        << QByteArray("Morning Songs.bin, 4366 bytes\n\n4366 Dec 17 04:47 Morning Songs.bin\n") << QVariantList()
        << false;
    // Blank lines are ignored and do not make a listing unreadable, unlike lines of text in
    // neither form.
    QTest::newRow("blank lines alone") << QByteArray("\r\n  \n") << QVariantList() << true;

    // Names longer than a file name may be used to reach the table and the download whole: a
    // mebibyte of name froze the window for many seconds and took gigabytes.
    const QByteArray unixFile = "-rw-r--r-- 1 owner group 5 Dec 17 04:47 ";
    const QByteArray msDosFile = "01-02-20  03:04PM  5 ";
    // Each character takes two bytes in UTF-8: 125 * 2 + 5 = 255 bytes, the longest name kept,
    // while 126 * 2 + 4 = 256 bytes is one too many.
    const QByteArray fits = QString(QString(125, QChar(0xE9)) + "x.bin").toUtf8();
    const QByteArray tooLong = QString(QString(126, QChar(0xE9)) + ".bin").toUtf8();
    // An ordinary line after each overlong one, which shows that a skipped name does not end the
    // reading.
    const QByteArray kept = msDosFile + "One.bin\n";
    QTest::newRow("Unix name of 256 bytes skipped")
        << unixFile + tooLong + "\n" + kept << QVariantList { entry("One.bin", "5") } << true;
    QTest::newRow("MS-DOS name of 256 bytes skipped")
        << msDosFile + tooLong + "\r\n" + kept << QVariantList { entry("One.bin", "5") } << true;
    QTest::newRow("folder name of 256 bytes skipped")
        << "01-02-20  03:04PM       <DIR>          " + tooLong + "\r\n" + kept << QVariantList { entry("One.bin", "5") }
        << true;
    QTest::newRow("names of 255 bytes in two-byte characters kept")
        << unixFile + fits + "\n" + msDosFile + fits + "\n"
        << QVariantList { entry(QString::fromUtf8(fits), "5"), entry(QString::fromUtf8(fits), "5") } << true;
    QTest::newRow("Unix name of a mebibyte skipped, the lines around it read")
        << kept + unixFile + QByteArray(1024 * 1024, 'a') + ".bin\n" + unixFile + "Two.bin\n"
        << QVariantList { entry("One.bin", "5"), entry("Two.bin", "5") } << true;
    // With its only line skipped, the listing has no line that fits and so is unreadable.
    QTest::newRow("only a name too long") << unixFile + tooLong + "\n" << QVariantList() << false;
}

void TestCurlWrapper::listingLines()
{
    QFETCH(QByteArray, listing);
    QFETCH(QVariantList, files);
    QFETCH(bool, readable);
    // Starts opposite to the expectation, so the check only passes if listingFiles set the flag
    // itself.
    bool read = !readable;
    QCOMPARE(CurlWrapper::listingFiles(listing, &read), files);
    QCOMPARE(read, readable);
}

void TestCurlWrapper::listingFailure_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<Listing>("expected");

    QUrl closed = store->loginUrl();
    // A port with nothing listening, so the connection is refused at once.
    closed.setPort(fixture::closedPort());
    QTest::newRow("closed port") << closed << statusOnly(CURLE_COULDNT_CONNECT);
    QTest::newRow("wrong password") << withPassword(store->loginUrl(), "wrong") << statusOnly(CURLE_LOGIN_DENIED);
    // A listing that went quiet used to block the interface for good: only connecting had a limit.
    QTest::newRow("listing that stalls") << stalling->loginUrl() << statusOnly(CURLE_OPERATION_TIMEDOUT);
    QTest::newRow("server that accepts and never answers") << silent->loginUrl() << statusOnly(CURLE_OPERATION_TIMEDOUT);
    // A listing without end used to be gathered until the memory ran out.
    QTest::newRow("listing without end") << endless->loginUrl() << statusOnly(CURLE_FILESIZE_EXCEEDED);
    // Such a listing used to show its lines as files, each sized by its third word.
    QTest::newRow("listing whose lines are of no form") << garbled->loginUrl() << statusOnly(CURLE_OK);
}

void TestCurlWrapper::listingFailure()
{
    QFETCH(QUrl, url);
    QFETCH(Listing, expected);
    CurlWrapper client;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(client.listDirectory(url), expected);
    // Well within the 10-second connect time-out: the stall limit ended the wait.
    QVERIFY2(clock.elapsed() < (stallSeconds + 4) * 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestCurlWrapper::fileUrlGivesEmptyMap()
{
    CurlWrapper client;
    // Listing a file URL gives a wholly empty map, with neither files nor a status code.
    QCOMPARE(client.listDirectory(store->loginUrl("/Best Of.bin")), Listing());
}

// A cancel sent before an operation began used to be cleared by it, so the operation ran on.
void TestCurlWrapper::cancelBeforeTheOperation()
{
    CurlWrapper lister;
    lister.cancel();
    // The call ends with libcurl's code for a transfer stopped by its callback.
    QCOMPARE(lister.listDirectory(store->loginUrl()), statusOnly(CURLE_ABORTED_BY_CALLBACK));

    CurlWrapper downloader;
    fixture::ProgressRecorder progress;
    progress.listen(&downloader);
    downloader.cancel();
    QVERIFY(!downloader.downloadFile(store->loginUrl("/big.bin"), target("big.bin")));
    // A cancel from before the call leaves no file in the download folder and sends not one
    // progress signal.
    QCOMPARE(out->entries(), QStringList());
    QVERIFY(progress.events.isEmpty());
}

void TestCurlWrapper::download_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("a few bytes, a blank in the name") << "Best Of.bin" << small;
    QTest::newRow("several megabytes") << "big.bin" << big;
    QTest::newRow("a percent sign in the name") << "Hits 100%2.bin" << small;
}

// The range used to go out at the first report, which comes before the size is known: (0, 0),
// a busy bar for the whole download.
void TestCurlWrapper::download()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    CurlWrapper client;
    fixture::ProgressRecorder progress;
    progress.listen(&client);

    // The URL path has a blank or a percent sign, both of which must reach the store as the file's
    // real name.
    QVERIFY(client.downloadFile(store->loginUrl("/" + name), target(name)));
    QCOMPARE(readAll(target(name)), content);
    // downloadProgressFault returns an empty string when the recorded signals match a download of
    // that name and size.
    QCOMPARE(fixture::downloadProgressFault(progress.events, name, content.size()), QString());
    QCOMPARE(out->entries(), QStringList {name});
    QCOMPARE(client.errorString(), QString());
}

void TestCurlWrapper::targetChoice_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("file URL: its last segment") << "/Albums/inside.bin" << "inside.bin";
    // A folder URL is downloaded as its listing, saved under index.txt.
    QTest::newRow("folder URL: index.txt") << "/Albums/" << "index.txt";
}

// With no file name the target lies in the current folder.
void TestCurlWrapper::targetChoice()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(out->path()));
    CurlWrapper client;
    const bool done = client.downloadFile(store->loginUrl(path), QString());
    // Restored before any check, since a failed QVERIFY returns at once and would leave the
    // process in the download folder.
    QDir::setCurrent(saved);

    QVERIFY(done);
    QCOMPARE(out->entries(), QStringList {expected});
}

void TestCurlWrapper::firstReportsShowNoRate()
{
    CurlWrapper client;
    QList<qint64> valueSeconds;
    QList<qint64> textSeconds;
    QStringList texts;
    // Only the second of each signal is kept, to tell which reports fell within the first value's
    // second.
    connect(&client, &CurlWrapper::newProgressValue, this, [&] { valueSeconds << QDateTime::currentSecsSinceEpoch(); });
    connect(&client, &CurlWrapper::newProgressText, this, [&](const QString &text) {
        textSeconds << QDateTime::currentSecsSinceEpoch();
        texts << text;
    });
    QVERIFY(client.downloadFile(store->loginUrl("/big.bin"), target("big.bin")));

    // Report i emitted value i + 1 before it took its sample and text i + 1 after: a text that
    // still fell in the second of the first report's value came from samples of one second.
    QVERIFY(texts.size() > 2);
    // The second text, in the same second as the first value, can only rest on samples of less
    // than a second and shows a zero rate.
    QVERIFY(texts[1].trimmed().endsWith("(0.00 KB/s)"));
    for (int i = 1; i < texts.size() && textSeconds[i] == valueSeconds[1]; ++i)
        QVERIFY2(texts[i].trimmed().endsWith("(0.00 KB/s)"), qPrintable(texts[i]));
}

void TestCurlWrapper::cancelRemovesOnlyThePartialFile_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::newRow("no earlier file") << QByteArray();
    QTest::newRow("earlier good file kept") << QByteArray("an earlier good download");
}

void TestCurlWrapper::cancelRemovesOnlyThePartialFile()
{
    QFETCH(QByteArray, earlier);
    FtpStore slow(root->path());
    // A slower store, so the cancel from the first positive progress value lands well before the
    // end of the 4194304 bytes.
    slow.setRate(1024 * 1024);
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));
    if (!earlier.isEmpty())
        QVERIFY(fixture::writeFile(target("big.bin"), earlier));

    CurlWrapper client;
    int last = 0;
    connect(&client, &CurlWrapper::newProgressValue, this, [&](int value) {
        last = value;
        if (value > 0)
            client.cancel();
    });
    QVERIFY(!client.downloadFile(slow.loginUrl("/big.bin"), target("big.bin")));

    // The cancel came mid-way: some bytes arrived, but fewer than the whole file.
    QVERIFY(last > 0 && last < big.size());
    // With no earlier file, nothing at all must be left; otherwise only the earlier file,
    // unchanged.
    QCOMPARE(out->entries(), earlier.isEmpty() ? QStringList() : QStringList {"big.bin"});
    QCOMPARE(readAll(target("big.bin")), earlier);
}

void TestCurlWrapper::failedDownloadKeepsEarlierFile_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("code");

    QTest::newRow("no such file in the store") << store->loginUrl("/missing.bin") << int(CURLE_REMOTE_FILE_NOT_FOUND);
    QTest::newRow("wrong password") << withPassword(store->loginUrl("/big.bin"), "wrong") << int(CURLE_LOGIN_DENIED);
    QUrl closed = store->loginUrl("/big.bin");
    closed.setPort(fixture::closedPort());
    QTest::newRow("closed port") << closed << int(CURLE_COULDNT_CONNECT);
    // A transfer that stalled used to hang the download job for good.
    QTest::newRow("transfer that stalls") << stalling->loginUrl("/big.bin") << int(CURLE_OPERATION_TIMEDOUT);
    QTest::newRow("server that never answers") << silent->loginUrl("/big.bin") << int(CURLE_OPERATION_TIMEDOUT);
}

// A failed download used to remove the target, also a good file of that name from before.
void TestCurlWrapper::failedDownloadKeepsEarlierFile()
{
    QFETCH(QUrl, url);
    QFETCH(int, code);
    const QByteArray earlier = "an earlier good download";
    QVERIFY(fixture::writeFile(target("big.bin"), earlier));

    CurlWrapper client;
    QVERIFY(!client.downloadFile(url, target("big.bin")));
    // The reason is libcurl's message and code, built the same way as curlReason.
    QCOMPARE(client.errorString(), curlReason(CURLcode(code)));
    QCOMPARE(out->entries(), QStringList {"big.bin"});
    QCOMPARE(readAll(target("big.bin")), earlier);
}

void TestCurlWrapper::zeroByteFile_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::newRow("no earlier file") << QByteArray();
    QTest::newRow("earlier file replaced") << QByteArray("an earlier download");
}

// A file of 0 bytes never reaches the write function and used to leave no file at all.
void TestCurlWrapper::zeroByteFile()
{
    QFETCH(QByteArray, earlier);
    if (!earlier.isEmpty())
        QVERIFY(fixture::writeFile(target("empty.bin"), earlier));
    CurlWrapper client;
    fixture::ProgressRecorder progress;
    progress.listen(&client);
    QVERIFY(client.downloadFile(store->loginUrl("/empty.bin"), target("empty.bin")));
    // The progress signals must still describe a finished download of 0 bytes.
    QCOMPARE(fixture::downloadProgressFault(progress.events, "empty.bin", 0), QString());
    QCOMPARE(out->entries(), QStringList {"empty.bin"});
    QCOMPARE(QFileInfo(target("empty.bin")).size(), 0);
}

void TestCurlWrapper::unwritableTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("relativeTarget");
    QTest::addColumn<QString>("reason");

    const QString notSaved = QStringLiteral("The downloaded file could not be saved under its name.");
    // With content, the failure is libcurl's write error; a file of 0 bytes writes nothing and so
    // fails only when the file is saved under its name.
    QTest::newRow("folder missing") << "Best Of.bin" << "missing/Best Of.bin" << curlReason(CURLE_WRITE_ERROR);
    QTest::newRow("folder missing, 0 bytes") << "empty.bin" << "missing/empty.bin" << notSaved;
    // The target path is an existing folder; the expected reason is the one for saving under the
    // name, not a libcurl write error.
    QTest::newRow("a folder in the target's place") << "Best Of.bin" << "taken" << notSaved;
}

void TestCurlWrapper::unwritableTarget()
{
    QFETCH(QString, name);
    QFETCH(QString, relativeTarget);
    QFETCH(QString, reason);
    // Made in every row, so the checks below also prove no row left a file beside the folder or
    // inside it.
    QVERIFY(QDir(out->path()).mkpath("taken"));

    CurlWrapper client;
    QVERIFY(!client.downloadFile(store->loginUrl("/" + name), target(relativeTarget)));
    QCOMPARE(client.errorString(), reason);
    QCOMPARE(out->entries(), QStringList {"taken"});
    QVERIFY(QFileInfo(target("taken")).isDir());
    QVERIFY(QDir(target("taken")).isEmpty());
}

// The password went to libcurl inside the URL string, where any printed URL carried it.
void TestCurlWrapper::sizeLimit_data()
{
    QTest::addColumn<bool>("endlessStore");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("arrives");

    // A limit of -1 means none; a limit equal to the size still arrives, while one byte less
    // fails.
    QTest::newRow("no limit") << false << "big.bin" << qint64(-1) << true;
    QTest::newRow("limit at the size") << false << "big.bin" << qint64(big.size()) << true;
    QTest::newRow("limit a byte short") << false << "big.bin" << qint64(big.size() - 1) << false;
    // A limit of 0 still lets a 0-byte file arrive.
    QTest::newRow("empty file, limit of nothing") << false << "empty.bin" << qint64(0) << true;
    // A server that sent without end used to fill the disk.
    QTest::newRow("download without end") << true << "big.bin" << qint64(big.size() + 65536) << false;
}

void TestCurlWrapper::sizeLimit()
{
    QFETCH(bool, endlessStore);
    QFETCH(QString, name);
    QFETCH(qint64, limit);
    QFETCH(bool, arrives);
    const QByteArray earlier = "an earlier good download";
    // Written first in every row, so a failed download must leave these bytes, while a good one
    // replaces them.
    QVERIFY(fixture::writeFile(target(name), earlier));

    CurlWrapper client;
    client.setSizeLimit(limit);
    QCOMPARE(client.downloadFile((endlessStore ? endless : store)->loginUrl("/" + name), target(name)), arrives);
    QCOMPARE(out->entries(), QStringList { name });
    // A download that arrives must match the store's own copy of the file, read from the shared
    // tree.
    QCOMPARE(readAll(target(name)), arrives ? readAll(root->filePath(name)) : earlier);
    QCOMPARE(client.errorString(),
        arrives ? QString()
                : QStringLiteral("The store sent more than the %1 bytes expected of this file; nothing of it "
                                 "was kept.")
                      .arg(limit));
}

void TestCurlWrapper::passwordNeverShows()
{
    fixture::ProgressRecorder progress;
    QStringList listings;
    bool cancelling = false;
    // Everything the client prints during these calls is captured, to be searched for the password
    // below.
    const QByteArray printed = fixture::capturedOutput([&] {
        CurlWrapper client;
        progress.listen(&client);
        // Once cancelling is set, the first progress text of the big download cancels it, so a
        // cancelled transfer is covered too.
        connect(&client, &CurlWrapper::newProgressText, &client, [&] {
            if (cancelling)
                client.cancel();
        });
        const auto list = [&](const QUrl &url) {
            QString text;
            // The whole returned map goes through QDebug, so any URL held in it would be part of
            // the text.
            QDebug(&text) << client.listDirectory(url);
            listings << text;
        };
        list(store->loginUrl());
        list(withPassword(store->loginUrl(), "wrong"));
        const auto download = [&](const QString &path, const QString &file) {
            client.downloadFile(store->loginUrl(path), target(file));
            listings << client.errorString();
        };
        download("/Best Of.bin", "Best Of.bin");
        download("/missing.bin", "missing.bin");
        // The missing folder makes this download fail while writing, adding that error message to
        // the checked texts.
        download("/Best Of.bin", "missing/Best Of.bin");
        cancelling = true;
        download("/big.bin", "big.bin");
    });

    // More than 10 signals show the calls reached the store, so the absence of the mark is not
    // from idle calls.
    QVERIFY(progress.events.size() > 10);
    QVERIFY(!(progress.everything() + listings.join('\n')).contains(store->passwordMark()));
    QVERIFY(!printed.contains(store->passwordMark().toLatin1()));
}

QTEST_GUILESS_MAIN(TestCurlWrapper)
#include "tst_curlwrapper.moc"
