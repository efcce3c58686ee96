#include "engine/package/workfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>

namespace {

const char marker[] = ".tunelark-";
constexpr size_t markerLength = sizeof marker - 1;

// A file name holds at most 255 bytes. The target's name is cut to this many, which leaves room
// for the dot, the marker, a process id and the longest suffix below.
constexpr size_t mostTargetBytes = 160;

// Every suffix the program writes after the process id. A name of the same look with another one,
// such as a person's own ".backup.tunelark-4242.tar", is not a work file of ours and stays.
const char *const writtenSuffixes[] = {
    // A download, an import, a package member, the cache of listings: written whole, then renamed.
    // A name with no suffix at all is not one of ours.
    ".new",
    // A conversion's steps, and its output before it takes the output's name.
    ".sourceM",
    ".sourceA",
    ".enhanced",
    ".SD",
    ".piano.mid",
    ".other.mid",
    ".piano.wav",
    ".wav",
    // The media layer's WAV of a recording or of the other instruments, and the AIFF it renders
    // MIDI into first.
    ".accomp.wav",
    ".other.wav",
    ".accomp.aiff",
    ".other.aiff",
    // The replay-gain tool's output: of a person's recording, and of a work file, which it then
    // replaces.
    ".CA.wav",
    ".sourceA.WG",
    ".accomp.wav.WG",
    ".other.wav.WG",
};

bool isDigits(const std::string &text, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t at = from; at < to; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
    }
    return true;
}

// What follows the process id in a name: one of the suffixes above, or the script host's
// ".<count>.part" of each track it writes.
bool isWrittenSuffix(const std::string &name, size_t from)
{
    const std::string suffix = name.substr(from);
    for (const char *written : writtenSuffixes) {
        if (suffix == written)
            return true;
    }
    static const char part[] = ".part";
    const size_t partLength = sizeof part - 1;
    return suffix.size() > partLength + 1 && suffix[0] == '.' &&
        suffix.compare(suffix.size() - partLength, partLength, part) == 0 &&
        isDigits(suffix, 1, suffix.size() - partLength);
}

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

// The process id that starts at from and runs to the end of the name or to a dot, followed by a
// suffix the program writes; 0 when there is none there. No leading zero, and no more than an int
// holds: never 0 or a negative value, which kill() would take for a whole process group.
long idAt(const std::string &name, size_t from)
{
    long id = 0;
    size_t at = from;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        id = id * 10 + (name[at] - '0');
        if (id > INT_MAX)
            return 0;
    }
    if (at == from || name[from] == '0' || !isWrittenSuffix(name, at))
        return 0;
    return id;
}

bool writeAll(int descriptor, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

std::string workFilePath(const std::string &target, const std::string &suffix)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + '.' + cutName(name) + marker + std::to_string(getpid()) + suffix;
}

bool replaceWhole(const std::string &target, std::initializer_list<std::string_view> pieces, mode_t mode)
{
    const std::string work = workFilePath(target);
    // A file of that name is one an earlier process of this id left, and may be a link or a pipe
    // itself: it goes, and the work file is made new where nothing stands.
    unlink(work.c_str());
    const int descriptor = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
        return false;
    bool whole = true;
    for (const std::string_view &piece : pieces)
        whole = whole && writeAll(descriptor, piece.data(), piece.size());
    whole = close(descriptor) == 0 && whole;
    if (whole && std::rename(work.c_str(), target.c_str()) == 0)
        return true;
    unlink(work.c_str());
    return false;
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

int removeStaleWorkFiles(const std::string &folder, OwnWork ownWork)
{
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return 0;
    const long ownId = getpid();
    std::map<long, bool> running;
    if (ownWork == OwnWork::NotBegun)
        running[ownId] = false;
    int removed = 0;
    while (const dirent *entry = readdir(listing)) {
        const long owner = workFileOwner(entry->d_name);
        if (owner == 0)
            continue;
        const auto known = running.find(owner);
        const bool runs = known != running.end() ? known->second : (running[owner] = processRuns(owner));
        if (runs)
            continue;
        // Work files are files of this user; a folder of such a name is not one of them, nor is
        // another user's file in a folder they share, whose process ids this one may not see.
        const std::string path = folder + '/' + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
            unlink(path.c_str()) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}
