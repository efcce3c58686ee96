#include "jobs/curlwrapper.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

#include <atomic>
#include <climits>
#include <cstdio>

#include <curl/curl.h>

#include "engine/package/workfile.h"

namespace {

std::atomic<int> stallSeconds {30};

// Every progress label of the system is a field of 80 characters.
QString progressLabel(const QString &text)
{
    return text.leftJustified(80);
}

// The URL goes to libcurl without its user information, the account as separate options: a URL
// that libcurl or anybody else prints then never carries the password.
void setAddress(CURL *curl, const QUrl &url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.adjusted(QUrl::RemoveUserInfo).toEncoded().constData());
    if (!url.userName().isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, url.userName(QUrl::FullyDecoded).toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, url.password(QUrl::FullyDecoded).toUtf8().constData());
    }
}

// A server that accepts and then goes quiet would otherwise hold the caller for good: the listing
// blocks the interface thread, a download the job that the window waits for. Below one byte per
// second for the stall time the transfer ends, and so does the wait for any answer of the server.
void limitStalls(CURL *curl)
{
    const long seconds = CurlWrapper::stallTimeout();
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
}

// The file that receives a download when the caller names none.
QString targetFor(const QUrl &url, const QString &fileName)
{
    if (!fileName.isEmpty())
        return fileName;
    const QString path = url.path();
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return QStringLiteral("index.txt");
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

int cutToInt(curl_off_t bytes)
{
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

// The file a download goes into until it is complete: the target's work file, created beside it,
// renamed over the target when the transfer succeeded, removed otherwise, so that a failed download
// never touches an earlier file of the target's name. One that a killed program left is removed at
// the window's next start. No sync before the rename: a download is the store's copy and can be
// fetched again, and a sync of a large package costs as much as a good part of the transfer.
class PartFile
{
public:
    explicit PartFile(const QString &target)
        : target(target)
    {
    }

    ~PartFile()
    {
        if (file.isOpen())
            file.close();
        if (!committed && !file.fileName().isEmpty())
            file.remove();
    }

    bool isOpen() const { return file.isOpen(); }

    bool open()
    {
        const QString name =
            QFile::decodeName(QByteArray::fromStdString(workFilePath(QFile::encodeName(target).toStdString())));
        // A file of that name is one an earlier process of this id left: one download at a time
        // goes to a target.
        for (int attempt = 0; attempt < 2; ++attempt) {
            file.setFileName(name);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return true;
            if (!QFile::remove(name))
                break; // the folder cannot take the file
        }
        file.setFileName(QString());
        return false;
    }

    qint64 write(const char *data, qint64 size) { return file.write(data, size); }

    bool commit()
    {
        if (!file.isOpen() && !open())
            return false;
        file.close();
        if (file.error() != QFileDevice::NoError)
            return false;
        committed = std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) == 0;
        return committed;
    }

private:
    QString target;
    QFile file;
    bool committed = false;
};

// Where a download's bytes go, and how many of them the caller allows.
struct DownloadSink
{
    PartFile &file;
    qint64 limit;
    qint64 received = 0;
    bool overLimit = false;
};

// Where a listing's bytes go, up to the limit of a listing.
struct ListingSink
{
    QByteArray bytes;
    bool overLimit = false;
};

} // namespace

// The libcurl callbacks, kept here with libcurl's own types.
struct CurlCallbacks
{
    // Returning less than it was given makes libcurl end the transfer with its write error.
    static size_t writeToDevice(char *data, size_t size, size_t count, void *device)
    {
        auto *sink = static_cast<DownloadSink *>(device);
        const qint64 length = qint64(size * count);
        if (sink->limit >= 0 && length > sink->limit - sink->received) {
            sink->overLimit = true;
            return 0;
        }
        sink->received += length;
        PartFile *file = &sink->file;
        if (!file->isOpen() && !file->open())
            return 0;
        const qint64 written = file->write(data, length);
        return written < 0 ? 0 : size_t(written);
    }

    static size_t appendToByteArray(char *data, size_t size, size_t count, void *buffer)
    {
        auto *sink = static_cast<ListingSink *>(buffer);
        const qsizetype length = qsizetype(size * count);
        if (length > CurlWrapper::listingLimit - sink->bytes.size()) {
            sink->overLimit = true;
            return 0;
        }
        sink->bytes.append(data, length);
        return size * count;
    }

    // A listing reports no progress; its callback only passes on a cancel.
    static int listingProgressCallback(void *client, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<CurlWrapper *>(client)->isCancelled() ? 1 : 0;
    }

    static int curlProgressCallback(void *client, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto *wrapper = static_cast<CurlWrapper *>(client);
        wrapper->reportProgress(cutToInt(now), cutToInt(total));
        return wrapper->isCancelled() ? 1 : 0;
    }
};

CurlWrapper::CurlWrapper(QObject *parent)
    : QObject(parent)
{
}

CurlWrapper::~CurlWrapper() = default;

void CurlWrapper::globalInit()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void CurlWrapper::globalCleanup()
{
    curl_global_cleanup();
}

void CurlWrapper::setStallTimeout(int seconds)
{
    stallSeconds = seconds;
}

int CurlWrapper::stallTimeout()
{
    return stallSeconds;
}

void CurlWrapper::setSizeLimit(qint64 bytes)
{
    sizeLimit = bytes;
}

bool CurlWrapper::downloadFile(const QUrl &url, const QString &fileName)
{
    QMutexLocker operation(&operationMutex);
    {
        // The cancel flag stays as it is: a cancel sent between the client's making and this
        // point belongs to this download.
        QMutexLocker flags(&flagMutex);
        rangePending = true;
    }
    const QString target = targetFor(url, fileName);
    lastError.clear();
    if (isCancelled()) {
        lastError = QStringLiteral("The download was cancelled.");
        return false;
    }

    CURL *curl = curl_easy_init();
    if (!curl) {
        lastError = QStringLiteral("No transfer could be started.");
        return false;
    }

    currentFileName = QFileInfo(target).fileName();
    rateSamples.clear();
    emit newProgressText(progressLabel(QStringLiteral("Downloading %1 ...").arg(currentFileName)));
    emit newProgressValue(0);

    PartFile file(target); // opened at the first write
    DownloadSink sink { file, sizeLimit };
    setAddress(curl, url);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlCallbacks::writeToDevice);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::curlProgressCallback);
    // The download runs in a worker thread, where libcurl must not touch the process's signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Packages run to hundreds of megabytes: fewer, larger reads and writes than libcurl's 16 KiB.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024);
    limitStalls(curl);

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    if (sink.overLimit) {
        lastError =
            QStringLiteral("The store sent more than the %1 bytes expected of this file; nothing of it was kept.")
                .arg(sizeLimit);
        return false;
    }
    if (result != CURLE_OK) {
        // libcurl's own words name the failure, never the address.
        lastError = QStringLiteral("%1 (error code %2).")
                        .arg(QString::fromLatin1(curl_easy_strerror(result)), QString::number(int(result)));
        return false;
    }
    // A file of 0 bytes never reaches the write function; commit() still gives it its empty file.
    if (!file.commit()) {
        lastError = QStringLiteral("The downloaded file could not be saved under its name.");
        return false;
    }
    return true;
}

QString CurlWrapper::errorString() const
{
    return lastError;
}

QMap<QString, QVariantList> CurlWrapper::listDirectory(const QUrl &url)
{
    QMutexLocker operation(&operationMutex);
    QMap<QString, QVariantList> listing;
    const QString path = url.path();
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        return listing;

    CURL *curl = curl_easy_init();
    if (!curl)
        return listing;

    ListingSink received;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    setAddress(curl, url);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlCallbacks::appendToByteArray);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::listingProgressCallback);
    limitStalls(curl);

    CURLcode result = isCancelled() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (received.overLimit)
        result = CURLE_FILESIZE_EXCEEDED;

    if (result == CURLE_OK)
        listing.insert(QStringLiteral("files"), listingFiles(received.bytes));
    listing.insert(QStringLiteral("status_code"), QVariantList {int(result)});
    return listing;
}

QVariantList CurlWrapper::listingFiles(const QByteArray &listing)
{
    // Date, time, the size or "<DIR>", then the name, which may hold blanks.
    static const QRegularExpression line(QStringLiteral("\\S+\\s+\\S+\\s+(\\S+)\\s+(.+)"));
    QVariantList files;
    QTextStream text(listing);
    QString row;
    while (text.readLineInto(&row)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const QString size = match.captured(1);
        const QString name = match.captured(2);
        files.append(QVariant(QVariantList {name, size == QLatin1String("<DIR>") ? QVariant(0) : QVariant(size)}));
    }
    return files;
}

void CurlWrapper::cancel()
{
    QMutexLocker flags(&flagMutex);
    cancelled = true;
}

bool CurlWrapper::isCancelled()
{
    QMutexLocker flags(&flagMutex);
    return cancelled;
}

void CurlWrapper::setProgressRange(int min, int max)
{
    {
        QMutexLocker flags(&flagMutex);
        if (!rangePending)
            return;
        rangePending = false;
    }
    emit newProgressRange(min, max);
}

void CurlWrapper::setProgressValue(int value)
{
    emit newProgressValue(value);
}

void CurlWrapper::reportProgress(int now, int total)
{
    // libcurl reports before the server has given the size; a range of (0, 0) sent then would
    // leave the bar busy for the whole download, since the range goes out only once.
    if (total > 0)
        setProgressRange(0, total);
    setProgressValue(now);

    rateSamples.append(qMakePair(QDateTime::currentSecsSinceEpoch(), qint64(now)));
    while (rateSamples.size() > 1000)
        rateSamples.removeFirst();

    // A sliding window over the latest reports; whole bytes per second, then kilobytes.
    double rate = 0.0;
    const QPair<qint64, qint64> &oldest = rateSamples.first();
    const QPair<qint64, qint64> &newest = rateSamples.last();
    if (newest.first != oldest.first)
        rate = double(quint64(newest.second - oldest.second) / quint64(newest.first - oldest.first)) / 1000.0;

    // One pass over the pattern, so that a "%2" in a file name stays as it is.
    emit newProgressText(progressLabel(QStringLiteral("Downloading %1 ... %2 of %3 bytes (%4 KB/s)")
                                           .arg(currentFileName, QString::number(now), QString::number(total),
                                                QString::number(rate, 'f', 2))));
}
