#include "engine/package/workfile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>

namespace {

const char marker[] = ".tunelark-";
constexpr size_t markerLength = sizeof marker - 1;

// A file name holds at most 255 bytes. The target's name is cut to this many, which leaves room
// for the dot, the marker, a process id and the suffixes the work appends to a work file's name
// (".sourceA.WG", a converter's ".XXXXXX.wav").
constexpr size_t mostTargetBytes = 160;

// Cut between characters, never inside one: names are UTF-8.
std::string cutName(const std::string &name)
{
    if (name.size() <= mostTargetBytes)
        return name;
    size_t end = mostTargetBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

// Signal 0 only asks whether the process exists; one of another user exists too.
bool processRuns(long id)
{
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

// The process id that starts at from and runs to the end of the name or to a dot; 0 when there is
// none there. No leading zero, and no more than an int holds: never 0 or a negative value, which
// kill() would take for a whole process group.
long idAt(const std::string &name, size_t from)
{
    long id = 0;
    size_t at = from;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        id = id * 10 + (name[at] - '0');
        if (id > INT_MAX)
            return 0;
    }
    if (at == from || name[from] == '0' || (at < name.size() && name[at] != '.'))
        return 0;
    return id;
}

} // namespace

std::string workFilePath(const std::string &target, const std::string &suffix)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + '.' + cutName(name) + marker + std::to_string(getpid()) + suffix;
}

long workFileOwner(const std::string &name)
{
    if (name.empty() || name[0] != '.')
        return 0;
    // A target's own name may hold the marker as well; the process id follows the last one that
    // comes after at least one character of the name.
    for (size_t at = name.rfind(marker); at != std::string::npos && at >= 2; at = name.rfind(marker, at - 1)) {
        if (const long id = idAt(name, at + markerLength))
            return id;
    }
    return 0;
}

int removeStaleWorkFiles(const std::string &folder)
{
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return 0;
    std::map<long, bool> running;
    int removed = 0;
    while (const dirent *entry = readdir(listing)) {
        const long owner = workFileOwner(entry->d_name);
        if (owner == 0)
            continue;
        const auto known = running.find(owner);
        const bool runs = known != running.end() ? known->second : (running[owner] = processRuns(owner));
        if (runs)
            continue;
        // Work files are files; a folder of such a name is not one of them.
        const std::string path = folder + '/' + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && unlink(path.c_str()) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}
