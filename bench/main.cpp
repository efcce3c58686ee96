/*
 * Runs one named benchmark command. Each command is a namespace-scope BenchCommand that adds
 * itself to a shared list when it is constructed, before main runs. main looks up the first
 * argument in that list and passes it the remaining arguments. The file also gives the commands
 * shared helpers for wall time, peak memory of the process and its children, and running an
 * external tool to completion.
 */
#include "bench/benchcommand.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

// A function-local static is built on first use, so the list exists even when a BenchCommand in
// another file is constructed first; the order of static initialisation across files is
// unspecified.
static std::vector<const BenchCommand *> &commands()
{
    static std::vector<const BenchCommand *> all;
    return all;
}

BenchCommand::BenchCommand(const char *name, const char *usage, Run run)
    : name(name), usage(usage), run(run)
{
    // Only the pointer is kept, so every command must live until main's lookup is done, as
    // namespace-scope statics do.
    commands().push_back(this);
}

double benchSeconds()
{
    using namespace std::chrono;
    // The steady clock's epoch is arbitrary, so only differences between two calls mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long benchPeakKiB()
{
    // The kernel's high-water mark of the resident memory, which benchResetPeak can set back.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    // This fallback is used when /proc cannot be read or has no VmHWM line; ru_maxrss cannot be
    // set back by benchResetPeak.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool benchResetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

long benchChildrenPeakKiB()
{
    rusage usage {};
    // RUSAGE_CHILDREN covers only children that have ended and been waited for.
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

bool benchRun(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Standard error is forwarded so that a tool's complaints show, while its standard output is
    // thrown away.
    process.setStandardOutputFile(QProcess::nullDevice());
    // A tool given no file reads its standard input; it gets nothing there, not a pipe that
    // stays open for ever.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits with no time limit; the call is false if the tool cannot start, crashes or exits
    // non-zero.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

static int usage()
{
    fprintf(stderr, "usage: tunelark-bench COMMAND ARGS...\n");
    for (const BenchCommand *command : commands())
        fprintf(stderr, "  tunelark-bench %s %s\n", command->name, command->usage);
    return 2;
}

int main(int argc, char **argv)
{
    // Some commands run the window; without a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const BenchCommand *command : commands()) {
        // The first command with the name wins.
        if (name == QLatin1String(command->name))
            return command->run(args);
    }
    return usage();
}
