#pragma once

#include <QByteArray>

#include "tools/cscript/tracktags.h"

class FileRewrite;
class QIODevice;

// The metadata items of an MP4 audio file (moov/udta/meta/ilst): title, artist, album, genre and
// cover art, as music players read them.
class Mp4Metadata
{
public:
    // States the file with the tags in place of its own. The movie box moves to the end of the
    // file, which leaves every sample where it was, so this takes only files whose media data
    // all lies before it; false for any other file. Only the boxes' headers and the movie box
    // are read: the media data is copied when the rewrite is committed.
    static bool rewrite(QIODevice &file, const TrackTags &tags, FileRewrite &rewrite);
};
