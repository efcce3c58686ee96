#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace fixture {

// Runs the work probe (tests/jobs/workprobe) with the arguments until it stands in the middle of
// a write that takes a file past bytes, then kills it with SIGKILL, as a crash or a person ends
// the program. The killed process's id; 0 with error set when the probe ended before it got that
// far, or could not be run.
//
//     const qint64 killed = fixture::killMidWrite(WORK_PROBE, 1 << 20, {"import", package, library}, error);
qint64 killMidWrite(const QString &probe, qint64 bytes, const QStringList &arguments, QString &error);

// The same for any program, such as the script host, run in the environment: the limit is set in
// its process and a module preloaded into it holds the write.
qint64 killProgramMidWrite(const QString &program, qint64 bytes, const QStringList &arguments,
    QProcessEnvironment environment, QString &error);

} // namespace fixture
