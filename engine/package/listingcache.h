#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "engine/package/albumarchive.h"
#include "engine/package/packagestamp.h"

// The listings of packages read before, kept in a file of their own between starts, so that a
// package read once costs a stat at the next start. A listing is found only under the package's
// path and its stamp as it was when the listing was read; it is never trusted over the file.
//
// The file: "TLLISTNG", a version, the number of entries, the payload's length and its CRC-32,
// then the entries, every number little-endian and every text its length before its bytes. A file
// of another version, longer than MostFileBytes, cut short, damaged or with anything in it that does
// not add up is ignored as a whole, after costing no more than reading it once.
class ListingCache
{
public:
    static constexpr uint32_t Version = 1;
    // Room for some thousands of real albums, whose listings take a kilobyte or two each.
    static constexpr size_t MostFileBytes = 64 << 20;

    // Replaces what the cache holds with the file's entries; false, with the cache left empty, when
    // there is no usable file.
    bool load(const std::string &file);
    // Writes every entry that fits within MostFileBytes into a work file beside file and renames it
    // over file; false when that failed, and file stays as it was.
    bool save(const std::string &file) const;

    // The listing kept for the package at path in the state of stamp, or null.
    const AlbumArchive::Listing *find(const std::string &path, const PackageStamp &stamp) const;
    void put(const std::string &path, const PackageStamp &stamp, AlbumArchive::Listing listing);
    // Forgets every entry whose package path keep(path) refuses.
    template <typename Keep> void keepOnly(const Keep &keep)
    {
        for (auto entry = m_entries.begin(); entry != m_entries.end();)
            entry = keep(entry->first) ? std::next(entry) : m_entries.erase(entry);
    }
    // Calls visit(path, stamp, listing) for every entry, in the order of the paths.
    template <typename Visit> void forEach(const Visit &visit) const
    {
        for (const auto &entry : m_entries)
            visit(entry.first, entry.second.stamp, entry.second.listing);
    }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        PackageStamp stamp;
        AlbumArchive::Listing listing;
    };
    std::map<std::string, Entry> m_entries;
};
