/*
 * Checks LockFile, whose tryLock reports Held, Busy or Failed for a named lock. Leftovers of
 * several kinds at the lock's name are taken over, while a folder with files in it makes tryLock
 * fail. Two LockFile objects on one name exclude each other, and a waiting tryLock with a timeout
 * succeeds once the holder is destroyed.
 */
#include "engine/package/lockfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <memory>
#include <thread>

#include "tests/support/filetree.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"

class TestLockFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void takenOverWhatLiesThere_data();
    void takenOverWhatLiesThere();
    void folderWithFilesIsLeftAlone();
    void oneHolderAtATime();
    void waitEndsWhenTheHolderLetsGo();

private:
    QString lockPath() const { return dir->filePath("folder.lock"); }
    std::string lockName() const { return QFile::encodeName(lockPath()).toStdString(); }

    // Recreated by init() before each test, so every test starts in an empty folder.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestLockFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestLockFile::takenOverWhatLiesThere_data()
{
    QTest::addColumn<QString>("leftover");
    // What lies beside the lock when it has been let go.
    QTest::addColumn<QStringList>("after");
    QTest::newRow("nothing") << "" << QStringList();
    QTest::newRow("an empty file") << "empty" << QStringList();
    QTest::newRow("another computer's lock") << "another computer's lock" << QStringList();
    QTest::newRow("a pipe") << "pipe" << QStringList();
    // The link at the lock's name is replaced, while the pipe it pointed to, folder.lock-pipe,
    // remains after unlock.
    QTest::newRow("a link to a pipe, which stays") << "link to a pipe" << QStringList { "folder.lock-pipe" };
    // Only the link goes; the file it named is read back unchanged below.
    QTest::newRow("a link to a file, which stays") << "link to a file" << QStringList { "kept" };
    QTest::newRow("an empty folder") << "empty folder" << QStringList();
}

// Whatever lies in the lock's place, no holder keeps it: the lock is taken at once, as a file of
// its own, and nothing but the lock's own place is touched.
void TestLockFile::takenOverWhatLiesThere()
{
    QFETCH(QString, leftover);
    QFETCH(QStringList, after);
    if (leftover == "link to a file") {
        QVERIFY(fixture::writeFile(dir->filePath("kept"), "a person's"));
        QVERIFY(QFile::link(dir->filePath("kept"), lockPath()));
    } else if (leftover == "empty folder") {
        QVERIFY(QDir(dir->path()).mkdir("folder.lock"));
    } else if (!leftover.isEmpty()) {
        QVERIFY(fixture::writeLeftover(lockPath(), leftover));
    }
    // A 60-second watchdog guards the take, since a pipe at the lock's name could block an open.
    const fixture::Watchdog watchdog("taking a lock", 60);
    LockFile lock(lockName());
    QCOMPARE(lock.tryLock(), LockFile::Result::Held);
    QVERIFY(lock.errorText().empty());
    struct stat status;
    // lstat rather than stat, so a link left in place would fail this check: the lock must be a
    // regular file itself.
    QVERIFY(lstat(lockName().c_str(), &status) == 0 && S_ISREG(status.st_mode));
    lock.unlock();
    // Unlock removes the lock itself, so only the listed leftovers remain.
    QCOMPARE(fixture::filesBelow(dir->path()), after);
    if (leftover == "link to a file")
        QCOMPARE(fixture::readFile(dir->filePath("kept")), QByteArray("a person's"));
}

void TestLockFile::folderWithFilesIsLeftAlone()
{
    QVERIFY(QDir().mkpath(lockPath()));
    QVERIFY(fixture::writeFile(lockPath() + "/inside", "a person's"));
    LockFile lock(lockName());
    QCOMPARE(lock.tryLock(), LockFile::Result::Failed);
    // The error text must contain the lock's path; it is printed if the check fails.
    QVERIFY2(lock.errorText().find(lockName()) != std::string::npos, lock.errorText().c_str());
    QCOMPARE(fixture::readFile(lockPath() + "/inside"), QByteArray("a person's"));
}

void TestLockFile::oneHolderAtATime()
{
    LockFile first(lockName());
    LockFile second(lockName());
    QCOMPARE(first.tryLock(), LockFile::Result::Held);
    // Busy, not Failed, even between two objects in one process.
    QCOMPARE(second.tryLock(), LockFile::Result::Busy);
    first.unlock();
    QCOMPARE(second.tryLock(), LockFile::Result::Held);
    // The roles swap once the first lets go.
    QCOMPARE(first.tryLock(), LockFile::Result::Busy);
}

// A taker that waits gets the lock once its holder lets go, though the holder removed the file that
// the taker had opened: the fresh one is the lock.
void TestLockFile::waitEndsWhenTheHolderLetsGo()
{
    auto holder = std::make_unique<LockFile>(lockName());
    QCOMPARE(holder->tryLock(), LockFile::Result::Held);
    LockFile waiting(lockName());
    // Destroys the holder after 300 ms, so the destructor must release the lock while the waiter
    // is blocked in tryLock with its 60-second limit.
    std::thread letGo([&] {
        QThread::msleep(300);
        holder.reset();
    });
    QCOMPARE(waiting.tryLock(60000), LockFile::Result::Held);
    letGo.join();
    // The waiter still holds the lock, so a fresh taker is Busy.
    QCOMPARE(LockFile(lockName()).tryLock(), LockFile::Result::Busy);
}

QTEST_GUILESS_MAIN(TestLockFile)
#include "tst_lockfile.moc"
