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
#include "jobs/outsidetext.h"

namespace {

std::atomic<int> stallSeconds {30};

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

// What one line of a folder listing tells: a file, a folder, a line of a form we know that names
// neither (a link, a device, the "total" line of a Unix listing), or a line of no form we know.
struct ListingLine
{
    enum Kind { File, Folder, Skipped, Unknown };
    Kind kind = Unknown;
    QString name;
    QString size;
};

// A file or folder whose name no file name can hold is none we could fetch or make: such a line
// counts as one of no form. A mebibyte of name would otherwise reach the table, the progress
// label and the download, each working through the whole of it.
ListingLine entry(ListingLine::Kind kind, const QString &name = QString(), const QString &size = QString())
{
    if ((kind == ListingLine::File || kind == ListingLine::Folder) && !CurlWrapper::fitsFileName(name))
        return ListingLine { ListingLine::Unknown, QString(), QString() };
    return ListingLine { kind, name, size };
}

// A size the window can take as a byte count; a column of more digits than 64 bits hold is no size
// a store can mean.
ListingLine file(const QString &name, const QString &size)
{
    bool number = false;
    size.toLongLong(&number);
    return number ? entry(ListingLine::File, name, size) : entry(ListingLine::Unknown);
}

// A pattern for a whole line, whose last part, the name, may hold any character.
QRegularExpression wholeLine(const char *pattern)
{
    return QRegularExpression(
        QRegularExpression::anchoredPattern(QLatin1String(pattern)), QRegularExpression::DotMatchesEverythingOption);
}

ListingLine readListingLine(const QString &row)
{
    // The "ls -l" lines most servers on Unix send: "-rw-r--r-- 1 owner group 4366 Dec 17 04:47
    // Morning Songs.bin", a year in place of the time for older files. Some leave out the group or
    // the link count, and owners may be numbers: the English month after the size tells which
    // column the size is. One blank parts the date from the name, which may begin with blanks.
    static const QRegularExpression unixLine =
        wholeLine("([-dlbcpsD])[-rwxsStTlL?]{9}[+.@]?\\s+(?:\\S+\\s+){1,3}?"
                  "(\\d+)\\s+(?i:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                  "\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4})\\s(.+)");
    // A link or a device whose columns differ (a device shows two numbers for a size), and the
    // count of blocks that "ls" puts first, still come from a server whose lines we read.
    static const QRegularExpression unixOther = wholeLine("[lbcpsD][-rwxsStTlL?]{9}[+.@]?\\s.*");
    static const QRegularExpression unixTotal = wholeLine("\\s*total\\s+\\d+\\s*");
    // Servers of the MS-DOS family: "01-02-20  03:04PM       <DIR>          Albums" or
    // "01-02-20  03:04PM                 1234 Best Of.bin"; the name runs to the end of the line.
    static const QRegularExpression msDosLine = wholeLine("\\s*\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}\\s+\\d{1,2}:\\d{2}"
                                                          "(?::\\d{2})?(?:[AaPp][Mm])?\\s+(<DIR>|\\d+)\\s+(.+)");

    const QRegularExpressionMatch unix = unixLine.match(row);
    if (unix.hasMatch()) {
        const QString type = unix.captured(1);
        if (type == QLatin1String("d"))
            return entry(ListingLine::Folder, unix.captured(3));
        if (type == QLatin1String("-"))
            return file(unix.captured(3), unix.captured(2));
        return entry(ListingLine::Skipped);
    }
    if (unixOther.match(row).hasMatch() || unixTotal.match(row).hasMatch())
        return entry(ListingLine::Skipped);
    const QRegularExpressionMatch msDos = msDosLine.match(row);
    if (!msDos.hasMatch())
        return entry(ListingLine::Unknown);
    if (msDos.captured(1) == QLatin1String("<DIR>"))
        return entry(ListingLine::Folder, msDos.captured(2));
    return file(msDos.captured(2), msDos.captured(1));
}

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
    emit newProgressText(OutsideText::progressLabel(QStringLiteral("Downloading %1 ..."), currentFileName));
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

    if (result == CURLE_OK) {
        bool readable = false;
        const QVariantList files = listingFiles(received.bytes, &readable);
        if (readable)
            listing.insert(QStringLiteral("files"), files);
    }
    listing.insert(QStringLiteral("status_code"), QVariantList {int(result)});
    return listing;
}

QVariantList CurlWrapper::listingFiles(const QByteArray &listing, bool *readable)
{
    QVariantList files;
    bool anyLine = false;
    bool anyKnown = false;
    QTextStream text(listing);
    QString row;
    while (text.readLineInto(&row)) {
        // Blank lines name nothing in either form; some servers end a listing with one.
        if (row.trimmed().isEmpty())
            continue;
        anyLine = true;
        const ListingLine line = readListingLine(row);
        if (line.kind == ListingLine::Unknown)
            continue;
        anyKnown = true;
        if (line.kind == ListingLine::File)
            files.append(QVariant(QVariantList { line.name, line.size }));
        else if (line.kind == ListingLine::Folder)
            files.append(QVariant(QVariantList { line.name, 0 }));
    }
    if (readable)
        *readable = anyKnown || !anyLine;
    return files;
}

bool CurlWrapper::fitsFileName(const QString &name)
{
    // No UTF-16 unit takes less than a byte of UTF-8, so a name far too long is told without
    // encoding the whole of it.
    return name.size() <= longestNameBytes && name.toUtf8().size() <= longestNameBytes;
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

    emit newProgressText(OutsideText::progressLabel(QStringLiteral("Downloading %1 ... %2 of %3 bytes (%4 KB/s)"),
        currentFileName, QString::number(now), QString::number(total), QString::number(rate, 'f', 2)));
}
