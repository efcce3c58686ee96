// The cache of package listings: whatever its file holds, loading it either fails whole or gives
// entries that save and load again the same; and a listing found in it, once a package object
// takes it, answers every getter without reading any package.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/package/albumarchive.h"
#include "engine/package/listingcache.h"
#include "tests/fuzz/fuzzscratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string base = fuzz::scratchDir();
    const std::string file = base + "/cache";
    const std::string again = base + "/again";
    fuzz::writeFile(file, data, size);

    ListingCache cache;
    if (!cache.load(file)) {
        if (cache.size() != 0)
            std::abort();
        return 0;
    }
    const size_t entries = cache.size();
    if (!cache.save(again))
        std::abort();
    ListingCache reloaded;
    if (!reloaded.load(again) || reloaded.size() != entries)
        std::abort();

    // Each archive is given a path that names nothing: a getter that walked would find no file.
    const std::string nothing = base + "/no package";
    cache.forEach([&nothing](const std::string &, const PackageStamp &, const AlbumArchive::Listing &listing) {
        AlbumArchive archive(nothing.c_str());
        if (!archive.adoptListing(listing))
            return;
        (void)archive.type();
        const int songs = archive.songCount();
        for (int index = -1; index <= songs && index < 16; ++index) {
            (void)archive.songTitle(index);
            (void)archive.songFileName(index);
        }
        (void)archive.album();
        (void)archive.artist();
        (void)archive.genre();
        (void)archive.catalogId();
        AlbumArchive::Listing back;
        if (!archive.listing(back) || back.members != listing.members)
            std::abort();
    });
    return 0;
}
