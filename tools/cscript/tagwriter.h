#pragma once

#include <QString>

#include "tools/cscript/tracktags.h"

// Writes a track's tags into its file, in the format's own way: an ID3 tag at the front of an MP3
// file, the metadata items of an MP4 file, an "id3 " chunk of a WAV file. Only the file's headers
// and old tags are read into memory; its audio is copied in pieces into a new file that replaces
// the old one in one step, so a player never sees it half written.
class TagWriter
{
public:
    static bool write(const QString &path, const TrackTags &tags);
    // Whether write would take the file: one of its formats, in order, in a folder that lets it
    // be replaced. Reads no more than write reads before it copies.
    static bool canWrite(const QString &path);
};
