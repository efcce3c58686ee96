/*
 * Makes the leftovers that tests put in the place of a lock file, and supplies the data rows that
 * test them. Each kind maps to one way of making it; an unknown kind makes nothing and gives
 * false.
 */
#include "tests/support/leftoverfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include "tests/support/smfbuilder.h"

namespace fixture {

namespace {

// The shell is reaped before its id is returned, so the id names no running process; the result is
// 0 if the shell did not start.
qint64 endedProcess()
{
    QProcess process;
    process.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exit 0") });
    if (!process.waitForStarted())
        return 0;
    const qint64 id = process.processId();
    process.waitForFinished();
    return id;
}

bool makePipe(const QString &path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

} // namespace

bool writeLeftover(const QString &path, const QString &kind)
{
    if (kind == QLatin1String("empty"))
        return writeFile(path, QByteArray());
    if (kind == QLatin1String("another computer's lock")) {
        const qint64 ended = endedProcess();
        // The lock holds three lines: the ended id, the program name and a made-up host name.
        return ended > 0 && writeFile(path, QByteArray::number(ended) + "\nTunelark\nanother-computer\n");
    }
    if (kind == QLatin1String("pipe"))
        return makePipe(path);
    if (kind == QLatin1String("link to a pipe"))
        return makePipe(path + QStringLiteral("-pipe")) && QFile::link(path + QStringLiteral("-pipe"), path);
    if (kind == QLatin1String("folder with a file"))
        return QDir().mkpath(path) && writeFile(path + QStringLiteral("/kept"), "a person's file");
    return false;
}

// There are rows for four of the kinds; the folder kind has none here.
void leftoverLockRows()
{
    QTest::addColumn<QString>("leftover");
    QTest::newRow("an empty lock, as a kill while it was written leaves") << "empty";
    QTest::newRow("a lock of a process gone, from another computer") << "another computer's lock";
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to a pipe";
}

} // namespace fixture
