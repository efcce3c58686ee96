// The media library's index as another computer may have left it: whatever the bytes, the reader
// takes them or refuses them whole, every entry it finds can be read whole, its counters are above
// every ID in the library's range it found, and an index written from what it read reads again with the same entries,
// counters and members of no meaning here.

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "tools/cscript/mediaindex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    MediaIndex::Contents contents;
    if (!MediaIndex::read(json, contents))
        return 0;
    // IDs past the library's range are set aside, and the counters never go past it.
    const auto neverHandedOut = [](int id, int counter) {
        return (id < counter || !MediaIndex::idInRange(id)) && MediaIndex::idInRange(counter - qint64(1));
    };

    MediaIndex::Writer writer(contents);
    writer.beginTracks();
    for (const MediaIndex::TrackEntry &entry : contents.tracks) {
        if (entry.span.offset < 0 || entry.span.length <= 0 || entry.span.offset + entry.span.length > json.size())
            std::abort();
        const MediaIndex::Track track = MediaIndex::readTrack(json, entry.span);
        if (entry.span.isObject &&
            (track.databaseId != entry.databaseId || track.trackId != entry.trackId || track.file != entry.file))
            std::abort();
        if (!neverHandedOut(entry.trackId, contents.nextId) ||
            !neverHandedOut(entry.databaseId, contents.nextDatabaseId))
            std::abort();
        // Half the entries as they were read, half as what they say.
        if (entry.span.offset % 2)
            writer.addAsRead(json, entry.span);
        else
            writer.add(track);
    }
    writer.beginPlaylists();
    for (const MediaIndex::PlaylistEntry &entry : contents.playlists) {
        if (MediaIndex::readPlaylist(json, entry.span).tracks != entry.playlist.tracks ||
            !neverHandedOut(entry.playlist.playlistId, contents.nextId))
            std::abort();
        for (const int databaseId : entry.playlist.tracks) {
            if (!neverHandedOut(databaseId, contents.nextDatabaseId))
                std::abort();
        }
        writer.add(entry.playlist);
    }

    const QByteArray again = writer.finish();
    MediaIndex::Contents reread;
    if (!MediaIndex::read(again, reread) || reread.tracks.size() != contents.tracks.size() ||
        reread.playlists.size() != contents.playlists.size() || reread.nextId != contents.nextId ||
        reread.nextDatabaseId != contents.nextDatabaseId || reread.otherMembers != contents.otherMembers)
        std::abort();
    for (qsizetype i = 0; i < reread.playlists.size(); ++i) {
        const MediaIndex::Playlist &before = contents.playlists.at(i).playlist;
        const MediaIndex::Playlist &after = reread.playlists.at(i).playlist;
        if (after.playlistId != before.playlistId || after.tracks != before.tracks || after.file != before.file)
            std::abort();
    }
    return 0;
}
