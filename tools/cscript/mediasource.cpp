/*
 * Hands scripts the library's playlist collection as a new wrapped object on each access.
 */
#include "tools/cscript/mediasource.h"

#include "tools/cscript/mediaplaylistcollection.h"

QJSValue MediaSource::playlists()
{
    return wrap(new MediaPlaylistCollection(context));
}
