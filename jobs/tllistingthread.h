#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVariantList>

class CurlWrapper;

// Lists the store folder in its own thread, so that the window goes on painting and takes the
// Cancel of its progress dialog while a slow or hostile server answers. cancel() stops the
// listing at the store client's next progress report.
class TLListingThread : public QThread
{
    Q_OBJECT

public:
    explicit TLListingThread(QObject *parent = nullptr);
    ~TLListingThread() override;

    // The store folder's URL, with the account's user name and password.
    void setUrl(const QUrl &url);

    // Read after the thread has finished: the store client's listing map.
    QMap<QString, QVariantList> listing() const;

public slots:
    void cancel();

protected:
    void run() override;

private:
    mutable QMutex mutex;
    QUrl url;
    CurlWrapper *runningClient = nullptr;
    bool cancelRequested = false;
    QMap<QString, QVariantList> result;
};
