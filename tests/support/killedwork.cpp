#include "tests/support/killedwork.h"

#include <QProcess>

namespace fixture {

qint64 killMidWrite(const QString &probe, qint64 bytes, const QStringList &arguments, QString &error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(probe, QStringList { QString::number(bytes) } + arguments);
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

} // namespace fixture
