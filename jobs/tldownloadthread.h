#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QUrl>

class CurlWrapper;

// Downloads one store file into a file on disk in its own thread and relays the store client's
// progress; cancel() stops the running transfer at its next progress report. A failed or
// cancelled download leaves no new file behind; after the run the job tells whether it succeeded
// and, if not, why.
class TLDownloadThread : public QThread
{
    Q_OBJECT

public:
    explicit TLDownloadThread(QObject *parent = nullptr);
    ~TLDownloadThread() override;

    // The file's store URL, with the account's user name and password.
    void setUrl(const QUrl &url);
    void setFileName(const QString &fileName);
    // The file's size as the store's listing gives it: a transfer that brings more than that, and
    // a small margin, is refused and leaves the disk as it was. Unset, nothing is refused.
    void setListedSize(qint64 bytes);
    // The most the transfer may bring: the listed size and the margin, or -1 while no size is listed.
    qint64 sizeLimit() const;

    // Read after the thread has finished: whether the file arrived whole, and the store client's
    // reason when it did not.
    bool succeeded() const;
    QString errorString() const;

public slots:
    void cancel();

signals:
    void newProgressRange(int min, int max);
    void newProgressText(QString text);
    void newProgressValue(int value);

protected:
    void run() override;

private slots:
    void downloadProgressRange(int min, int max);
    void downloadProgressText(QString text);
    void downloadProgressValue(int value);

private:
    QString targetFile;
    mutable QMutex mutex;
    QUrl url;
    CurlWrapper *runningClient = nullptr;
    qint64 listedSize = -1;
    // A cancel that came after start() but before run() had made its client.
    bool cancelRequested = false;
    bool downloaded = false;
    QString failure;
};
