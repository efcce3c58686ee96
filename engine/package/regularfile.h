#pragma once

#include <string>

// Whether a link in the last place of the path is followed to the file it names.
enum class LinkAtPath {
    Followed,
    Refused,
};

// Opens path for reading when it is a regular file, as a descriptor the caller closes; -1 when
// nothing of that kind lies there. Files in folders that other programs or computers write in
// too may be anything: a pipe or a device under a file's name would hold a plain open, or a read,
// for ever. Such a file is opened without waiting and then turned away, with errno EINVAL.
int openRegularFile(const std::string &path, LinkAtPath link);
