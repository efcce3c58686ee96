#pragma once

#include <QByteArray>
#include <QString>

// A cover picture as a track's tags carry it. Players show covers of a few hundred pixels, and a
// tag's size field has 28 bits: a picture larger than 1500 pixels a side or 8 MiB is scaled down
// to fit 1500 × 1500, so that no cover brings a tag near that limit.
class CoverPicture
{
public:
    // The JPEG or PNG picture in the file, scaled when it is too large; empty when the file is no
    // such picture, or too large to be read at all.
    static QByteArray read(const QString &path);
};
