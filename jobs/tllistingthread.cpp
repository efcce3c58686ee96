#include "jobs/tllistingthread.h"

#include <QMutexLocker>

#include "jobs/curlwrapper.h"

TLListingThread::TLListingThread(QObject *parent)
    : QThread(parent)
{
}

// The caller destroys the job after its wait loop has seen the thread finish; nothing to wait for.
TLListingThread::~TLListingThread() = default;

void TLListingThread::setUrl(const QUrl &url)
{
    QMutexLocker lock(&mutex);
    this->url = url;
}

QMap<QString, QVariantList> TLListingThread::listing() const
{
    QMutexLocker lock(&mutex);
    return result;
}

// Runs in the interface thread. A cancel that comes before run() has made its client is kept for
// it; holding the mutex keeps run() from destroying the client in between.
void TLListingThread::cancel()
{
    QMutexLocker lock(&mutex);
    cancelRequested = true;
    if (runningClient)
        runningClient->cancel();
}

void TLListingThread::run()
{
    CurlWrapper client;
    QUrl folder;
    {
        QMutexLocker lock(&mutex);
        runningClient = &client;
        if (cancelRequested)
            client.cancel();
        folder = url;
    }
    const QMap<QString, QVariantList> found = client.listDirectory(folder);
    QMutexLocker lock(&mutex);
    runningClient = nullptr;
    result = found;
}
