/*
 * Reads a cover file and accepts it only when its leading bytes mark it as JPEG or PNG. A picture
 * within both limits is returned byte for byte. A larger one is decoded already scaled and encoded
 * again in its own format. Any failure along the way gives an empty array.
 */
#include "tools/cscript/coverpicture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace {

const int largestSide = 1500;
// 8 << 20 is 8 MiB.
const qint64 largestKeptBytes = 8 << 20;
// Beyond this no file is read: no real cover comes near it.
const qint64 largestReadBytes = 64 << 20;
const int jpegQuality = 90;

bool isJpeg(const QByteArray &data)
{
    return data.startsWith("\xFF\xD8\xFF");
}

bool isPng(const QByteArray &data)
{
    return data.startsWith("\x89PNG\r\n\x1A\n");
}

} // namespace

QByteArray CoverPicture::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestReadBytes)
        return QByteArray();
    const QByteArray data = file.readAll();
    if (!isJpeg(data) && !isPng(data))
        return QByteArray();

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the check on the leading bytes, so the reader does not guess it again.
    QImageReader reader(&buffer, isJpeg(data) ? "jpeg" : "png");
    // Only the header is read for the size; no pixels are decoded here.
    const QSize size = reader.size();
    if (!size.isValid())
        return QByteArray();
    if (data.size() <= largestKeptBytes && size.width() <= largestSide && size.height() <= largestSide)
        return data;
    // A 3000 × 2000 picture is read at 1500 × 1000. boundedTo keeps one that is only too many
    // bytes at its own size, so an 800 × 600 picture of 10 MiB stays 800 × 600.
    reader.setScaledSize(size.scaled(QSize(largestSide, largestSide), Qt::KeepAspectRatio).boundedTo(size));
    const QImage scaled = reader.read();
    if (scaled.isNull())
        return QByteArray();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, isJpeg(data) ? "jpeg" : "png");
    writer.setQuality(jpegQuality);
    // A result still above 8 MiB after scaling is refused rather than returned.
    if (!writer.write(scaled) || out.data().size() > largestKeptBytes)
        return QByteArray();
    return out.data();
}
