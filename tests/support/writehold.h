#pragma once

#include <unistd.h>

#include <csignal>

namespace fixture {

// The kernel raises SIGXFSZ in the writing thread when a write takes a file past the process's limit
// on file sizes. This handler keeps the thread there, after saying "stopped" on standard output, so
// that a test can kill the process at that point, as a crash or a person ends the program.
extern "C" inline void holdTheWrite(int)
{
    static const char line[] = "stopped\n";
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        _exit(4);
    for (;;)
        pause();
}

inline void holdWritesPastTheLimit()
{
    std::signal(SIGXFSZ, holdTheWrite);
}

} // namespace fixture
