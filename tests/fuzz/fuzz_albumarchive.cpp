// The album package reader: every getter, then every kind of extraction into a folder of its own,
// after which nothing may have been written outside that folder, and nothing but complete plain
// files inside it.

#include <zlib.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/package/albumarchive.h"
#include "tests/fuzz/fuzzscratch.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// Every extraction decompresses the package from its start, so a small input that unpacks to
// gigabytes costs seconds per run without reaching any code the fuzzer has not seen. A package
// that unpacks to more than this is not read here.
constexpr size_t MostUnpackedBytes = 1u << 20;
constexpr int MostSongs = 16;
constexpr size_t Block = 512;

size_t octalField(const uint8_t *field, size_t width)
{
    size_t at = 0;
    while (at < width && field[at] == ' ')
        ++at;
    size_t value = 0;
    for (; at < width && field[at] >= '0' && field[at] <= '7'; ++at)
        value = value * 8 + size_t(field[at] - '0');
    return value;
}

// Every tar header carries a checksum; mutated headers get theirs mended, or nearly every mutation
// would only test a header being refused. The walk follows the size fields as a reader does.
void mendTarChecksums(uint8_t *data, size_t size)
{
    for (size_t at = 0; at + Block <= size;) {
        uint8_t *header = data + at;
        at += Block;
        if (header[0] == 0)
            continue;
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (size_t i = 0; i < Block; ++i)
            sum += header[i];
        char digits[9];
        std::snprintf(digits, sizeof digits, "%06o", sum & 0777777);
        std::memcpy(header + 148, digits, 7);
        const size_t length = octalField(header + 124, 12);
        const size_t blocks = length / Block + (length % Block != 0);
        if (blocks > (size - at) / Block)
            break;
        at += blocks * Block;
    }
}

bool isGzip(const uint8_t *data, size_t size)
{
    return size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

// The first gzip member's contents, at most limit bytes; false when it is corrupt or longer.
bool gunzip(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t limit)
{
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return false;
    stream.next_in = const_cast<uint8_t *>(data);
    stream.avail_in = uInt(size);
    constexpr size_t Step = 64 * 1024;
    int result = Z_OK;
    out.clear();
    while (result == Z_OK && out.size() <= limit) {
        const size_t used = out.size();
        out.resize(used + Step);
        stream.next_out = out.data() + used;
        stream.avail_out = uInt(Step);
        result = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + Step - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && out.size() <= limit;
}

size_t gzipInto(const uint8_t *data, size_t size, uint8_t *out, size_t room)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    stream.next_in = const_cast<uint8_t *>(data);
    stream.avail_in = uInt(size);
    stream.next_out = out;
    stream.avail_out = uInt(room);
    const int result = deflate(&stream, Z_FINISH);
    const size_t written = stream.total_out;
    deflateEnd(&stream);
    return result == Z_STREAM_END ? written : 0;
}

// The bytes the reader will see once zlib has unpacked the file, if there are no more than limit.
bool unpackedFits(const std::string &path, size_t limit)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return true;
    static char buffer[64 * 1024];
    size_t total = 0;
    int got;
    while (total <= limit && (got = gzread(file, buffer, sizeof buffer)) > 0)
        total += size_t(got);
    gzclose(file);
    return total <= limit;
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *listing = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

void checkOnlyPlainFilesIn(const std::string &base, const std::string &run, const std::string &out)
{
    for (const std::string &name : entries(base)) {
        if (name != "album.lbin" && name != "run")
            std::abort();
    }
    for (const std::string &name : entries(run)) {
        if (name != "out")
            std::abort();
    }
    // An extracted file is made readable only once it is complete, so a file still private to
    // its owner is one the reader left half-written.
    for (const std::string &name : entries(out)) {
        struct stat status;
        if (lstat((out + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || (status.st_mode & 0777) != 0644)
            std::abort();
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    const bool mend = seed % 8 != 0;
    std::vector<uint8_t> tar;
    if (mend && isGzip(data, size) && gunzip(data, size, tar, MostUnpackedBytes)) {
        // Mutated inside the gzip stream, so its checksum and length stay right too.
        const size_t used = tar.size();
        tar.resize(std::min(MostUnpackedBytes, used + maxSize));
        tar.resize(LLVMFuzzerMutate(tar.data(), used, tar.size()));
        mendTarChecksums(tar.data(), tar.size());
        if (const size_t packed = gzipInto(tar.data(), tar.size(), data, maxSize))
            return packed;
    }
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (mend)
        mendTarChecksums(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string base = fuzz::scratchDir();
    const std::string package = base + "/album.lbin";
    const std::string run = base + "/run";
    const std::string out = run + "/out";
    fuzz::writeFile(package, data, size);
    if (!unpackedFits(package, MostUnpackedBytes))
        return 0;
    fuzz::removeTree(run);
    mkdir(run.c_str(), 0700);

    AlbumArchive archive(package.c_str());
    archive.setTempDir((run + "/").c_str());
    (void)archive.type();
    const int songs = archive.songCount();
    for (int index = -1; index <= songs && index < MostSongs; ++index) {
        (void)archive.songTitle(index);
        (void)archive.songFileName(index);
    }
    (void)archive.album();
    (void)archive.artist();
    (void)archive.genre();
    (void)archive.catalogId();

    // What the reading yields, taken by another object, answers the same without a walk.
    AlbumArchive::Listing listing;
    if (archive.listing(listing)) {
        AlbumArchive adopted((run + "/gone.lbin").c_str());
        if (!adopted.adoptListing(listing) || adopted.type() != archive.type() || adopted.songCount() != songs ||
            adopted.album() != archive.album() || adopted.catalogId() != archive.catalogId() ||
            adopted.genre() != archive.genre() || adopted.songFileName(songs - 1) != archive.songFileName(songs - 1))
            std::abort();
    }

    archive.extractSong(0, out.c_str());
    if (songs > 1)
        archive.extractSong(songs - 1, (out + "/").c_str());
    archive.extractImages(out.c_str());
    archive.extractAllSongs(out.c_str());
    if (songs > 0)
        archive.extractSongByTitle(archive.songTitle(0).c_str(), out.c_str());
    {
        // Forward, back to the start, and past the end, in as few walks as it takes.
        AlbumArchive::Extraction extraction(archive, out.c_str());
        extraction.extractSong(songs - 1);
        extraction.extractSong(0);
        extraction.extractSong(std::min(songs, 1));
        extraction.extractSong(songs);
        extraction.finish();
    }
    checkOnlyPlainFilesIn(base, run, out);
    return 0;
}
