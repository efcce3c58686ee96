/*
 * Opens a path read-only and keeps the descriptor only when fstat shows a regular file.
 */
#include "engine/package/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int openRegularFile(const std::string &path, LinkAtPath link)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link == LinkAtPath::Refused ? O_NOFOLLOW : 0);
    const int descriptor = open(path.c_str(), flags);
    if (descriptor < 0)
        return -1;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        // Set after close, so close cannot overwrite it.
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}
