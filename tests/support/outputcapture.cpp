/*
 * Points the process's standard output and error descriptors at one temporary file while run()
 * runs, then puts the saved descriptors back and reads the file. It returns an empty array when no
 * temporary file can be opened.
 */
#include "tests/support/outputcapture.h"

#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace fixture {

QByteArray capturedOutput(const std::function<void()> &run)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArray();
    // Flushing C stdio before and after the switch puts text buffered earlier, or written during
    // run(), on the correct side of the switch.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(capture.handle(), STDOUT_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    run();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    capture.seek(0);
    return capture.readAll();
}

} // namespace fixture
