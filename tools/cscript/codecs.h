#pragma once

#include <QByteArray>
#include <QString>

#include "tools/cscript/trackencoder.h"

// The host's way to audio and pictures: TrackEncoder and CoverPicture as its modules do them, each
// module loaded the first time it is needed. A plain PCM WAV file, which every sync of WAV files
// adds as it is, is probed here without one.
class Codecs
{
public:
    static TrackEncoder::Probe probe(const QString &path);
    static double encode(const QString &source, const QString &target, TrackEncoder::Codec codec, const QString &title);
    static QByteArray readCover(const QString &path);
};
