/*
 * Reads a package file's size, times, device and inode into a PackageStamp, and compares two
 * stamps field by field.
 */
#include "engine/package/packagestamp.h"

#include <sys/stat.h>

namespace {

int64_t nanoseconds(const struct timespec &time)
{
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool PackageStamp::operator==(const PackageStamp &other) const
{
    return size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs &&
        device == other.device && inode == other.inode;
}

bool stampPackage(const std::string &path, PackageStamp &stamp)
{
    struct stat status;
    // stat follows a link, so the stamp is that of the file the link leads to; on false the stamp
    // is left as it was.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    stamp.size = uint64_t(status.st_size);
    stamp.modifiedNs = nanoseconds(status.st_mtim);
    stamp.changedNs = nanoseconds(status.st_ctim);
    stamp.device = uint64_t(status.st_dev);
    stamp.inode = uint64_t(status.st_ino);
    return true;
}
