// Preloaded into a program that a test runs under a limit on file sizes and kills at its first write
// past it (fixture::killProgramMidWrite): the program's own code is the one the user runs.
#include "tests/support/writehold.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Whether a file that the program writes into a folder has reached the limit, as a write past it
// leaves it. The memory files of the script engine, which the limit cuts short too, lie in no folder:
// those calls fail as on a full disk, and the program goes on.
bool writtenFileReachedTheLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return true;
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        const int flags = fcntl(descriptor, F_GETFL);
        struct stat status;
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(descriptor, &status) == 0 &&
            S_ISREG(status.st_mode) && status.st_nlink > 0 && rlim_t(status.st_size) >= limit.rlim_cur)
            return true;
    }
    return false;
}

extern "C" void holdAWriteIntoAFolder(int signal)
{
    if (writtenFileReachedTheLimit())
        fixture::holdTheWrite(signal);
}

__attribute__((constructor)) void holdFromTheStart()
{
    std::signal(SIGXFSZ, holdAWriteIntoAFolder);
}

} // namespace
