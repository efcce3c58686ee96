/*
 * Runs TLImportThread, which copies an album package into a library folder, replacing every ".bin"
 * (in any case) in the name with ".lbin". Packages are written below a temporary Downloads folder,
 * and progress text, range, values and critical messages are caught through direct connections.
 * After each run, the library's files, errorString() and alreadyInLibrary() are compared with the
 * case's expectations. Copies that must fail through the file system, from an unwritable folder, a
 * file-size limit or a missing package, run in a separate probe process whose printed lines are
 * matched against failedImport(). Other cases cover skipped packages, files that hold no album,
 * and names that cannot become a library file.
 */
#include "jobs/tlimportthread.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

#include <memory>

#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/ftpstore.h"
#include "tests/support/smfbuilder.h"

using fixture::filesBelow;
using fixture::readFile;

namespace {

QString importingText(const QString &name)
{
    // Padded to 80 characters. The name is the package's file name as given, not the library name.
    return QString("Importing Keyharbor album %1 ...").arg(name).leftJustified(80);
}

// The lines the probe prints for an import whose copy failed for the given reason.
QStringList failedImport(const QString &shownName, const QString &library, const QString &reason)
{
    // The probe prints one line per signal, in the order the job sends them. The critical title
    // and text are joined by " | ", and the reason appears twice, in the message and as the error,
    // each time ending with a full stop. Value 25 is missing, since the copy failed.
    return { "text " + importingText(shownName), "range 0 100", "value 0",
        // The text is plain: it used to be markup of its own, with the names escaped, for a slot
        // that shows plain text.
        "critical Import Failed! | Unable to import the Keyharbor album \"" + shownName +
            "\" into the library folder \"" + library + "\". " + reason + ".",
        "value 75", "value 100", "error " + reason + "." };
}

} // namespace

class TestImportThread : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void copiedUnderLibraryName_data();
    void copiedUnderLibraryName();
    void skipped_data();
    void skipped();
    void readOnlyPackageGivesWritableFile();
    void emptyPathEmitsNothing();
    void failedCopyIsReported_data();
    void failedCopyIsReported();
    void noAlbumIsRefused_data();
    void noAlbumIsRefused();
    void unusableNameIsRefused_data();
    void unusableNameIsRefused();

private:
    QString library() const { return m_dir->filePath("Library"); }
    QString writePackage(const QString &path);
    void runJob(const QString &package);

    std::unique_ptr<QTemporaryDir> m_dir;
    // The bytes every written package gets, unless a test changes them before calling
    // writePackage().
    QByteArray m_package;
    QStringList m_texts;
    QList<QVariantList> m_ranges;
    QList<int> m_values;
    QStringList m_critical;
    QString m_error;
    // Copied from alreadyInLibrary() after the run, so the tests tell a skipped package from an
    // import that failed.
    bool m_skipped = false;
};

void TestImportThread::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(library()));
    QVERIFY(QDir().mkpath(m_dir->filePath("Downloads")));
    m_package = fixture::AlbumPackageWriter()
                    .folder("vk/")
                    .folder("vk/Catalog/")
                    .file("vk/Catalog/12345 Greatest Hits.khl", "")
                    .file("vk/Jazz/Moon River~1.mid", "song")
                    .gzip();
    m_texts.clear();
    m_ranges.clear();
    m_values.clear();
    m_critical.clear();
    m_error.clear();
    m_skipped = false;
}

// An empty string on failure reaches runJob() like the empty path of emptyPathEmitsNothing.
QString TestImportThread::writePackage(const QString &path)
{
    const QString full = m_dir->filePath(path);
    return fixture::writeFile(full, m_package) ? full : QString();
}

void TestImportThread::runJob(const QString &package)
{
    TLImportThread job;
    job.setFileName(package);
    job.setLibraryDir(QDir(library()));
    // Direct connections: the lists are filled in the job's thread while this one only waits.
    connect(&job, &TLImportThread::newProgressText, &job, [this](const QString &text) { m_texts << text; },
            Qt::DirectConnection);
    connect(&job, &TLImportThread::newProgressRange, &job,
            [this](int min, int max) { m_ranges << QVariantList{min, max}; }, Qt::DirectConnection);
    connect(&job, &TLImportThread::newProgressValue, &job, [this](int value) { m_values << value; },
            Qt::DirectConnection);
    connect(&job, &TLImportThread::criticalMessage, &job,
            [this](const QString &title, const QString &text) { m_critical << title << text; }, Qt::DirectConnection);
    job.start();
    job.wait();
    // Read only after wait(), once the job's thread has ended.
    m_error = job.errorString();
    m_skipped = job.alreadyInLibrary();
}

void TestImportThread::copiedUnderLibraryName_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<QString>("libraryName");

    QTest::newRow("lower case") << "Album.bin" << "Album.lbin";
    QTest::newRow("capitals") << "Album.BIN" << "Album.lbin";
    // Every ".bin" is replaced, not only the last. The ".BIN" inside a name also becomes ".lbin",
    // while ".LBIN" is left as it is.
    QTest::newRow("twice") << "Mix.bin.bin" << "Mix.lbin.lbin";
    QTest::newRow("inside the name") << "Best.Bin.Of.bin" << "Best.lbin.Of.lbin";
    QTest::newRow("library name already") << "Album.LBIN"
                                          << "Album.LBIN";
}

void TestImportThread::copiedUnderLibraryName()
{
    QFETCH(QString, packageName);
    QFETCH(QString, libraryName);
    runJob(writePackage("Downloads/" + packageName));

    QCOMPARE(filesBelow(library()), QStringList{libraryName});
    QCOMPARE(readFile(library() + "/" + libraryName), m_package);
    QCOMPARE(m_texts, QStringList{importingText(packageName)});
    QCOMPARE(m_ranges, QList<QVariantList>{QVariantList({0, 100})});
    // A full copy sends 25 between 0 and 75. Skipped and refused imports send only 0, 75 and 100.
    QCOMPARE(m_values, QList<int>({0, 25, 75, 100}));
    QCOMPARE(m_critical, QStringList());
    QCOMPARE(m_error, QString());
    QVERIFY(!m_skipped);
}

void TestImportThread::skipped_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("alreadyInLibrary");

    // The first two rows place the package inside the library itself, the second reaching it by a
    // path with "." and "..". The last two leave an Album.lbin there already, and the name mapping
    // ignores case, so Album.BIN meets it too.
    QTest::newRow("package inside the library folder") << "Library/Album.bin" << "";
    QTest::newRow("package inside, by a path with dots") << "Downloads/../Library/./Album.bin" << "";
    QTest::newRow("album already in the library") << "Downloads/Album.bin" << "Album.lbin";
    QTest::newRow("capitals, album already in the library") << "Downloads/Album.BIN" << "Album.lbin";
}

void TestImportThread::skipped()
{
    QFETCH(QString, package);
    QFETCH(QString, alreadyInLibrary);
    if (!alreadyInLibrary.isEmpty())
        QVERIFY(fixture::writeFile(library() + "/" + alreadyInLibrary, "older copy"));
    const QString path = writePackage(package);
    const QStringList before = filesBelow(library());
    // Recorded so the run can be shown to leave the earlier library file's bytes untouched.
    const QByteArray beforeBytes = readFile(library() + "/" + before.value(0));

    runJob(path);
    QCOMPARE(filesBelow(library()), before);
    QCOMPARE(readFile(library() + "/" + before.value(0)), beforeBytes);
    QCOMPARE(m_values, QList<int>({0, 75, 100}));
    QCOMPARE(m_error, QString());
    // The skip used to look like an import to the caller, so a corrected package never arrived unnoticed.
    QVERIFY(m_skipped);
}

void TestImportThread::readOnlyPackageGivesWritableFile()
{
    const QString package = writePackage("Downloads/Album.bin");
    // Read-only for everyone, so a copy that kept the mode would give a library file no one could
    // write.
    QVERIFY(QFile::setPermissions(package, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));

    runJob(package);
    // Owner, user and group gain write access, but others still only read.
    QCOMPARE(QFile::permissions(library() + "/Album.lbin"),
             QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner
                 | QFile::WriteUser | QFile::WriteGroup);
}

void TestImportThread::emptyPathEmitsNothing()
{
    runJob(QString());
    // An empty path makes the job send nothing at all and copy nothing.
    QCOMPARE(m_texts.size() + m_ranges.size() + m_values.size() + m_critical.size(), 0);
    QCOMPARE(filesBelow(library()), QStringList());
}

void TestImportThread::failedCopyIsReported_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<bool>("libraryReadOnly");
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<bool>("packageMissing");
    QTest::addColumn<QString>("reason");

    QTest::newRow("unwritable library folder")
        << "Album.bin" << true << 0 << false << "No file could be made in the library folder: Permission denied";
    QTest::newRow("full disk") << "Album.bin" << false << 4096 << false
                               << "The library file could not be written: File too large";
    QTest::newRow("package gone, markup in its name")
        << "Rock & <Roll>.bin" << false << 0 << true << "The album file could not be read: No such file or directory";
}

// A copy that failed used to go unreported, so an import that did nothing looked like one that worked.
void TestImportThread::failedCopyIsReported()
{
    QFETCH(QString, packageName);
    QFETCH(bool, libraryReadOnly);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, packageMissing);
    QFETCH(QString, reason);

    // Past the file-size limit, so the copy is cut off after its first blocks.
    m_package += QByteArray(64 * 1024, 'x');
    const QString package = m_dir->filePath("Downloads/" + packageName);
    if (!packageMissing)
        QVERIFY(fixture::writeFile(package, m_package));

    QStringList arguments;
    // The limit goes to the probe as an option, so only the probe process is bound by it.
    if (fileSizeLimit)
        arguments << "--file-size-limit" << QString::number(fileSizeLimit);
    if (libraryReadOnly) {
        QVERIFY(QFile::setPermissions(library(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // Permissions do not stop the superuser: the probe drops to an ordinary user first.
        if (geteuid() == 0) {
            // The ordinary user reaches the package only through folders that grant search to
            // everyone, and reads the package only because it is readable by all. The library
            // stays without write access for that user.
            const QFile::Permissions open = QFile::permissions(library()) | QFile::WriteOwner;
            QVERIFY(QFile::setPermissions(m_dir->path(), open));
            QVERIFY(QFile::setPermissions(m_dir->filePath("Downloads"), open));
            QVERIFY(QFile::setPermissions(package, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            arguments << "--user" << "65534";
        }
    }
    QProcess probe;
    // Options come first, then the package and the library folder.
    probe.start(IMPORT_JOB_PROBE, arguments << package << library());
    QVERIFY(probe.waitForFinished(60000));
    // Exit code 0 only shows that the probe itself ran. The import's failure is found in its
    // output lines.
    QCOMPARE(probe.exitCode(), 0);

    // Dropping empty parts removes the empty piece after the final newline.
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, failedImport(packageName, library(), reason));
    // No partly written library file may stay behind.
    QCOMPARE(filesBelow(library()), QStringList());
}

void TestImportThread::noAlbumIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    const QString noAlbum = "The file is no album package that the library can read, or it holds no songs.";
    // An empty file gets a message of its own; the other three rows share one.
    QTest::newRow("empty") << QByteArray() << "The file is empty.";
    QTest::newRow("random bytes") << fixture::storeFileBytes(4096) << noAlbum;
    QTest::newRow("gzip without a tar archive") << fixture::gzipCompress("no tar archive in here\n") << noAlbum;
    QTest::newRow("album package without songs")
        << fixture::AlbumPackageWriter().folder("vk/").file("vk/Catalog/12345 Empty.khl", "").gzip() << noAlbum;
}

// Such files used to become albums of no songs, whose fault showed only when they were synced.
void TestImportThread::noAlbumIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    m_package = content;
    runJob(writePackage("Downloads/Album.bin"));

    QCOMPARE(m_error, reason);
    QVERIFY(!m_skipped);
    QCOMPARE(m_values, QList<int>({ 0, 75, 100 }));
    // Nothing of it in the library, not even the copy that was checked.
    QCOMPARE(filesBelow(library()), QStringList());
    // Unlike filesBelow(), this listing asks for hidden entries too, so a copy kept under a hidden
    // name would show here.
    QCOMPARE(QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestImportThread::unusableNameIsRefused_data()
{
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<bool>("inLibraryBefore");
    QTest::addColumn<QString>("reason");

    // Such packages used to be copied under a name the album table does not list, where the window
    // could neither show nor delete them, and every later import was told the album was there.
    const QString unlisted = "Its name does not end in \".bin\", so the album table could not list it";
    // U+200B is invisible, so the name looks as if it ended in ".bin" when it does not.
    QTest::newRow("zero-width space after .bin") << "Album.bin" + QString(QChar(0x200B)) << false << unlisted;
    QTest::newRow("no .bin at all") << "Album.tgz" << false << unlisted;
    QTest::newRow("packed after .bin") << "Album.bin.gz" << false << unlisted;
    // An unlisted file of that name in the library does not turn the refusal into a skip.
    QTest::newRow("unlisted file of that name in the library") << "Album.tgz" << true << unlisted;

    // These used to become albums whose keys, "", "." and "..", name no folder: never synced, with
    // no reason given, nor printed with their covers.
    const QString noFolder = "Its name gives no album name that can be a folder of the library";
    QTest::newRow("nothing before .bin") << ".bin" << false << noFolder;
    QTest::newRow("a dot before .bin") << "..bin" << false << noFolder;
    QTest::newRow("two dots before .bin") << "...bin" << false << noFolder;
    QTest::newRow("two dots before .bin, that library file there") << "...bin" << true << noFolder;
    // A key ending in ".wav" is refused like the WAV names in the extract job's hostile album
    // keys.
    QTest::newRow("key that could be a song's WAV") << "Moon River.wav.bin" << false << noFolder;

    // ".lbin" is a byte longer than ".bin": the whole package used to be copied before the rename
    // found the name too long.
    QTest::newRow("library name a byte too long") << QString(125, QChar(0xE9)) + "x.bin" << false
                                                  << "Its name in the library would be longer than a file name may be";
}

void TestImportThread::unusableNameIsRefused()
{
    QFETCH(QString, packageName);
    QFETCH(bool, inLibraryBefore);
    QFETCH(QString, reason);
    // libraryFileName() gives the name the library file would have, so the older copy is placed
    // exactly where a bad import would write.
    const QString libraryName = TLImportThread::libraryFileName(packageName);
    if (inLibraryBefore)
        QVERIFY(fixture::writeFile(library() + "/" + libraryName, "older copy"));
    runJob(writePackage("Downloads/" + packageName));

    QCOMPARE(m_error, reason + ".");
    QCOMPARE(m_critical,
        (QStringList { "Import Failed!",
            "Unable to import the Keyharbor album \"" + packageName + "\" into the library folder \"" + library() +
                "\". " + reason + "." }));
    QVERIFY(!m_skipped);
    QCOMPARE(m_values, QList<int>({ 0, 75, 100 }));
    // The library holds the earlier file alone, or nothing, and its bytes stay "older copy".
    QCOMPARE(QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        inLibraryBefore ? QStringList { libraryName } : QStringList());
    if (inLibraryBefore)
        QCOMPARE(readFile(library() + "/" + libraryName), QByteArray("older copy"));
}

QTEST_GUILESS_MAIN(TestImportThread)
#include "tst_tlimportthread.moc"
