#pragma once

#include <cstdint>
#include <string>

// What identifies one state of a package file: a listing taken from the file in this state stands
// for the file only while all of it is the same. The change time catches what the modification
// time does not (a file put back with its old time), the device and inode a file replaced by
// another.
struct PackageStamp
{
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool operator==(const PackageStamp &other) const;
    bool operator!=(const PackageStamp &other) const { return !(*this == other); }
};

// The stamp of the file at path as it is now; false when it cannot be read or is no regular file.
bool stampPackage(const std::string &path, PackageStamp &stamp);
