#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>

// A real FTP store on 127.0.0.1 for the tests: tests/support/ftpstore.py run by Debian's
// /usr/bin/python3 (which has pyftpdlib) on a free port, serving one folder to one account with a
// fresh random password. The server stops with this object, and on its own when the test process
// dies. Listings answer in MS-DOS style lines unless asked otherwise.
//
//     fixture::FtpStore store(dir.path());
//     QVERIFY2(store.start(), qPrintable(store.errorString()));
//     client.listDirectory(store.loginUrl());
namespace fixture {

class FtpStore
{
public:
    enum Listing { MsDosListing, UnixListing };

    explicit FtpStore(const QString &root);
    ~FtpStore();
    FtpStore(const FtpStore &) = delete;
    FtpStore &operator=(const FtpStore &) = delete;

    // Options, before start().
    FtpStore &setListing(Listing listing);
    // At most this many bytes per second on each data connection.
    FtpStore &setRate(int bytesPerSecond);
    // Each data connection sends this many bytes and then nothing, staying open.
    FtpStore &setStallAfter(qint64 bytes);
    // Accepts connections and never answers, not even with a greeting.
    FtpStore &setSilent();
    // Ends every listing, of either style, with this line as given: names that no file can have,
    // sizes that no test writes, lines of neither style, lines of any length.
    FtpStore &addListingLine(const QString &line);
    // Listings that never end: the folder's lines, then MS-DOS style lines of made-up files without
    // end.
    FtpStore &setEndlessListing();
    // A download of the file of that name sends its bytes and then zeros without end, while the
    // listing gives the file's own size: a server that would fill the disk.
    FtpStore &setEndlessFile(const QString &name);

    // Starts the server and waits until it accepts connections; false with errorString() set.
    bool start();
    QString errorString() const;

    quint16 port() const;
    QString user() const;
    QString password() const;
    // The random middle of the password, which every spelling of it carries (plain, percent-encoded,
    // inside a URL): what a test searches for to see that the password showed nowhere.
    QString passwordMark() const;
    // ftp://127.0.0.1:port followed by path, without user information.
    QUrl url(const QString &path = QStringLiteral("/")) const;
    // The same with the account's user name and password, the way the window keeps the store URL.
    QUrl loginUrl(const QString &path = QStringLiteral("/")) const;

private:
    QString root;
    Listing listing = MsDosListing;
    int rate = 0;
    qint64 stallAfter = -1;
    bool silent = false;
    QStringList extraLines;
    QTemporaryFile lineFile;
    bool endlessListing = false;
    QString endlessFile;
    QString mark;
    QString secret;
    quint16 serverPort = 0;
    QString error;
    QProcess process;
};

// The same pseudo-random bytes for a given size at every call: the content of a store file that a
// download must deliver byte for byte.
QByteArray storeFileBytes(int size);

// Dates the file back to 2 January 2020, long enough ago for a Unix listing to show its year where
// it shows the time of a file written now. False when the date cannot be set.
bool dateBack(const QString &path);

// A port on 127.0.0.1 on which nothing listens (it was free a moment ago), for a store that
// cannot be reached.
quint16 closedPort();

} // namespace fixture
