#pragma once

#include <QStringList>

// A subcommand of tunelark-bench. Each bench source file defines one static BenchCommand, which
// registers itself; main() dispatches on the first argument.
struct BenchCommand
{
    using Run = int (*)(const QStringList &args);
    BenchCommand(const char *name, const char *usage, Run run);

    const char *name;
    const char *usage;
    Run run;
};

// Wall-clock seconds since an arbitrary start, and the process's peak resident memory in KiB
// (since the last benchResetPeak).
double benchSeconds();
long benchPeakKiB();
// Starts the peak anew from the memory the process holds now, so that what came before (writing
// the bench's input, say) does not hide the peak of what is measured next; false where the system
// cannot.
bool benchResetPeak();
// The largest peak resident memory of the child processes waited for so far, in KiB.
long benchChildrenPeakKiB();
// Runs a tool to its end, its output thrown away and its errors shown; true when it ended with
// exit code 0.
bool benchRun(const QString &program, const QStringList &arguments);
