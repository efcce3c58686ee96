/*
 * Exercises the work file helpers. workFilePath names a hidden file beside a target from a dot,
 * the target's name, a marker, the process id and a suffix. workFileOwner reads that id back only
 * from names of the shapes the program writes. removeStaleWorkFiles deletes such files of ended
 * processes from one folder, and replaceWhole puts new contents at a target through a work file.
 * initTestCase records an ended shell's id and this process's id once; the data rows then
 * substitute them for the %1 and %2 placeholders in names.
 */
#include "engine/package/workfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/filetree.h"
#include "tests/support/smfbuilder.h"

using fixture::filesBelow;

class TestWorkFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pathBesideTheTarget_data();
    void pathBesideTheTarget();
    void longNameIsCutBetweenCharacters();
    void owner_data();
    void owner();
    void onlyStaleWorkFilesAreRemoved_data();
    void onlyStaleWorkFilesAreRemoved();
    void missingFolderHasNothingToRemove();
    void replaceWholeTakesThePlaceOfWhatStands_data();
    void replaceWholeTakesThePlaceOfWhatStands();

private:
    // The id of a process that has ended.
    long endedProcess = 0;
    // This process's id as decimal text, as it appears in work file names.
    QString ownId;
};

void TestWorkFile::initTestCase()
{
    ownId = QString::number(QCoreApplication::applicationPid());
    QProcess process;
    // A shell that exits at once gives the id of a process known to have ended; the id is read
    // after start and before the wait, while processId still reports it.
    process.start("sh", { "-c", "exit 0" });
    QVERIFY(process.waitForStarted());
    endedProcess = long(process.processId());
    QVERIFY(process.waitForFinished());
    QVERIFY(endedProcess > 0);
}

void TestWorkFile::pathBesideTheTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("path");
    // The made name is a dot, the target's file name, ".tunelark-", this process's id and the
    // suffix, in the target's folder.
    QTest::newRow("in a folder, with a suffix") << "/music/Wav/Moon River.wav"
                                                << ".SD"
                                                << "/music/Wav/.Moon River.wav.tunelark-%1.SD";
    QTest::newRow("without a folder, a whole copy's") << "Album.bin"
                                                      << ".new"
                                                      << ".Album.bin.tunelark-%1.new";
    // A target that is already hidden still gets a dot in front, giving two.
    QTest::newRow("hidden target") << "out/.hidden"
                                   << ".wav"
                                   << "out/..hidden.tunelark-%1.wav";
}

void TestWorkFile::pathBesideTheTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    const std::string made = workFilePath(target.toStdString(), suffix.toStdString());
    QCOMPARE(QString::fromStdString(made), path.arg(ownId));
    // workFileOwner must read this process's id back from the name just made.
    QCOMPARE(workFileOwner(QFileInfo(QString::fromStdString(made)).fileName().toStdString()),
        long(QCoreApplication::applicationPid()));
}

// A target of a long name used to give a work file that no file system takes.
void TestWorkFile::longNameIsCutBetweenCharacters()
{
    QTemporaryDir dir;
    // 200 bytes: "a" and then two-byte letters, so that byte 160 falls inside a letter.
    const QString name = "a" + QString(99, QChar(0xE9)) + "z";
    const std::string target = QFile::encodeName(dir.filePath(name)).toStdString();
    const std::string path = workFilePath(target, ".sourceA.WG");
    const QString made = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName();
    QCOMPARE(made, "." + name.left(80) + ".tunelark-" + ownId + ".sourceA.WG");
    // Writing the file shows that the shortened name is accepted on disk.
    QVERIFY(fixture::writeFile(QFile::decodeName(QByteArray::fromStdString(path)), "work"));
}

void TestWorkFile::owner_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<long>("owner");
    QTest::newRow("with a suffix") << ".Song.wav.tunelark-4711.SD" << 4711L;
    QTest::newRow("with a suffix of several parts") << ".Song.wav.tunelark-4711.sourceA.WG" << 4711L;
    QTest::newRow("a whole copy's") << ".Album.bin.tunelark-12.new" << 12L;
    // When the marker occurs twice, the id after the last one counts, even if the first is
    // followed by no number.
    QTest::newRow("the marker in the target's own name") << ".a.tunelark-5.wav.tunelark-6.SD" << 6L;
    QTest::newRow("the marker in the target's own name, without an id") << ".a.tunelark-x.wav.tunelark-6.SD" << 6L;
    QTest::newRow("a conversion's output") << ".Song.wav.tunelark-4711.wav" << 4711L;
    QTest::newRow("the media layer's rendering") << ".Song.wav.tunelark-4711.other.aiff" << 4711L;
    QTest::newRow("the replay-gain tool's output of a work file") << ".Song.wav.tunelark-4711.accomp.wav.WG" << 4711L;
    QTest::newRow("a script host's track") << ".medialibrary.tunelark-4711.12.part" << 4711L;
    // Any name of this look used to pass for a work file, a person's own among them.
    QTest::newRow("a suffix the program never writes") << ".backup.tunelark-4711.tar" << 0L;
    // A name of this look with no suffix at all, which the program no longer writes, passed too.
    QTest::newRow("no suffix") << ".Album.bin.tunelark-12" << 0L;
    // The suffix must end the name and match in case.
    QTest::newRow("a suffix written, and more after it") << ".Song.wav.tunelark-4711.SD.old" << 0L;
    QTest::newRow("the case of a suffix changed") << ".Song.wav.tunelark-4711.sd" << 0L;
    // A script host's track needs a decimal count between the id and ".part".
    QTest::newRow("a track without its count") << ".medialibrary.tunelark-4711.part" << 0L;
    QTest::newRow("a track with letters for its count") << ".medialibrary.tunelark-4711.a1.part" << 0L;
    // The last marker decides, and its "x" is no id, so the earlier 5 does not count.
    QTest::newRow("the marker after the id") << ".a.tunelark-5.b.tunelark-x" << 0L;
    QTest::newRow("not hidden") << "Song.wav.tunelark-4711.SD" << 0L;
    QTest::newRow("no target name") << ".tunelark-4711" << 0L;
    QTest::newRow("no id") << ".Song.wav.tunelark-" << 0L;
    // The id must be a positive decimal with no leading zero or trailing letters, and a number too
    // large for a process id is refused.
    QTest::newRow("id with a leading zero") << ".Song.wav.tunelark-0471" << 0L;
    QTest::newRow("id 0") << ".Song.wav.tunelark-0" << 0L;
    QTest::newRow("id followed by letters") << ".Song.wav.tunelark-4711x" << 0L;
    QTest::newRow("id beyond any process") << ".Song.wav.tunelark-99999999999" << 0L;
    QTest::newRow("an older download's name") << ".Album.bin.5f3a9c.part" << 0L;
    QTest::newRow("an older extraction's name") << ".extracting-AbC123" << 0L;
    QTest::newRow("an older import's name") << ".Album.lbin.part" << 0L;
}

void TestWorkFile::owner()
{
    QFETCH(QString, name);
    // QTEST compares the result with the row's owner column, where 0 means the name is no work
    // file.
    QTEST(workFileOwner(name.toStdString()), "owner");
}

void TestWorkFile::onlyStaleWorkFilesAreRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ownWorkBegun");
    QTest::addColumn<bool>("removed");

    // In a name, %1 stands for a process that has ended, %2 for this one, %3 for another that runs.
    QTest::newRow("a conversion step's") << ".Song.wav.tunelark-%1.SD"
                                         << "file" << true << true;
    QTest::newRow("a download's") << ".Album.bin.tunelark-%1.new"
                                  << "file" << true << true;
    QTest::newRow("the replay-gain tool's output") << ".Song.wav.tunelark-%1.sourceA.WG"
                                                   << "file" << true << true;
    QTest::newRow("a script host's track") << ".medialibrary.tunelark-%1.3.part"
                                           << "file" << true << true;
    // With OwnWork::MayRun this process's own files stay, since its work may still be writing
    // them.
    QTest::newRow("this process's, while its work may run") << ".Song.wav.tunelark-%2.SD"
                                                            << "file" << true << false;
    // A process whose id is that of an earlier one, as in a container, used to keep its leftovers
    // for good.
    QTest::newRow("this process's id, before any of its work began") << ".Song.wav.tunelark-%2.SD"
                                                                     << "file" << false << true;
    // %3 is the parent process, which still runs, so its files stay.
    QTest::newRow("a process that runs, before this one's work began") << ".Song.wav.tunelark-%3.SD"
                                                                       << "file" << false << false;
    // A person's file of the same look used to go.
    QTest::newRow("a suffix the program never writes") << ".backup.tunelark-%1.tar"
                                                       << "file" << true << false;
    // An unknown suffix stays even with this process's id before any work began.
    QTest::newRow("a suffix the program never writes, before any work began") << ".backup.tunelark-%2.tar"
                                                                              << "file" << false << false;
    QTest::newRow("no suffix") << ".Album.bin.tunelark-%1"
                               << "file" << true << false;
    // In a folder shared with another user, whose process ids say nothing here, theirs used to go.
    QTest::newRow("another user's") << ".Song.wav.tunelark-%1.SD"
                                    << "another user's file" << true << false;
    QTest::newRow("an older download's name") << ".Album.bin.5f3a9c.part"
                                              << "file" << true << false;
    QTest::newRow("an older extraction's name") << ".extracting-AbC123"
                                                << "file" << true << false;
    QTest::newRow("not hidden") << "Song.wav.tunelark-%1.new"
                                << "file" << true << false;
    // A folder stays, contents and all, even under a stale name.
    QTest::newRow("a folder of a stale name") << ".Folder.tunelark-%1.new"
                                              << "folder" << true << false;
    // The link goes, and what it names stays.
    QTest::newRow("a link of a stale name") << ".Link.wav.tunelark-%1.new"
                                            << "link" << true << true;
}

void TestWorkFile::onlyStaleWorkFilesAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, ownWorkBegun);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(fixture::writeFile(dir.filePath("Song.wav"), "data"));
    // Each placeholder is replaced by its id before the entry is made.
    name.replace("%1", QString::number(endedProcess)).replace("%2", ownId).replace("%3", QString::number(getppid()));
    const QString path = dir.filePath(name);
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkpath(name + "/inside"));
    } else if (kind == "link") {
        QVERIFY(QFile::link(dir.filePath("Song.wav"), path));
    } else {
        QVERIFY(fixture::writeFile(path, "data"));
        if (kind == "another user's file") {
            // Skipped unless running as root, which can give the file to the made-up uid of the
            // effective uid plus 4242.
            if (geteuid() != 0)
                QSKIP("Only the superuser can give a file to another user.");
            QVERIFY(lchown(QFile::encodeName(path).constData(), geteuid() + 4242, getegid()) == 0);
        }
    }
    // Song.wav is always expected to remain beside whatever the row expects.
    QStringList expected { "Song.wav" };
    if (!removed) {
        expected << name;
        if (kind == "folder")
            expected << name + "/inside";
    }
    expected.sort();

    const OwnWork ownWork = ownWorkBegun ? OwnWork::MayRun : OwnWork::NotBegun;
    // The return is the number of entries removed, 1 or 0 in these rows.
    QCOMPARE(removeStaleWorkFiles(QFile::encodeName(dir.path()).toStdString(), ownWork), removed ? 1 : 0);
    QCOMPARE(filesBelow(dir.path()), expected);
    // Song.wav keeps its contents, also when a link to it was removed.
    QCOMPARE(fixture::readFile(dir.filePath("Song.wav")), QByteArray("data"));
}

void TestWorkFile::missingFolderHasNothingToRemove()
{
    QTemporaryDir dir;
    // A missing folder is no error and counts zero removed.
    QCOMPARE(removeStaleWorkFiles(QFile::encodeName(dir.filePath("missing")).toStdString()), 0);
}

void TestWorkFile::replaceWholeTakesThePlaceOfWhatStands_data()
{
    QTest::addColumn<QString>("standing"); // at the target's name, or at its work file's
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("an earlier file") << "file" << true;
    QTest::newRow("a link to a file elsewhere") << "link" << true;
    // A fifo with no reader at the target, which the replacement must not wait on.
    QTest::newRow("a pipe nobody reads") << "pipe" << true;
    // A link already standing at the work file's own name, where an earlier process of this id
    // would leave its work, must not be written through.
    QTest::newRow("a link at the work file's name, an earlier process's of this id") << "work link" << true;
    QTest::newRow("a folder") << "folder" << false;
}

void TestWorkFile::replaceWholeTakesThePlaceOfWhatStands()
{
    QFETCH(QString, standing);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString target = dir.filePath("note");
    // The path with workFilePath's default suffix, where the "work link" row places its link.
    const QString work = QString::fromStdString(workFilePath(target.toStdString()));
    const QString elsewhere = dir.filePath("elsewhere");
    QVERIFY(fixture::writeFile(elsewhere, "theirs"));
    if (standing == "file")
        QVERIFY(fixture::writeFile(target, "the earlier note"));
    else if (standing == "link")
        QVERIFY(QFile::link(elsewhere, target));
    else if (standing == "pipe")
        QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else if (standing == "work link")
        QVERIFY(QFile::link(elsewhere, work));
    else if (standing == "folder")
        QVERIFY(QDir().mkpath(target));

    // The parts are written in order, giving "new bytes".
    QCOMPARE(replaceWhole(target.toStdString(), { "new ", "bytes" }), replaced);
    // The file that a link pointed to stays untouched, so links are replaced, not written through.
    QCOMPARE(fixture::readFile(elsewhere), QByteArray("theirs"));
    // Only elsewhere and note remain, so no work file is left behind whether or not the
    // replacement succeeds.
    QCOMPARE(filesBelow(dir.path()), (QStringList { "elsewhere", "note" }));
    struct stat status;
    QCOMPARE(lstat(QFile::encodeName(target).constData(), &status), 0);
    // On failure the folder stays a folder; on success note is a regular file.
    QCOMPARE(S_ISREG(status.st_mode), replaced);
    if (replaced)
        QCOMPARE(fixture::readFile(target), QByteArray("new bytes"));
}

QTEST_GUILESS_MAIN(TestWorkFile)
#include "tst_workfile.moc"
