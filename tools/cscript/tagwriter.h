#pragma once

#include <QString>

#include "tools/cscript/tracktags.h"

// Writes a track's tags into its file, in the format's own way: an ID3 tag at the front of an MP3
// file, the metadata items of an MP4 file, an "id3 " chunk of a WAV file. Only the file's headers
// and old tags are read into memory; its audio is copied in pieces.
class TagWriter
{
public:
    // The file at data with the tags in place of its own, written into a new file at path, which
    // the caller renames into place. format is the suffix of the track's file: "mp3", "m4a" or
    // "wav"; data itself may be named otherwise.
    static bool write(const QString &data, const QString &format, const TrackTags &tags, const QString &path);
    // Whether write would take the file: one of its formats, in order. Reads no more than write
    // reads before it copies.
    static bool canWrite(const QString &data, const QString &format);
};
