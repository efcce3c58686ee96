#include "bench/benchcommand.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <vector>

static std::vector<const BenchCommand *> &commands()
{
    static std::vector<const BenchCommand *> all;
    return all;
}

BenchCommand::BenchCommand(const char *name, const char *usage, Run run, bool widgets)
    : name(name), usage(usage), run(run), widgets(widgets)
{
    commands().push_back(this);
}

double benchSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long benchPeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long benchChildrenPeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

static int usage()
{
    fprintf(stderr, "usage: tunelark-bench COMMAND ARGS...\n");
    for (const BenchCommand *command : commands())
        fprintf(stderr, "  tunelark-bench %s %s\n", command->name, command->usage);
    return 2;
}

static const BenchCommand *commandNamed(const char *name)
{
    for (const BenchCommand *command : commands()) {
        if (std::strcmp(name, command->name) == 0)
            return command;
    }
    return nullptr;
}

int main(int argc, char **argv)
{
    const BenchCommand *command = argc > 1 ? commandNamed(argv[1]) : nullptr;
    if (!command)
        return usage();
    std::unique_ptr<QCoreApplication> app;
    if (command->widgets) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return command->run(app->arguments().mid(2));
}
