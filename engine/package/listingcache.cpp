/*
 * Keeps package listings in one file between runs, each under its path together with the stamp of
 * the package it was read from, so a package whose stamp still matches need not be walked again.
 * save serializes the map in path order as little-endian fields behind a header: magic, format
 * version, entry count, payload length and a CRC-32 of the payload. Entries that would take the
 * file past MostFileBytes are dropped. load accepts only a file that checks out whole and
 * otherwise leaves the cache empty.
 */
#include "engine/package/listingcache.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/package/regularfile.h"
#include "engine/package/workfile.h"

namespace {

constexpr char Magic[8] = { 'T', 'L', 'L', 'I', 'S', 'T', 'N', 'G' };
// Magic, version, entries, payload length (8 bytes), CRC-32.
constexpr size_t HeaderBytes = 8 + 4 + 4 + 8 + 4;

class Writer
{
public:
    std::string bytes;

    // Least significant byte first: number(0x0102, 4) appends 02 01 00 00.
    void number(uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += char(value >> (8 * i));
    }
    void text(const std::string &value)
    {
        number(value.size(), 4);
        bytes += value;
    }
    void texts(const std::vector<std::string> &values)
    {
        number(values.size(), 4);
        for (const std::string &value : values)
            text(value);
    }
};

// Every read checks what is left first, so a count or a length out of a damaged file allocates
// nothing it does not hold: a count is bounded by the bytes its elements take at the least.
class Reader
{
public:
    Reader(const char *data, size_t size)
        : m_data(data)
        , m_left(size)
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_left == 0; }

    // Once a read has failed, every later read yields 0 or an empty text and ok() stays false.
    uint64_t number(int size)
    {
        if (!take(size_t(size)))
            return 0;
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= uint64_t(static_cast<unsigned char>(m_at[i])) << (8 * i);
        return value;
    }
    std::string text()
    {
        const uint64_t length = number(4);
        if (!take(length))
            return std::string();
        return std::string(m_at, length);
    }
    // A count of elements that take at least leastBytes each.
    size_t count(size_t leastBytes)
    {
        const uint64_t value = number(4);
        // With 10 bytes left and elements of at least 5 bytes each, a count of 2 is the most
        // allowed. Anything larger marks the reader failed before a reserve can allocate for it.
        if (value > m_left / leastBytes)
            m_ok = false;
        return m_ok ? size_t(value) : 0;
    }
    void texts(std::vector<std::string> &values)
    {
        const size_t n = count(4);
        values.reserve(n);
        for (size_t i = 0; i < n && m_ok; ++i)
            values.push_back(text());
    }

private:
    // m_at is left at the start of the bytes taken, where number and text then read them.
    bool take(uint64_t bytes)
    {
        if (!m_ok || bytes > m_left) {
            m_ok = false;
            return false;
        }
        m_at = m_data;
        m_data += bytes;
        m_left -= size_t(bytes);
        return true;
    }

    const char *m_data;
    const char *m_at = nullptr;
    size_t m_left;
    bool m_ok = true;
};

uint32_t checksum(const char *data, size_t size)
{
    uLong crc = crc32(0, nullptr, 0);
    while (size > 0) {
        // crc32 takes its length as uInt, so the data is fed in parts of at most 1 GiB.
        const uInt part = uInt(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), part);
        data += part;
        size -= part;
    }
    return uint32_t(crc);
}

void writeEntry(Writer &out, const std::string &path, const PackageStamp &stamp, const AlbumArchive::Listing &listing)
{
    out.text(path);
    out.number(stamp.size, 8);
    out.number(uint64_t(stamp.modifiedNs), 8);
    out.number(uint64_t(stamp.changedNs), 8);
    out.number(stamp.device, 8);
    out.number(stamp.inode, 8);
    // Each member's kind is written in a single byte.
    out.number(listing.members.size(), 4);
    for (const auto &member : listing.members) {
        out.number(uint64_t(member.first), 1);
        out.text(member.second);
    }
    out.texts(listing.titles);
    out.texts(listing.titleLines);
}

bool readWhole(int descriptor, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t got = read(descriptor, data, size);
        // Interrupted reads are retried; an early end of file counts as a failure, just like an
        // error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace

bool ListingCache::load(const std::string &file)
{
    // Cleared first, so a load that fails leaves no entries behind.
    m_entries.clear();
    // The cache is only ever a file of its own, never a link. Whatever else lies in its place (a
    // pipe, a device, a link to one) counts as damaged.
    const int descriptor = openRegularFile(file, LinkAtPath::Refused);
    if (descriptor < 0)
        return false;
    struct stat status;
    std::unique_ptr<char[]> data;
    size_t size = 0;
    // The size bounds keep the allocation within MostFileBytes and make sure the whole header is
    // there to read.
    bool whole = fstat(descriptor, &status) == 0 && status.st_size >= off_t(HeaderBytes) &&
        uint64_t(status.st_size) <= MostFileBytes;
    if (whole) {
        size = size_t(status.st_size);
        data.reset(new char[size]);
        // Exactly the size it had: a file that grows or shrinks meanwhile is one being written.
        char extra;
        // A successful one-byte read past the expected size means the file grew while it was being
        // read.
        whole = readWhole(descriptor, data.get(), size) && ::read(descriptor, &extra, 1) == 0;
    }
    close(descriptor);
    if (!whole)
        return false;

    Reader header(data.get(), HeaderBytes);
    char magic[sizeof Magic];
    std::memcpy(magic, data.get(), sizeof magic);
    header.number(8);
    const uint32_t version = uint32_t(header.number(4));
    const uint64_t entries = header.number(4);
    const uint64_t payloadBytes = header.number(8);
    const uint32_t crc = uint32_t(header.number(4));
    const char *payload = data.get() + HeaderBytes;
    // The checksum covers the payload only; the header fields are checked against the file itself.
    if (std::memcmp(magic, Magic, sizeof Magic) != 0 || version != Version || payloadBytes != size - HeaderBytes ||
        crc != checksum(payload, size - HeaderBytes))
        return false;

    // An entry takes its path's length, five numbers and three counts at the least.
    constexpr size_t LeastEntryBytes = 4 + 5 * 8 + 3 * 4;
    Reader in(payload, size - HeaderBytes);
    // An entry takes at least 56 bytes, so a 560-byte payload can hold at most 10 entries; a
    // damaged count is refused here, before the loop starts.
    if (entries > (size - HeaderBytes) / LeastEntryBytes)
        return false;
    std::map<std::string, Entry> loaded;
    for (uint64_t i = 0; i < entries && in.ok(); ++i) {
        std::string path = in.text();
        Entry entry;
        entry.stamp.size = in.number(8);
        entry.stamp.modifiedNs = int64_t(in.number(8));
        entry.stamp.changedNs = int64_t(in.number(8));
        entry.stamp.device = in.number(8);
        entry.stamp.inode = in.number(8);
        // A member takes its kind and its path's length.
        const size_t members = in.count(1 + 4);
        entry.listing.members.reserve(members);
        for (size_t m = 0; m < members && in.ok(); ++m) {
            const int kind = int(in.number(1));
            entry.listing.members.emplace_back(kind, in.text());
        }
        in.texts(entry.listing.titles);
        in.texts(entry.listing.titleLines);
        // A path met twice makes the whole file count as damaged.
        if (!in.ok() || !loaded.emplace(std::move(path), std::move(entry)).second)
            return false;
    }
    // Bytes left over after the last entry also mean damage.
    if (!in.ok() || !in.atEnd())
        return false;
    // Only a file that was read through without fault replaces the entries.
    m_entries = std::move(loaded);
    return true;
}

bool ListingCache::save(const std::string &file) const
{
    Writer payload;
    size_t written = 0;
    for (const auto &entry : m_entries) {
        const size_t before = payload.bytes.size();
        writeEntry(payload, entry.first, entry.second.stamp, entry.second.listing);
        // What does not fit is read from its package again next time.
        if (HeaderBytes + payload.bytes.size() > MostFileBytes) {
            // The entry is cut off again and not counted, so the header's count matches the
            // entries actually written.
            payload.bytes.resize(before);
            continue;
        }
        ++written;
    }
    Writer header;
    header.bytes.append(Magic, sizeof Magic);
    header.number(Version, 4);
    header.number(written, 4);
    header.number(payload.bytes.size(), 8);
    header.number(checksum(payload.bytes.data(), payload.bytes.size()), 4);

    // Header and payload go to replaceWhole as the two parts of the file, with permissions 0600.
    return replaceWhole(file, { header.bytes, payload.bytes }, 0600);
}

const AlbumArchive::Listing *ListingCache::find(const std::string &path, const PackageStamp &stamp) const
{
    const auto entry = m_entries.find(path);
    // A stamp that differs means the package changed since it was listed, so its entry is not
    // used.
    if (entry == m_entries.end() || entry->second.stamp != stamp)
        return nullptr;
    // The pointer refers into the map and stays valid until put replaces that entry or load
    // replaces the map.
    return &entry->second.listing;
}

void ListingCache::put(const std::string &path, const PackageStamp &stamp, AlbumArchive::Listing listing)
{
    // An entry already held for the path is overwritten.
    Entry &entry = m_entries[path];
    entry.stamp = stamp;
    entry.listing = std::move(listing);
}
