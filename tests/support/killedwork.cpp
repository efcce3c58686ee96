#include "tests/support/killedwork.h"

#include <QProcess>

#include <sys/resource.h>

namespace fixture {

namespace {

qint64 killWhenStopped(QProcess &process, qint64 bytes, QString &error)
{
    if (!process.waitForStarted()) {
        error = QStringLiteral("The probe could not be started: %1").arg(process.errorString());
        return 0;
    }
    const qint64 id = process.processId();
    QByteArray said;
    // Not a measure of anything: only how long a probe that hangs is waited for.
    while (!said.contains("stopped\n") && process.state() == QProcess::Running && process.waitForReadyRead(120000))
        said += process.readAllStandardOutput();
    said += process.readAllStandardOutput();
    if (!said.contains("stopped\n")) {
        process.kill();
        process.waitForFinished();
        error =
            QStringLiteral("The probe never wrote past %1 bytes (exit code %2).").arg(bytes).arg(process.exitCode());
        return 0;
    }
    process.kill();
    // Reaped here, so that the id names no process any more.
    process.waitForFinished();
    return id;
}

// A variable that holds a list separated by colons, with one more item.
void addToList(QProcessEnvironment &environment, const QString &name, const QString &item)
{
    const QString before = environment.value(name);
    environment.insert(name, before.isEmpty() ? item : before + QLatin1Char(':') + item);
}

} // namespace

qint64 killMidWrite(const QString &probe, qint64 bytes, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(probe, QStringList { QString::number(bytes) } + arguments);
    return killWhenStopped(process, bytes, error);
}

qint64 killProgramMidWrite(
    const QString &program, qint64 bytes, const QStringList &arguments, QProcessEnvironment environment, QString &error)
{
    addToList(environment, QStringLiteral("LD_PRELOAD"), QStringLiteral(TUNELARK_WRITE_HOLD_MODULE));
    // A program built with the address sanitizer wants its runtime loaded first; the module only
    // needs to be in the process.
    addToList(environment, QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier([bytes] {
        const rlimit limit { rlim_t(bytes), rlim_t(bytes) };
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(program, arguments);
    return killWhenStopped(process, bytes, error);
}

} // namespace fixture
