#include "engine/package/lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// How often a taker that waits looks again: a holder lets go between two operations, and the one
// waiting for it should follow soon after.
constexpr int pollMsecs = 50;
// A holder that lets go removes the file, so the file a taker opened may have gone by the time it
// holds it. A taker that meets that again and again, as where many take turns, is told Busy and
// looks again later rather than spinning.
constexpr int mostRounds = 16;

bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool regularFileAt(const std::string &path, struct stat &status)
{
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool somethingElseAt(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

LockFile::LockFile(std::string path)
    : filePath(std::move(path))
{
}

LockFile::~LockFile()
{
    unlock();
}

LockFile::Result LockFile::tryLock(int waitMsecs)
{
    if (descriptor >= 0)
        return Result::Held;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(waitMsecs, 0));
    for (;;) {
        const Result result = takeOnce();
        const Clock::time_point now = Clock::now();
        if (result != Result::Busy || now >= until)
            return result;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(pollMsecs), until - now));
    }
}

LockFile::Result LockFile::takeOnce()
{
    error.clear();
    for (int round = 0; round < mostRounds; ++round) {
        if (somethingElseAt(filePath)) {
            const Result cleared = clearDamage();
            if (cleared != Result::Held)
                return cleared;
            continue;
        }
        // Never waits, whatever took the file's place since the look above, and a program the
        // holder starts does not keep the lock once the holder is gone. Reading is all a lock
        // needs, so a file that lost its write permission still serves.
        const int opened = open(filePath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (opened < 0) {
            const int openError = errno;
            if (openError == EINTR || somethingElseAt(filePath))
                continue;
            error = "The lock file " + filePath + " cannot be opened: " + std::strerror(openError);
            return Result::Failed;
        }
        struct stat held;
        if (fstat(opened, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(opened);
            continue;
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int lockError = errno;
            close(opened);
            if (lockError == EWOULDBLOCK)
                return Result::Busy;
            if (lockError == EINTR)
                continue;
            error = "The lock file " + filePath + " cannot be locked: " + std::strerror(lockError);
            return Result::Failed;
        }
        // The holder before may have let go and removed the file after it was opened here: the
        // lock is the file that lies at the path now.
        struct stat now;
        if (regularFileAt(filePath, now) && sameFile(now, held)) {
            descriptor = opened;
            return Result::Held;
        }
        close(opened);
    }
    return Result::Busy;
}

LockFile::Result LockFile::clearDamage()
{
    // Two takers that met the same damage must not both clear it: the later one would remove the
    // fresh file the first one holds by then. The folder's own lock keeps them apart for the
    // moment it takes; it is never waited for.
    const std::string folder = folderOf(filePath);
    const int guard = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (guard < 0) {
        error = "The folder of the lock file " + filePath + " cannot be opened: " + std::strerror(errno);
        return Result::Failed;
    }
    if (flock(guard, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        close(guard);
        if (lockError == EWOULDBLOCK || lockError == EINTR)
            return Result::Busy;
        error = "The folder of the lock file " + filePath + " cannot be locked: " + std::strerror(lockError);
        return Result::Failed;
    }
    // None of it is anybody's data: a link goes without what it leads to, a pipe or a device node
    // without what is at its other end, and a folder only while it is empty. Failing instead would
    // fail every later operation until a person found the file. A folder with files in it does
    // that, as its files are never removed; the message names it.
    Result result = Result::Held;
    struct stat found;
    if (lstat(filePath.c_str(), &found) == 0 && !S_ISREG(found.st_mode)) {
        const bool folderThere = S_ISDIR(found.st_mode);
        const int removeError = (folderThere ? rmdir(filePath.c_str()) : unlink(filePath.c_str())) == 0 ? 0 : errno;
        if (removeError == ENOTEMPTY || removeError == EEXIST) {
            error = "The lock file " + filePath + " is a folder with files in it; it must be moved away";
            result = Result::Failed;
        } else if (removeError != 0 && removeError != ENOENT) {
            error = "The lock file " + filePath + " is not a file and cannot be removed: " + std::strerror(removeError);
            result = Result::Failed;
        }
    }
    close(guard);
    return result;
}

void LockFile::unlock()
{
    if (descriptor < 0)
        return;
    // Removed while still held, so that no taker finds it free and then loses it: one that opened
    // it meanwhile sees, once it holds it, that it is no longer the file at the path, and takes
    // the fresh one. What a killed holder leaves stays until the next holder lets go.
    struct stat held;
    struct stat now;
    if (fstat(descriptor, &held) == 0 && regularFileAt(filePath, now) && sameFile(held, now))
        unlink(filePath.c_str());
    close(descriptor);
    descriptor = -1;
}
