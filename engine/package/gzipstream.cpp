/*
 * Maps libtar's int stream handles onto zlib gzip streams. openGzipStream opens the file with
 * open(2), wraps the descriptor with gzdopen and records the stream in a process-wide map keyed by
 * that descriptor. The read, write and close calls look the stream up in that map under one mutex.
 * Close removes the entry before closing the stream, so the handle is dead from then on. zlib's
 * result codes are turned into errno values, so libtar sees failures in the style of system calls.
 */
#include "engine/package/gzipstream.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <map>
#include <mutex>

namespace {

// Packages are walked from the interface thread and from the extract job's worker thread.
std::mutex streamsLock;

std::map<int, gzFile> &openStreams()
{
    static std::map<int, gzFile> streams;
    return streams;
}

// The stream of an open handle, or null with errno EBADF.
gzFile streamFor(int handle)
{
    std::lock_guard<std::mutex> lock(streamsLock);
    auto found = openStreams().find(handle);
    if (found != openStreams().end())
        return found->second;
    errno = EBADF;
    return nullptr;
}

// zlib counts in int.
unsigned clampedCount(size_t count)
{
    // gzread and gzwrite return their count as an int, so a larger request is cut to INT_MAX to
    // keep that result representable.
    return static_cast<unsigned>(count > INT_MAX ? INT_MAX : count);
}

// zlib reports its own faults (truncation, corrupt data) without touching errno.
void setErrnoFor(int zlibCode)
{
    // Z_ERRNO with errno set keeps the system's own error. The callers clear errno before each
    // zlib call so that a stale value is not taken for it.
    if (zlibCode == Z_MEM_ERROR)
        errno = ENOMEM;
    else if (zlibCode != Z_ERRNO || errno == 0)
        errno = EIO;
}

} // namespace

int openGzipStream(const char *path, int flags, ...)
{
    int mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }

    const char *gzipMode = nullptr;
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        gzipMode = "rb";
        break;
    case O_WRONLY:
        gzipMode = "wb";
        break;
    default:
        errno = EINVAL;
        return -1;
    }

    const int descriptor = open(path, flags, mode);
    if (descriptor < 0)
        return -1;
    // Cleared so that a gzdopen failure without a system error can be told apart and reported as
    // ENOMEM.
    errno = 0;
    gzFile stream = gzdopen(descriptor, gzipMode);
    if (!stream) {
        const int error = errno ? errno : ENOMEM;
        close(descriptor);
        errno = error;
        return -1;
    }
    std::lock_guard<std::mutex> lock(streamsLock);
    openStreams()[descriptor] = stream;
    return descriptor;
}

int closeGzipStream(int handle)
{
    gzFile stream = nullptr;
    {
        std::lock_guard<std::mutex> lock(streamsLock);
        auto found = openStreams().find(handle);
        if (found != openStreams().end()) {
            stream = found->second;
            // Erased under the lock before gzclose, so any lookup from this point on finds nothing
            // for the handle.
            openStreams().erase(found);
        }
    }
    if (!stream) {
        errno = EBADF;
        return -1;
    }
    errno = 0;
    // gzclose also closes the descriptor; a code other than Z_OK reports an error found while
    // finishing the stream.
    const int code = gzclose(stream);
    if (code == Z_OK)
        return 0;
    setErrnoFor(code);
    return -1;
}

ssize_t readGzipStream(int handle, void *buffer, size_t count)
{
    gzFile stream = streamFor(handle);
    if (!stream)
        return -1;
    errno = 0;
    const int got = gzread(stream, buffer, clampedCount(count));
    int code = Z_OK;
    gzerror(stream, &code);
    // A full count is success whatever gzerror says. A short count with a zlib error (a stream cut
    // off or corrupt) is a failure, while a short count with Z_OK is the end of the data.
    if (got < 0 || (static_cast<unsigned>(got) < clampedCount(count) && code != Z_OK)) {
        setErrnoFor(code);
        return -1;
    }
    return got;
}

ssize_t writeGzipStream(int handle, const void *buffer, size_t count)
{
    gzFile stream = streamFor(handle);
    if (!stream)
        return -1;
    errno = 0;
    const int written = gzwrite(stream, buffer, clampedCount(count));
    // gzwrite gives 0 on an error; writing nothing for an empty request is no error.
    if (written <= 0 && count > 0) {
        int code = Z_OK;
        gzerror(stream, &code);
        setErrnoFor(code);
        return -1;
    }
    return written;
}
