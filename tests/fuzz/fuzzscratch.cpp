/*
 * Gives each harness a scratch folder of its own, made at the first scratchDir call and removed at
 * normal exit, and writes inputs into it. The other helpers delete a folder tree and cap how large
 * any file of the process may grow.
 */
#include "tests/fuzz/fuzzscratch.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// FTW_DEPTH hands over a folder's entries before the folder, so each folder is already empty when
// it is removed; returning 0 keeps the walk going past failures.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

void removeScratch()
{
    removeTree(scratchDir());
}

} // namespace

const std::string &scratchDir()
{
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        // The process id in the name lets scripts/fuzz remove what a crashed run left behind.
        std::string pattern = base + "/tunelark-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    // Registered after dir is built, so the handler runs at exit before dir is destroyed.
    static const bool cleanup = std::atexit(removeScratch) == 0;
    (void)cleanup;
    return dir;
}

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t done = 0;
    // Loops because write may take fewer bytes than asked.
    while (descriptor >= 0 && done < size) {
        const ssize_t written = write(descriptor, data + done, size - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    if (descriptor < 0 || done != size || close(descriptor) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

void removeTree(const std::string &path)
{
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void limitFileSize(uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(bytes);
    // The soft limit may not exceed the hard limit, or setrlimit refuses the change.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace fuzz
