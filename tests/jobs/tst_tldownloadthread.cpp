#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include "jobs/curlwrapper.h"
#include "jobs/tldownloadthread.h"
#include "tests/support/downloadfolder.h"
#include "tests/support/ftpstore.h"
#include "tests/support/progressrecorder.h"
#include "tests/support/smfbuilder.h"

using fixture::FtpStore;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window's wait: start, then steps of 10 ms with the interface's events processed between
// them; the relays still queued when the thread ends are delivered afterwards.
void runToEnd(TLDownloadThread &job)
{
    job.start(QThread::InheritPriority);
    while (!job.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&job);
}

} // namespace

class TestTLDownloadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void relaysProgressInOrderInTheInterfaceThread();
    void cancelDuringTransfer();
    void cancelBeforeStartAndAfterEndIsHarmless();
    void cancelRightAfterStart();
    void listedSizeBoundsTheTransfer_data();
    void listedSizeBoundsTheTransfer();
    void sizeLimitOfTheLargestSizes_data();
    void sizeLimitOfTheLargestSizes();
    void failureTellsWhy();

private:
    QString target(const QString &name) const { return out->filePath(name); }

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<fixture::DownloadFolder> out;
    std::unique_ptr<FtpStore> store;
    QByteArray big;
};

void TestTLDownloadThread::initTestCase()
{
    CurlWrapper::globalInit();
    root = std::make_unique<QTemporaryDir>();
    out = std::make_unique<fixture::DownloadFolder>();
    QVERIFY(root->isValid() && out->isValid());
    big = fixture::storeFileBytes(3 * 1024 * 1024);
    QVERIFY(fixture::writeFile(root->filePath("Album One.bin"), big));

    store = std::make_unique<FtpStore>(root->path());
    QVERIFY2(store->start(), qPrintable(store->errorString()));
}

void TestTLDownloadThread::cleanupTestCase()
{
    store.reset();
    CurlWrapper::globalCleanup();
}

// Every test starts with an empty download folder, also after one that failed half-way.
void TestTLDownloadThread::cleanup()
{
    out->clear();
}

void TestTLDownloadThread::relaysProgressInOrderInTheInterfaceThread()
{
    TLDownloadThread job;
    job.setFileName(target("Album One.bin"));
    job.setUrl(store->loginUrl("/Album One.bin"));
    fixture::ProgressRecorder progress;
    progress.listen(&job);
    runToEnd(job);

    QCOMPARE(readAll(target("Album One.bin")), big);
    QVERIFY(job.succeeded());
    QCOMPARE(job.errorString(), QString());
    QCOMPARE(fixture::downloadProgressFault(progress.events, "Album One.bin", big.size()), QString());
    for (const fixture::ProgressEvent &event : progress.events)
        QCOMPARE(event.thread, QThread::currentThread());
}

// The progress dialog's canceled() reaches cancel() in the interface thread while the job runs;
// the partial file goes, the good file of that name from before stays.
void TestTLDownloadThread::cancelDuringTransfer()
{
    FtpStore slow(root->path());
    slow.setRate(512 * 1024);
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));
    const QByteArray earlier = "an earlier good download";
    QVERIFY(fixture::writeFile(target("Album One.bin"), earlier));

    TLDownloadThread job;
    job.setFileName(target("Album One.bin"));
    job.setUrl(slow.loginUrl("/Album One.bin"));
    fixture::ProgressRecorder progress;
    progress.listen(&job);
    connect(&job, &TLDownloadThread::newProgressValue, &job, [&](int value) {
        if (value > 0)
            job.cancel();
    });
    runToEnd(job);

    QVERIFY(progress.values().last() < big.size());
    QVERIFY(!job.succeeded());
    QCOMPARE(out->entries(), QStringList {"Album One.bin"});
    QCOMPARE(readAll(target("Album One.bin")), earlier);
}

void TestTLDownloadThread::cancelBeforeStartAndAfterEndIsHarmless()
{
    TLDownloadThread job;
    job.cancel();
    job.setFileName(target("Album One.bin"));
    job.setUrl(store->loginUrl("/Album One.bin"));
    job.cancel();
    runToEnd(job);
    job.cancel();

    QCOMPARE(readAll(target("Album One.bin")), big);
}

// A cancel sent at once after start() used to be lost, before the job had made its client or
// before the client had begun: the download then ran to its end.
void TestTLDownloadThread::cancelRightAfterStart()
{
    FtpStore slow(root->path());
    slow.setRate(256 * 1024);
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));

    TLDownloadThread job;
    job.setFileName(target("Album One.bin"));
    job.setUrl(slow.loginUrl("/Album One.bin"));
    job.start(QThread::InheritPriority);
    job.cancel();
    while (!job.wait(10))
        QCoreApplication::processEvents();

    QVERIFY(!job.succeeded());
    QCOMPARE(out->entries(), QStringList());
}

void TestTLDownloadThread::listedSizeBoundsTheTransfer_data()
{
    QTest::addColumn<bool>("endless");
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<bool>("arrives");

    QTest::newRow("the listed size") << false << qint64(big.size()) << true;
    QTest::newRow("a little above the listed size") << false << qint64(big.size() - 1000) << true;
    // A server that sent without end used to fill the disk before anything stopped it.
    QTest::newRow("far above the listed size") << false << qint64(big.size() / 2) << false;
    QTest::newRow("without end") << true << qint64(big.size()) << false;
}

void TestTLDownloadThread::listedSizeBoundsTheTransfer()
{
    QFETCH(bool, endless);
    QFETCH(qint64, listed);
    QFETCH(bool, arrives);
    FtpStore shop(root->path());
    if (endless)
        shop.setEndlessFile("Album One.bin");
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    const QByteArray earlier = "an earlier good download";
    QVERIFY(fixture::writeFile(target("Album One.bin"), earlier));

    TLDownloadThread job;
    job.setFileName(target("Album One.bin"));
    job.setUrl(shop.loginUrl("/Album One.bin"));
    job.setListedSize(listed);
    runToEnd(job);

    QCOMPARE(job.succeeded(), arrives);
    QCOMPARE(out->entries(), QStringList { "Album One.bin" });
    QCOMPARE(readAll(target("Album One.bin")), arrives ? big : earlier);
    if (!arrives)
        QVERIFY2(job.errorString().startsWith("The store sent more than the "), qPrintable(job.errorString()));
}

void TestTLDownloadThread::sizeLimitOfTheLargestSizes_data()
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<qint64>("limit");

    QTest::newRow("no size listed") << qint64(-1) << qint64(-1);
    QTest::newRow("empty file") << qint64(0) << qint64(64 * 1024);
    QTest::newRow("the margin below the largest size") << largest - 64 * 1024 << largest;
    // A listed size near the largest number used to overflow with the margin (undefined), and the
    // negative sum switched the limit off.
    QTest::newRow("a byte past that") << largest - 64 * 1024 + 1 << largest;
    QTest::newRow("the largest size") << largest << largest;
}

void TestTLDownloadThread::sizeLimitOfTheLargestSizes()
{
    QFETCH(qint64, listed);
    QFETCH(qint64, limit);
    TLDownloadThread job;
    if (listed >= 0)
        job.setListedSize(listed);
    QCOMPARE(job.sizeLimit(), limit);
}

// The job used to return nothing, so a download that failed looked like one that worked.
void TestTLDownloadThread::failureTellsWhy()
{
    TLDownloadThread job;
    job.setFileName(target("missing.bin"));
    job.setUrl(store->loginUrl("/missing.bin"));
    runToEnd(job);

    QVERIFY(!job.succeeded());
    QCOMPARE(job.errorString(), QStringLiteral("Remote file not found (error code 78)."));
    QVERIFY(!job.errorString().contains(store->passwordMark()));
    QCOMPARE(out->entries(), QStringList());
}

QTEST_GUILESS_MAIN(TestTLDownloadThread)
#include "tst_tldownloadthread.moc"
