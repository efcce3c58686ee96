#pragma once

#include <QString>

#include "tools/cscript/tracktags.h"

// Writes a track's tags into its file, in the format's own way: an ID3 tag at the front of an MP3
// file, the metadata items of an MP4 file, an "id3 " chunk of a WAV file. The file is replaced in
// one step, so a player never sees it half written.
class TagWriter
{
public:
    static bool write(const QString &path, const TrackTags &tags);
};
