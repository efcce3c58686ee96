#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include "jobs/curlwrapper.h"
#include "jobs/tllistingthread.h"
#include "tests/support/ftpstore.h"
#include "tests/support/smfbuilder.h"

using fixture::FtpStore;

class TestTLListingThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { CurlWrapper::globalInit(); }
    void cleanupTestCase() { CurlWrapper::globalCleanup(); }
    void cancel_data();
    void cancel();
};

void TestTLListingThread::cancel_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("files");
    QTest::newRow("listed to its end") << false << int(CURLE_OK) << 1;
    // A listing without end, so that a cancel that went astray shows as the listing's limit.
    QTest::newRow("cancelled at once after start") << true << int(CURLE_ABORTED_BY_CALLBACK) << 0;
}

// The window's Cancel may come before the job has made its store client: it must stop the listing
// all the same.
void TestTLListingThread::cancel()
{
    QFETCH(bool, cancelled);
    QFETCH(int, status);
    QFETCH(int, files);
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), "an album"));
    FtpStore shop(root.path());
    if (cancelled)
        shop.setEndlessListing().setRate(1024 * 1024);
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));

    TLListingThread job;
    job.setUrl(shop.loginUrl());
    job.start(QThread::InheritPriority);
    if (cancelled)
        job.cancel();
    while (!job.wait(10))
        QCoreApplication::processEvents();

    const QMap<QString, QVariantList> listing = job.listing();
    QCOMPARE(listing.value(QStringLiteral("status_code")), QVariantList { status });
    QCOMPARE(listing.value(QStringLiteral("files")).size(), files);
}

QTEST_GUILESS_MAIN(TestTLListingThread)
#include "tst_tllistingthread.moc"
