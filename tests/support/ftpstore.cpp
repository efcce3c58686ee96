/*
 * Runs the FTP server script as a child process and gives tests what they need to reach it. The
 * chained setters only record options. start() turns them into command-line flags, passes the
 * password through the environment and waits for the script to print its port. url() and
 * loginUrl() are meaningful only after start() succeeds, since serverPort stays 0 until then. The
 * destructor ends the child, first by closing its input and then by killing it.
 */
#include "tests/support/ftpstore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fixture {

namespace {

// The Debian interpreter: it has pyftpdlib, while another python3 may come first on the path.
const char *const python = "/usr/bin/python3";
const char *const userName = "customer";

} // namespace

FtpStore::FtpStore(const QString &root)
    : root(root)
{
    // Characters that a URL has to encode, around a random middle that a test can search for.
    mark = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // Hex digits are never percent-encoded, so the mark stays searchable in every spelling of the
    // password around it.
    secret = QStringLiteral("p@ss:") + mark + QStringLiteral("/w%rd");
}

FtpStore::~FtpStore()
{
    // There is nothing to stop when start() was never called or the server has already exited.
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel(); // the server exits when its standard input closes
    // The orderly exit gets 3 s, then the child is killed and reaped so that no server outlives
    // the store.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Each setter returns the store for chaining, and only start() reads the values, so a call after
// start() leaves the running server as it is.
FtpStore &FtpStore::setListing(Listing listing)
{
    this->listing = listing;
    return *this;
}

FtpStore &FtpStore::setRate(int bytesPerSecond)
{
    rate = bytesPerSecond;
    return *this;
}

// The default of -1, like any negative value, passes no --stall-after flag; a rate of 0 or below
// passes no --rate.
FtpStore &FtpStore::setStallAfter(qint64 bytes)
{
    stallAfter = bytes;
    return *this;
}

FtpStore &FtpStore::setSilent()
{
    silent = true;
    return *this;
}

FtpStore &FtpStore::addListingLine(const QString &line)
{
    extraLines << line;
    return *this;
}

FtpStore &FtpStore::setEndlessListing()
{
    endlessListing = true;
    return *this;
}

FtpStore &FtpStore::setEndlessFile(const QString &name)
{
    endlessFile = name;
    return *this;
}

bool FtpStore::start()
{
    QStringList arguments {QStringLiteral(TUNELARK_FTPSTORE_SCRIPT), QStringLiteral("--root"), root,
                           QStringLiteral("--user"), QString::fromLatin1(userName)};
    if (listing == UnixListing)
        arguments << QStringLiteral("--listing") << QStringLiteral("unix");
    if (rate > 0)
        arguments << QStringLiteral("--rate") << QString::number(rate);
    if (stallAfter >= 0)
        arguments << QStringLiteral("--stall-after") << QString::number(stallAfter);
    if (silent)
        arguments << QStringLiteral("--silent");
    if (!extraLines.isEmpty()) {
        // One line may be longer than the kernel lets an argument be.
        const QByteArray text = (extraLines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        // The temporary file is a member, so it still exists while the script reads it; a short
        // write or a failed flush fails the start.
        if (!lineFile.open() || lineFile.write(text) != text.size() || !lineFile.flush()) {
            error = QStringLiteral("the extra listing lines could not be written: %1").arg(lineFile.errorString());
            return false;
        }
        arguments << QStringLiteral("--extra-lines") << lineFile.fileName();
    }
    if (endlessListing)
        arguments << QStringLiteral("--endless-listing");
    if (!endlessFile.isEmpty())
        arguments << QStringLiteral("--endless-file") << endlessFile;

    // The password goes through the environment, so that it shows in no command line.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FTPSTORE_PASSWORD"), secret);
    process.setProcessEnvironment(environment);
    process.start(QString::fromLatin1(python), arguments);
    // A failure message names the interpreter and Qt's reason.
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("%1 did not start: %2").arg(QString::fromLatin1(python), process.errorString());
        return false;
    }

    // The server prints "port N" once it listens.
    const QDeadlineTimer deadline(10000);
    // Output can arrive in pieces, so this waits until a whole line is buffered. Each wait gets
    // only what is left of the shared ten-second deadline, and a server that exits or stays quiet
    // fails with whatever it wrote to standard error.
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime()))) {
            error = QStringLiteral("the FTP store did not come up: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
            return false;
        }
    }
    const QList<QByteArray> announced = process.readLine().trimmed().split(' ');
    // Only the exact form counts: "port 2121\n" trims and splits into two parts and gives 2121.
    // Any other line, or a port that parses to 0, leaves serverPort at 0 and fails the start.
    serverPort = announced.size() == 2 && announced[0] == "port" ? quint16(announced[1].toUInt()) : 0;
    if (serverPort == 0) {
        error = QStringLiteral("the FTP store announced no port");
        return false;
    }
    return true;
}

QString FtpStore::errorString() const
{
    return error;
}

quint16 FtpStore::port() const
{
    return serverPort;
}

QString FtpStore::user() const
{
    return QString::fromLatin1(userName);
}

QString FtpStore::password() const
{
    return secret;
}

QString FtpStore::passwordMark() const
{
    return mark;
}

QUrl FtpStore::url(const QString &path) const
{
    // The path is given decoded, so a name such as "/a b.mid" is percent-encoded only in the URL's
    // text form.
    QUrl address;
    address.setScheme(QStringLiteral("ftp"));
    address.setHost(QStringLiteral("127.0.0.1"));
    address.setPort(serverPort);
    address.setPath(path, QUrl::DecodedMode);
    return address;
}

QUrl FtpStore::loginUrl(const QString &path) const
{
    // Built on url(), so both share host, port and path. Because the password is set decoded, its
    // ':', '@', '/' and '%' are encoded in the URL's text and decode back to the same password.
    QUrl address = url(path);
    address.setUserName(user(), QUrl::DecodedMode);
    address.setPassword(secret, QUrl::DecodedMode);
    return address;
}

QByteArray storeFileBytes(int size)
{
    // Seeded with the size alone, so equal sizes always give equal bytes and a test can rebuild a
    // file's expected content from its length.
    QRandomGenerator random {quint32(size)};
    QByteArray data(size, Qt::Uninitialized);
    for (char &byte : data)
        byte = char(random.bounded(256));
    return data;
}

bool dateBack(const QString &path)
{
    QFile file(path);
    // setFileTime needs an open file, hence ReadWrite; the time is fixed in UTC, independent of
    // the local time zone.
    return file.open(QIODevice::ReadWrite) &&
        file.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC), QFileDevice::FileModificationTime);
}

quint16 closedPort()
{
    // Binding to port 0 on loopback lets the kernel choose a free port, getsockname reads it back,
    // and closing the socket frees it. The result is 0 when the socket cannot be made, bound or
    // asked.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (probe >= 0 && bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        close(probe);
    return port;
}

} // namespace fixture
