#pragma once

#include <QByteArray>

#include "tools/cscript/tracktags.h"

// The metadata items of an MP4 audio file (moov/udta/meta/ilst): title, artist, album, genre and
// cover art, as music players read them.
class Mp4Metadata
{
public:
    // Rewrites file with the tags in place of its own. The movie box moves to the end of the
    // file, which leaves every sample where it was, so this takes only files whose media data
    // all lies before it; false for any other file.
    static bool rewrite(QByteArray &file, const TrackTags &tags);
};
