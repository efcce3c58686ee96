/*
 * Lists the library's playlists for a script, in the order they were made, reading the count and
 * each entry through read() on every call.
 */
#include "tools/cscript/mediaplaylistcollection.h"

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediaplaylist.h"

int MediaPlaylistCollection::count()
{
    int playlists = 0;
    context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        playlists = int(state.playlistCount());
        return MediaLibrary::Failure::None;
    }));
    return playlists;
}

QJSValue MediaPlaylistCollection::Item(double index)
{
    int playlistId = 0;
    const bool found = context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        // The index is 1-based. The negated test also rejects NaN. For example, 2.7 with 3
        // playlists passes and is truncated to position 1, the second playlist.
        if (!(index >= 1 && index <= state.playlistCount()))
            return MediaLibrary::Failure::InvalidArgument;
        playlistId = state.playlistAt(qsizetype(index) - 1).playlistId;
        return MediaLibrary::Failure::None;
    }));
    return found ? wrap(new MediaPlaylist(context, playlistId)) : QJSValue();
}
