#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantList>

struct CurlCallbacks;

// The client of the music store, an FTP server: one folder listing or one download per call, on
// libcurl's easy interface. Downloads report their progress through the progress protocol and stop
// at the next progress report after cancel(). The account's user name and password travel in the
// URL's user information; they go to libcurl as separate options and never into a URL string.
class CurlWrapper : public QObject
{
    Q_OBJECT

public:
    explicit CurlWrapper(QObject *parent = nullptr);
    ~CurlWrapper() override;

    // libcurl's global state; once each, while no other thread uses libcurl.
    static void globalInit();
    static void globalCleanup();

    // How long a listing or a download may go without a byte (and a server without an answer)
    // before it ends with libcurl's time-out, 28. Thirty seconds; tests shorten it.
    static void setStallTimeout(int seconds);
    static int stallTimeout();

    // Downloads url into fileName; an empty fileName takes the URL's last path segment, or
    // "index.txt" for a folder URL. The data goes into a temporary file beside the target that
    // replaces it only when the transfer succeeded, so a failed or cancelled download leaves an
    // earlier file of that name as it was.
    bool downloadFile(const QUrl &url, const QString &fileName);
    // The most bytes the downloads of this client may bring; one that brings more ends there and
    // fails, leaving the disk as it was. A negative value, the start, sets no limit.
    void setSizeLimit(qint64 bytes);
    // Why the last download failed, in words for the user, without the URL; empty after one that
    // succeeded.
    QString errorString() const;

    // Lists a store folder (a URL whose path is empty or ends with "/"). "files" holds one
    // [name, size column] per file or folder the listing names, the size the integer 0 for a
    // folder; "status_code" holds libcurl's result. An empty map: not a folder URL, or no libcurl
    // handle. A listing longer than listingLimit ends with CURLE_FILESIZE_EXCEEDED, one cancelled
    // with CURLE_ABORTED_BY_CALLBACK; neither has "files", and nor has a listing that arrived
    // whole but whose lines are none of a form listingFiles reads.
    QMap<QString, QVariantList> listDirectory(const QUrl &url);
    // A store folder's listing runs to kilobytes; a server that sends more is not a store to
    // believe, and one that never stops would otherwise fill the memory.
    static const qint64 listingLimit = 8 * 1024 * 1024;

    // The "files" list of a listing's bytes as the server sent them. Lines of the MS-DOS form
    // (date, time, size or "<DIR>", name) and of the Unix form (mode, links, owner, group, size,
    // date, name) give one [name, size column] each for a file, [name, 0] for a folder; links and
    // the other kinds are skipped, and so are lines of neither form and lines whose name does not
    // fit a file name, which name no file we could fetch. readable, when given, tells whether the
    // listing was one to read: false when it has lines and not one of them is of either form
    // with a name that fits.
    static QVariantList listingFiles(const QByteArray &listing, bool *readable = nullptr);

    // Whether a store's name can be a file's name here: at most longestNameBytes of UTF-8, the most
    // a name may hold on the file systems the Download and Library folders lie on.
    static bool fitsFileName(const QString &name);
    static constexpr int longestNameBytes = 255;

public slots:
    // Stops the download or listing in hand at its next progress report; sent before one begins,
    // it stops that one before it connects. Nothing clears it again: a cancel sent at any moment
    // after the client was made is never lost, and a cancelled client serves no further operation.
    void cancel();

signals:
    void newProgressRange(int min, int max);
    void newProgressText(QString text);
    void newProgressValue(int value);

private:
    friend struct CurlCallbacks;

    bool isCancelled();
    void setProgressRange(int min, int max);
    void setProgressValue(int value);
    void reportProgress(int now, int total);

    bool cancelled = false;
    QMutex operationMutex;
    QString currentFileName;
    QMutex flagMutex;
    QList<QPair<qint64, qint64>> rateSamples;
    bool rangePending = false;
    QString lastError;
    qint64 sizeLimit = -1;
};
