#pragma once

#include <string>

// A lock on a file that the kernel holds for the process that took it, as an flock(2) on the file:
// a holder that ends in any way, killed included, lets go of it at once, and what the file holds,
// how old it is or which process or computer wrote it never matters. One LockFile at a time holds
// a path, within one process or among several.
//
// The path is a regular file or nothing. Whatever else lies there was not made by a holder and is
// never waited for: a link, a pipe, a device node or an empty folder is replaced with a fresh file;
// a folder with files in it stays, and taking the lock fails with a message that names it.
class LockFile
{
public:
    enum class Result {
        Held, // now, or already before
        Busy, // another holder has it
        Failed, // it cannot be taken at all: errorText() says why
    };

    explicit LockFile(std::string path);
    // Lets go of the lock.
    ~LockFile();

    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Takes the lock, looking again for up to waitMsecs while another holder has it.
    Result tryLock(int waitMsecs = 0);
    // Lets go of the lock and removes the file.
    void unlock();
    bool isLocked() const { return descriptor >= 0; }
    const std::string &path() const { return filePath; }
    // Why the last tryLock() failed, naming the file; empty after any other result.
    const std::string &errorText() const { return error; }

private:
    Result takeOnce();
    // Held when nothing but a regular file or nothing lies at the path any more.
    Result clearDamage();

    std::string filePath;
    int descriptor = -1;
    std::string error;
};
