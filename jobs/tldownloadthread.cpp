#include "jobs/tldownloadthread.h"

#include <QMutexLocker>

#include <limits>

#include "jobs/curlwrapper.h"

namespace {

// A listing is a moment's picture: a file that the store has since replaced with one a little
// larger still arrives, while a server that sends without end is stopped near the listed size.
const qint64 sizeMargin = 64 * 1024;

} // namespace

TLDownloadThread::TLDownloadThread(QObject *parent)
    : QThread(parent)
{
}

// The caller destroys the job after its wait loop has seen the thread finish; nothing to wait for.
TLDownloadThread::~TLDownloadThread() = default;

void TLDownloadThread::setUrl(const QUrl &url)
{
    QMutexLocker lock(&mutex);
    this->url = url;
}

void TLDownloadThread::setFileName(const QString &fileName)
{
    QMutexLocker lock(&mutex);
    targetFile = fileName;
}

void TLDownloadThread::setListedSize(qint64 bytes)
{
    QMutexLocker lock(&mutex);
    listedSize = bytes;
}

qint64 TLDownloadThread::sizeLimit() const
{
    QMutexLocker lock(&mutex);
    if (listedSize < 0)
        return -1;
    // The listing is the store's word: a size near the largest number would run past it with the
    // margin, and the negative sum would lift the limit altogether.
    const qint64 largest = std::numeric_limits<qint64>::max();
    return listedSize > largest - sizeMargin ? largest : listedSize + sizeMargin;
}

// Runs in the interface thread. Holding the mutex keeps run() from destroying the client in
// between; the client's cancel only sets its flag and never waits for the transfer. Once started,
// the job keeps a cancel that comes before its client exists; one before start() does nothing.
void TLDownloadThread::cancel()
{
    QMutexLocker lock(&mutex);
    if (runningClient)
        runningClient->cancel();
    else if (isRunning())
        cancelRequested = true;
}

void TLDownloadThread::run()
{
    CurlWrapper client;
    client.setSizeLimit(sizeLimit());
    {
        QMutexLocker lock(&mutex);
        runningClient = &client;
        if (cancelRequested)
            client.cancel();
    }
    // The client lives in this thread and the job in the interface thread: the progress is
    // queued and reaches the relays, in order, while the interface processes its events.
    connect(&client, &CurlWrapper::newProgressRange, this, &TLDownloadThread::downloadProgressRange);
    connect(&client, &CurlWrapper::newProgressText, this, &TLDownloadThread::downloadProgressText);
    connect(&client, &CurlWrapper::newProgressValue, this, &TLDownloadThread::downloadProgressValue);

    QUrl source;
    QString target;
    {
        QMutexLocker lock(&mutex);
        source = url;
        target = targetFile;
    }
    const bool arrived = client.downloadFile(source, target);

    disconnect(&client, nullptr, this, nullptr);
    QMutexLocker lock(&mutex);
    runningClient = nullptr;
    downloaded = arrived;
    failure = client.errorString();
}

bool TLDownloadThread::succeeded() const
{
    QMutexLocker lock(&mutex);
    return downloaded;
}

QString TLDownloadThread::errorString() const
{
    QMutexLocker lock(&mutex);
    return failure;
}

void TLDownloadThread::downloadProgressRange(int min, int max)
{
    emit newProgressRange(min, max);
}

void TLDownloadThread::downloadProgressText(QString text)
{
    emit newProgressText(text);
}

void TLDownloadThread::downloadProgressValue(int value)
{
    emit newProgressValue(value);
}
