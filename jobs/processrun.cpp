/*
 * Bounds how long a started program may run, and kills and reaps one that overruns before
 * returning.
 */
#include "jobs/processrun.h"

#include <QProcess>

bool finishedWithin(QProcess &process, const QString &program, const QStringList &arguments, int msecs)
{
    process.start(program, arguments);
    process.closeWriteChannel();
    if (process.waitForFinished(msecs))
        return true;
    // A program that failed to start is already NotRunning, so only a live process is killed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return false;
}
