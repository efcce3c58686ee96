#pragma once

#include <QByteArray>

#include "tools/cscript/tracktags.h"

// ID3 version 2.4 tags with UTF-8 texts: the tag at the front of an MP3 file, and the "id3 "
// chunk of a WAV file.
class Id3Tag
{
public:
    // A whole tag with the texts that are not empty and the picture as the front cover; without
    // a picture of its own it takes the picture frame of oldTag, if that has one. Empty when the
    // tag would not fit the 28 bits of its size field.
    static QByteArray build(const TrackTags &tags, const QByteArray &oldTag = QByteArray());
    // The length of the tag at the start of data (header, frames and footer), 0 when data does not
    // start with one.
    static qsizetype length(const QByteArray &data);
    // The length the tag whose header starts data claims, however much of it data holds.
    static qint64 claimedLength(const QByteArray &data);
};
