// Runs one import in a process of its own, under limits the test process must not live under: a
// file-size limit that stands in for a full disk, or an unprivileged user for whom a read-only
// folder really is read-only. Prints every signal of the job on a line of its own, then the
// job's reason when the import failed.
//
//   importjobprobe [--file-size-limit BYTES] [--user UID] PACKAGE LIBRARY
#include <QCommandLineParser>
#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "jobs/tlimportthread.h"

static void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption sizeLimit("file-size-limit", "Largest file the process may write.", "bytes");
    const QCommandLineOption user("user", "User to run the import as.", "uid");
    parser.addOption(sizeLimit);
    parser.addOption(user);
    parser.addPositionalArgument("package", "Album package to import.");
    parser.addPositionalArgument("library", "Library folder.");
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);

    if (parser.isSet(sizeLimit)) {
        // Ignored, the signal turns a write past the limit into a plain EFBIG, as a full disk
        // turns it into ENOSPC.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = parser.value(sizeLimit).toULongLong();
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
    }
    if (parser.isSet(user)) {
        const uid_t id = parser.value(user).toUInt();
        if (setgid(id) != 0 || setuid(id) != 0)
            return 3;
    }

    TLImportThread job;
    job.setFileName(parser.positionalArguments().at(0));
    job.setLibraryDir(QDir(parser.positionalArguments().at(1)));
    QObject::connect(&job, &TLImportThread::newProgressText, &job,
                     [](const QString &text) { print("text " + text); }, Qt::DirectConnection);
    QObject::connect(&job, &TLImportThread::newProgressRange, &job,
                     [](int min, int max) { print(QString("range %1 %2").arg(min).arg(max)); }, Qt::DirectConnection);
    QObject::connect(&job, &TLImportThread::newProgressValue, &job,
                     [](int value) { print(QString("value %1").arg(value)); }, Qt::DirectConnection);
    QObject::connect(&job, &TLImportThread::criticalMessage, &job,
                     [](const QString &title, const QString &text) { print("critical " + title + " | " + text); },
                     Qt::DirectConnection);
    job.start();
    job.wait();
    if (!job.errorString().isEmpty())
        print("error " + job.errorString());
    return 0;
}
