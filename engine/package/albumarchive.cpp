#include "engine/package/albumarchive.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/package/gzipstream.h"
#include "engine/package/workfile.h"

namespace {

// What one package may cost the library as a whole. A real album lists a few dozen songs in title
// texts of a few kilobytes; a package past any of these bounds is unreadable, and reading it stops
// at the member that passes one, so that it costs no more than reading that far.
// The "CDSONGS" and "CDTITLE" members together, read into memory whole:
constexpr size_t MostTextBytes = 1 << 20;
// Song members, and "CDSONGS" lines:
constexpr size_t MostSongs = 10000;
// The listing kept of the members, each with its path:
constexpr size_t MostMembers = 50000;
constexpr size_t MostPathBytes = 4 << 20;
// Only the album, the artist, the genre and the catalog id are read from "CDTITLE".
constexpr size_t TitleLinesRead = 4;
// The error number of a package past a bound: "File too large".
constexpr int PastBoundsError = EFBIG;
// Far beyond any path a file system takes.
constexpr unsigned MaxLongNameBytes = 64 * 1024;

bool endsWith(const std::string &text, const char *suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

bool isSongMember(const std::string &path)
{
    return path.size() >= 4 && (endsWith(path, ".mid") || endsWith(path, ".ogg")) && !contains(path, "._");
}

bool isPictureMember(const std::string &path)
{
    return path.size() >= 4 && endsWith(path, ".jpg") && !contains(path, "._");
}

// Packages made on Windows may separate folders with "\", and a name must never carry a folder
// part into the target path.
std::string memberName(const std::string &path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string fileNameOf(const std::string &path)
{
    return sanitizeFileName(memberName(path));
}

// A package's texts are Latin-1, and the song records hold them decoded; the program names files
// by those texts in the file system's encoding, UTF-8. A member is written under that same name,
// or a song whose name has a letter beyond ASCII would be written where no record looks for it.
std::string fileSystemName(const std::string &latin1)
{
    std::string name;
    name.reserve(latin1.size() * 2);
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            name += c;
        } else {
            name += static_cast<char>(0xC0 | (byte >> 6));
            name += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return name;
}

std::string upToLastTilde(const std::string &text)
{
    const size_t tilde = text.rfind('~');
    return tilde == std::string::npos ? text : text.substr(0, tilde);
}

std::string keyharborTitle(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return sanitizeFileName(upToLastTilde(slash == std::string::npos ? path : path.substr(slash + 1)));
}

// Lines end at a line feed; a carriage return before it belongs to the line ending. Appends no
// more than lines can take below most; false when the text holds more.
bool appendLines(const std::string &text, std::vector<std::string> &lines, size_t most)
{
    size_t start = 0;
    while (start < text.size()) {
        if (lines.size() >= most)
            return false;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    return true;
}

// The size field must be a plain octal number: libtar turns anything else into some number without
// a word, and counts the blocks it skips in an int, so a size past 2 GiB would desynchronise the walk.
// It must also end inside its field, or libtar reads on into the time field and skips another size.
bool parseMemberSize(const char (&field)[12], size_t &size)
{
    size_t at = 0;
    while (at < sizeof field && field[at] == ' ')
        ++at;
    unsigned long long value = 0;
    size_t digits = 0;
    for (; at < sizeof field && field[at] >= '0' && field[at] <= '7'; ++at, ++digits) {
        value = value * 8 + static_cast<unsigned>(field[at] - '0');
        if (value > INT_MAX)
            return false;
    }
    if (digits == 0 || at == sizeof field || (field[at] != ' ' && field[at] != '\0'))
        return false;
    size = static_cast<size_t>(value);
    return true;
}

// libtar keeps a GNU long name as the raw data blocks of its member and adds no terminator when the
// data holds none, nor does it keep their length; only the allocator knows how far the name goes.
std::string memberPath(TAR *archive)
{
    char *longName = archive->th_buf.gnu_longname;
    if (longName)
        return std::string(longName, strnlen(longName, malloc_usable_size(longName)));
    const char *path = th_get_pathname(archive);
    return path ? path : "";
}

// The archive whose walk runs in this thread: the extract job walks packages in its worker thread
// while the interface thread reads others.
thread_local TAR *walkedArchive = nullptr;

// libtar allocates a GNU long name or long link as large as its header claims (up to 4 GiB) before
// it reads a byte of it, and fills it from the stream, which a gzip package of a few kilobytes can
// make gigabytes long; and every getter walks the package again. Such a claim fails the header's
// read here, where libtar reads the header into the archive's header block, with ENAMETOOLONG.
// Headers libtar takes for an end block or refuses by their checksum are left to libtar.
ssize_t readPackageStream(int handle, void *buffer, size_t count)
{
    const ssize_t got = readGzipStream(handle, buffer, count);
    TAR *archive = walkedArchive;
    if (!archive || buffer != &archive->th_buf || got != T_BLOCKSIZE)
        return got;
    if ((TH_ISLONGNAME(archive) || TH_ISLONGLINK(archive)) && archive->th_buf.name[0] != '\0'
        && th_crc_ok(archive) && th_get_size(archive) > MaxLongNameBytes) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return got;
}

int errorOr(int fallback)
{
    return errno ? errno : fallback;
}

int makeFolders(const std::string &folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (mkdir(folder.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

bool writeAll(int descriptor, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(descriptor, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::string sanitizeFileName(const std::string &name)
{
    std::string cleaned;
    cleaned.reserve(name.size());
    static const char removed[] = "\"*,:;<>?|";
    for (char c : name) {
        if (!std::memchr(removed, c, sizeof removed - 1))
            cleaned += c;
    }
    return cleaned;
}

AlbumArchive::AlbumArchive(const char *path)
    : AlbumArchive()
{
    if (path)
        m_path = path;
}

AlbumArchive::AlbumArchive()
{
    m_streamFunctions.openfunc = openGzipStream;
    m_streamFunctions.closefunc = closeGzipStream;
    m_streamFunctions.readfunc = readPackageStream;
    m_streamFunctions.writefunc = writeGzipStream;
}

AlbumArchive::~AlbumArchive() = default;

void AlbumArchive::setPath(const char *path)
{
    m_path = path ? path : "";
    forget();
}

void AlbumArchive::forget()
{
    m_type = 0;
    m_genre.clear();
    m_catalogId.clear();
    m_album.clear();
    m_artist.clear();
    m_songTitles.clear();
    m_titleLines.clear();
    m_members.clear();
    m_songMembers.clear();
    m_listedTitles.clear();
    m_listedTitleLines.clear();
    m_titleTextError = 0;
    m_listingError = 0;
    m_genreKnown = m_catalogIdKnown = m_albumKnown = m_artistKnown = false;
}

std::string AlbumArchive::fileName() const
{
    return m_path;
}

void AlbumArchive::setTempDir(const char *dir)
{
    m_tempDir = dir ? dir : "";
}

int AlbumArchive::memberKind(TAR *archive)
{
    if (TH_ISREG(archive))
        return RegularMember;
    if (archive->th_buf.typeflag == DIRTYPE || S_ISDIR(static_cast<mode_t>(oct_to_int(archive->th_buf.mode))))
        return FolderMember;
    return OtherMember;
}

int AlbumArchive::openWalk(Walk &walk)
{
    // The stream is opened here and handed to libtar, because tar_open loses its hash table when
    // the open fails, and an unreadable package is tried again at every call.
    walk = Walk();
    errno = 0;
    const int stream = openGzipStream(m_path.c_str(), O_RDONLY, 0);
    if (stream < 0 || tar_fdopen(&walk.archive, stream, m_path.c_str(), &m_streamFunctions, O_RDONLY, 0, 0) != 0) {
        const int error = errorOr(EIO);
        if (stream >= 0)
            closeGzipStream(stream);
        walk.archive = nullptr;
        std::fprintf(stderr, "tar_open(): %s\n", std::strerror(error));
        return error;
    }
    return 0;
}

int AlbumArchive::nextMember(Walk &walk, int &kind, std::string &path)
{
    if (walk.memberPending) {
        walk.memberPending = false;
        errno = 0;
        if (tar_skip_regfile(walk.archive) != 0) {
            const int error = errorOr(EINVAL);
            std::fprintf(stderr, "tar_skip_regfile(): %s\n", std::strerror(error));
            return error;
        }
    }

    TAR *const outerWalk = walkedArchive;
    walkedArchive = walk.archive;
    errno = 0;
    const int status = th_read(walk.archive);
    walkedArchive = outerWalk;
    if (status == 1)
        return -1;
    if (status != 0)
        return errorOr(EINVAL);
    kind = memberKind(walk.archive);
    if (kind == RegularMember) {
        if (!parseMemberSize(walk.archive->th_buf.size, walk.memberSize))
            return EINVAL;
        walk.memberPending = true;
    }
    path = memberPath(walk.archive);
    return 0;
}

int AlbumArchive::closeWalk(Walk &walk, int error)
{
    if (!walk.archive)
        return error;
    // tar_close frees neither the long name nor the long link of the last header read, which a walk
    // keeps when it ends at a long-named member or at a header that failed after its long name.
    std::free(walk.archive->th_buf.gnu_longname);
    std::free(walk.archive->th_buf.gnu_longlink);
    walk.archive->th_buf.gnu_longname = nullptr;
    walk.archive->th_buf.gnu_longlink = nullptr;

    errno = 0;
    if (tar_close(walk.archive) != 0 && error == 0) {
        error = errorOr(EIO);
        std::fprintf(stderr, "tar_close(): %s\n", std::strerror(error));
    }
    walk = Walk();
    return error;
}

int AlbumArchive::walkPackage(const MemberVisitor &visit)
{
    Walk walk;
    int error = openWalk(walk);
    if (error)
        return error;
    int kind = OtherMember;
    std::string path;
    for (;;) {
        const int step = nextMember(walk, kind, path);
        if (step != 0) {
            error = std::max(step, 0);
            break;
        }
        const int verdict = visit(walk, kind, path);
        if (verdict != 0) {
            error = std::max(verdict, 0);
            break;
        }
    }
    return closeWalk(walk, error);
}

int AlbumArchive::copyMemberData(Walk &walk, const std::function<bool(const char *, size_t)> &sink)
{
    walk.memberPending = false;
    char buffer[64 * T_BLOCKSIZE];
    size_t remaining = walk.memberSize;
    while (remaining > 0) {
        const size_t blocks = (remaining + T_BLOCKSIZE - 1) / T_BLOCKSIZE;
        const size_t wanted = std::min(blocks * T_BLOCKSIZE, sizeof buffer);
        errno = 0;
        const ssize_t got = (*walk.archive->type->readfunc)(static_cast<int>(walk.archive->fd), buffer, wanted);
        if (got != static_cast<ssize_t>(wanted))
            return got < 0 ? errorOr(EIO) : EINVAL;
        const size_t useful = std::min(remaining, wanted);
        errno = 0;
        if (!sink(buffer, useful))
            return errorOr(EIO);
        remaining -= useful;
    }
    return 0;
}

// The member's data goes to a temporary file beside the target, which is renamed into place only
// when it is complete: a cut-off package leaves no half-written song, a link planted under the
// target name is replaced rather than followed, and the mode, owner and time in the header are
// never applied.
int AlbumArchive::writeMember(Walk &walk, const char *dir, const std::string &path, bool &written)
{
    written = false;
    const std::string name = fileNameOf(path);
    if (name.empty() || name == "." || name == "..")
        return 0;

    std::string folder = dir ? dir : ".";
    int error = makeFolders(folder);
    if (error)
        return error;
    if (folder.back() != '/')
        folder += '/';
    const std::string target = folder + fileSystemName(name);
    const std::string temporary = workFilePath(target);

    // A file of that name is one an earlier process of this id left behind: nothing in this one
    // writes the same target twice at once.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = open(temporary.c_str(), flags, S_IRUSR | S_IWUSR);
    if (descriptor < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0)
        descriptor = open(temporary.c_str(), flags, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return errno;
    error = copyMemberData(
        walk, [descriptor](const char *data, size_t length) { return writeAll(descriptor, data, length); });
    if (!error && fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        error = errno;
    if (close(descriptor) != 0 && !error)
        error = errno;
    if (!error && rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error)
        unlink(temporary.c_str());
    written = !error;
    return error;
}

int AlbumArchive::readMemberText(Walk &walk, size_t &textBytes, std::string &text)
{
    // Refused by the size in its header, before a byte of it is read.
    if (walk.memberSize > MostTextBytes - textBytes)
        return PastBoundsError;
    textBytes += walk.memberSize;
    return copyMemberData(walk, [&text](const char *data, size_t length) {
        text.append(data, length);
        return true;
    });
}

int AlbumArchive::readTitleMember(Walk &walk, const std::string &path, ListedTexts &texts)
{
    const bool songs = endsWith(path, "CDSONGS");
    if (!songs && !endsWith(path, "CDTITLE"))
        return 0;
    std::string text;
    const int error = readMemberText(walk, texts.bytes, text);
    if (error)
        return error;
    if (!songs) {
        appendLines(text, texts.titleLines, TitleLinesRead);
        return 0;
    }
    std::vector<std::string> lines;
    if (!appendLines(text, lines, MostSongs - texts.titles.size()))
        return PastBoundsError;
    for (const std::string &line : lines)
        texts.titles.push_back(upToLastTilde(line));
    return 0;
}

int AlbumArchive::readMemberList()
{
    if (m_listingError)
        return m_listingError;
    if (!m_members.empty())
        return 0;
    // The title texts are read on the same walk, so that a Duotrack album, like a Keyharbor one,
    // is decompressed once for everything the library shows of it.
    std::vector<std::pair<int, std::string>> members;
    ListedTexts texts;
    int textError = 0;
    size_t pathBytes = 0;
    size_t songs = 0;
    const int error = walkPackage([&](Walk &walk, int kind, const std::string &path) {
        pathBytes += path.size();
        if (members.size() == MostMembers || pathBytes > MostPathBytes)
            return PastBoundsError;
        members.emplace_back(kind, path);
        if (kind != RegularMember)
            return 0;
        if (isSongMember(path) && ++songs > MostSongs)
            return PastBoundsError;
        if (textError == 0)
            textError = readTitleMember(walk, path, texts);
        return textError == PastBoundsError ? PastBoundsError : 0;
    });
    if (error) {
        // The verdict stands for as long as the object, like everything else it read: the file
        // is taken not to change, and every further getter would otherwise read it again, a
        // package past a bound as far as the bound, a broken one as far as it goes, which for a
        // few kilobytes of gzip can be hundreds of megabytes.
        m_listingError = error;
        return error;
    }
    m_members = std::move(members);
    m_listedTitles = std::move(texts.titles);
    m_listedTitleLines = std::move(texts.titleLines);
    m_titleTextError = textError;
    return 0;
}

int AlbumArchive::type()
{
    if (m_type)
        return m_type;
    if (readMemberList() != 0)
        return KeyharborAlbum;
    m_type = KeyharborAlbum;
    for (const auto &member : m_members) {
        if (contains(member.second, "vk/"))
            break;
        if (contains(member.second, "sync/")) {
            m_type = DuotrackAlbum;
            break;
        }
    }
    return m_type;
}

int AlbumArchive::readSongList()
{
    if (!m_songTitles.empty())
        return 0;
    m_titleLines.clear();
    const int error = readMemberList();
    if (error)
        return error;

    if (type() == KeyharborAlbum) {
        for (const auto &member : m_members) {
            if (member.first == RegularMember && isSongMember(member.second))
                m_songTitles.push_back(keyharborTitle(member.second));
        }
        return 0;
    }

    if (m_titleTextError)
        return m_titleTextError;
    // Titles once taken are never read again; the title lines are, while the album has no songs.
    // The listing keeps its own, for listing().
    m_songTitles = m_listedTitles;
    m_titleLines = m_listedTitleLines;
    return 0;
}

int AlbumArchive::readListing()
{
    return readMemberList();
}

bool AlbumArchive::listing(Listing &listing) const
{
    // An empty member list is a package not read, or one that holds nothing, which costs nothing
    // to read again.
    if (m_listingError || m_titleTextError || m_members.empty())
        return false;
    listing.members = m_members;
    listing.titles = m_listedTitles;
    listing.titleLines = m_listedTitleLines;
    return true;
}

bool AlbumArchive::adoptListing(Listing listing)
{
    // Whatever kept the listing, it must be one that reading a package within the bounds gives.
    if (listing.members.empty() || listing.members.size() > MostMembers || listing.titles.size() > MostSongs ||
        listing.titleLines.size() > TitleLinesRead)
        return false;
    size_t pathBytes = 0;
    size_t songs = 0;
    for (const auto &member : listing.members) {
        if (member.first != FolderMember && member.first != RegularMember && member.first != OtherMember)
            return false;
        // A path as libtar reports it ends at its first zero byte.
        if (member.second.find('\0') != std::string::npos)
            return false;
        pathBytes += member.second.size();
        if (pathBytes > MostPathBytes)
            return false;
        if (member.first == RegularMember && isSongMember(member.second) && ++songs > MostSongs)
            return false;
    }
    // The texts are at least as long as what was taken from them.
    size_t textBytes = 0;
    for (const auto *texts : { &listing.titles, &listing.titleLines }) {
        for (const std::string &text : *texts) {
            textBytes += text.size();
            if (textBytes > MostTextBytes)
                return false;
        }
    }
    forget();
    m_members = std::move(listing.members);
    m_listedTitles = std::move(listing.titles);
    m_listedTitleLines = std::move(listing.titleLines);
    return true;
}

bool AlbumArchive::isListed() const
{
    return m_listingError != 0 || !m_members.empty();
}

int AlbumArchive::songCount()
{
    readSongList();
    return static_cast<int>(m_songTitles.size());
}

std::string AlbumArchive::songTitle(int index)
{
    readSongList();
    if (index < 0 || static_cast<size_t>(index) >= m_songTitles.size())
        return std::string();
    return m_songTitles[static_cast<size_t>(index)];
}

std::string AlbumArchive::songFileName(int index)
{
    if (index < 0 || readMemberList() != 0)
        return std::string();
    // The album's song list asks for every song's name in turn: the songs' places are found once,
    // or an album of thousands of songs among tens of thousands of members would walk the whole
    // list again for each of them.
    if (m_songMembers.empty()) {
        for (size_t member = 0; member < m_members.size(); ++member) {
            if (m_members[member].first == RegularMember && isSongMember(m_members[member].second))
                m_songMembers.push_back(member);
        }
    }
    if (size_t(index) >= m_songMembers.size())
        return std::string();
    return fileNameOf(m_members[m_songMembers[size_t(index)]].second);
}

bool AlbumArchive::findCatalogMember()
{
    if (readMemberList() != 0)
        return false;
    m_catalogIdKnown = true;
    for (const auto &member : m_members) {
        const std::string &path = member.second;
        if (!endsWith(path, ".khl") || !contains(path, "Catalog"))
            continue;
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string stem = name.substr(0, name.size() - 4);
        // A name without a space is all catalog id.
        const size_t space = stem.find(' ');
        m_catalogId = stem.substr(0, space);
        m_album = space == std::string::npos ? std::string() : stem.substr(space + 1);
        m_albumKnown = true;
        return true;
    }
    return false;
}

bool AlbumArchive::readTitleLine(size_t line, std::string &value, bool &known)
{
    if (readSongList() != 0 || line >= m_titleLines.size())
        return false;
    value = m_titleLines[line];
    known = true;
    return true;
}

std::string AlbumArchive::album()
{
    if (m_albumKnown)
        return m_album;
    if (type() == KeyharborAlbum)
        findCatalogMember();
    else
        readTitleLine(0, m_album, m_albumKnown);
    return m_album;
}

std::string AlbumArchive::artist()
{
    if (m_artistKnown)
        return m_artist;
    if (type() == KeyharborAlbum)
        m_artistKnown = m_type != 0;
    else
        readTitleLine(1, m_artist, m_artistKnown);
    return m_artist;
}

std::string AlbumArchive::genre()
{
    if (m_genreKnown)
        return m_genre;
    if (type() == DuotrackAlbum) {
        readTitleLine(2, m_genre, m_genreKnown);
        return m_genre;
    }
    if (readMemberList() != 0)
        return m_genre;
    for (const auto &member : m_members) {
        const std::string &path = member.second;
        if (member.first != FolderMember || path.compare(0, 3, "vk/") != 0 || path.size() <= 3)
            continue;
        const size_t end = path.find('/', 3);
        const std::string part = path.substr(3, end == std::string::npos ? std::string::npos : end - 3);
        if (part != "Catalog") {
            m_genre = part;
            m_genreKnown = true;
            break;
        }
    }
    return m_genre;
}

std::string AlbumArchive::catalogId()
{
    if (m_catalogIdKnown)
        return m_catalogId;
    if (type() == KeyharborAlbum)
        album();
    else
        readTitleLine(3, m_catalogId, m_catalogIdKnown);
    return m_catalogId;
}

int AlbumArchive::extractSong(int index, const char *dir)
{
    if (dir && !*dir)
        return EINVAL;
    int song = 0;
    bool reached = false;
    const int error = walkPackage([&](Walk &walk, int kind, const std::string &path) {
        if (kind != RegularMember || !isSongMember(path) || song++ != index)
            return 0;
        reached = true;
        bool written = false;
        const int failure = writeMember(walk, dir, path, written);
        return failure ? failure : written ? -1 : EINVAL;
    });
    if (error)
        return error;
    return reached ? 0 : EINVAL;
}

int AlbumArchive::extractMatching(const char *dir, const std::function<bool(const std::string &)> &wanted,
                                  int &written)
{
    written = 0;
    if (dir && !*dir)
        return EINVAL;
    return walkPackage([&](Walk &walk, int kind, const std::string &path) {
        if (kind != RegularMember || !wanted(path))
            return 0;
        bool done = false;
        const int failure = writeMember(walk, dir, path, done);
        written += done;
        return failure;
    });
}

int AlbumArchive::extractImages(const char *dir)
{
    int written = 0;
    const int error = extractMatching(dir, isPictureMember, written);
    if (error)
        return error;
    return written > 0 ? 0 : 1;
}

int AlbumArchive::extractAllSongs(const char *dir)
{
    int written = 0;
    return extractMatching(dir, isSongMember, written);
}

int AlbumArchive::extractSongByTitle(const char *title, const char *dir)
{
    if (!title)
        return EINVAL;
    for (size_t index = 0; index < m_songTitles.size(); ++index) {
        const std::string &candidate = m_songTitles[index];
        if (candidate == title || sanitizeFileName(candidate) == title)
            return extractSong(static_cast<int>(index), dir);
    }
    return EINVAL;
}

AlbumArchive::Extraction::Extraction(AlbumArchive &archive, const char *dir)
    : m_archive(archive)
    , m_dir(dir ? dir : ".")
    , m_badDir(dir && !*dir)
{
}

AlbumArchive::Extraction::~Extraction()
{
    dropWalk();
}

void AlbumArchive::Extraction::dropWalk()
{
    if (m_open)
        closeWalk(m_walk, 0);
    m_open = false;
    m_songsPassed = 0;
}

int AlbumArchive::Extraction::walkTo(int index, bool &reached)
{
    reached = false;
    if (!m_open) {
        const int error = m_archive.openWalk(m_walk);
        if (error)
            return error;
        m_open = true;
        m_songsPassed = 0;
    }
    int kind = OtherMember;
    std::string path;
    for (;;) {
        const int step = nextMember(m_walk, kind, path);
        if (step < 0) {
            const int error = closeWalk(m_walk, 0);
            m_open = false;
            // The walk went through every member, so every picture is written.
            m_picturesDone = error == 0;
            return error;
        }
        if (step > 0) {
            closeWalk(m_walk, step);
            m_open = false;
            return step;
        }
        if (kind != RegularMember)
            continue;
        if (isSongMember(path)) {
            if (m_songsPassed++ != index)
                continue;
            reached = true;
            bool written = false;
            int error = writeMember(m_walk, m_dir.c_str(), path, written);
            if (!error && !written)
                error = EINVAL;
            // After a failed write the walk may stand anywhere in the member's data.
            if (error)
                dropWalk();
            return error;
        }
        if (isPictureMember(path) && !m_picturesDone && !m_pictureFailed) {
            bool written = false;
            const int error = writeMember(m_walk, m_dir.c_str(), path, written);
            m_picturesWritten += written;
            if (error) {
                // As a walk for the pictures alone would, the pictures stop at the first that fails;
                // the songs go on in a walk of their own.
                m_pictureFailed = true;
                m_pictureError = error;
                dropWalk();
                return index < 0 ? 0 : walkTo(index, reached);
            }
        }
    }
}

int AlbumArchive::Extraction::extractSong(int index)
{
    if (m_badDir)
        return EINVAL;
    // A song behind the walk needs a walk from the start.
    if (m_open && index < m_songsPassed)
        dropWalk();
    bool reached = false;
    const int error = walkTo(index, reached);
    if (error)
        return error;
    return reached ? 0 : EINVAL;
}

int AlbumArchive::Extraction::finish()
{
    if (m_badDir)
        return EINVAL;
    if (!m_picturesDone && !m_pictureFailed) {
        bool reached = false;
        const int error = walkTo(-1, reached);
        if (error && !m_pictureFailed) {
            m_pictureFailed = true;
            m_pictureError = error;
        }
    }
    dropWalk();
    if (m_pictureFailed)
        return m_pictureError;
    return m_picturesWritten > 0 ? 0 : 1;
}
