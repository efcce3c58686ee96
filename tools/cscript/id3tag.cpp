/*
 * Writes ID3 version 2.4 tags with UTF-8 text frames and a front-cover picture. It reads only
 * enough of an existing tag to measure it and to take over its picture frame. The tag's size, and
 * a frame's size in 2.4, are synchsafe: seven bits a byte with the top bit clear. In 2.3 a frame's
 * size is a plain 32-bit big-endian number. build refuses any tag whose frames would not fit the
 * 28-bit size field.
 */
#include "tools/cscript/id3tag.h"

#include <QList>

namespace {

// The tag header and each frame header are both ten bytes, so this one value serves both.
const int headerLength = 10;
const char utf8Encoding = 3;
const char frontCover = 3;
// 2^28 = 268435456, one more than the largest size 28 bits can hold.
const qsizetype largestTagSize = qsizetype(1) << 28;

QByteArray syncSafe(quint32 value)
{
    QByteArray bytes(4, '\0');
    // For example, 300 becomes 00 00 02 2C: the low seven bits give 44 (0x2C), and 300 >> 7 gives
    // 2. Bits above the 28th are lost.
    for (int i = 3; i >= 0; --i) {
        bytes[i] = char(value & 0x7F);
        value >>= 7;
    }
    return bytes;
}

quint32 syncSafeAt(const QByteArray &data, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 7 | (quint8(data.at(offset + i)) & 0x7F);
    return value;
}

quint32 plainAt(const QByteArray &data, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | quint8(data.at(offset + i));
    return value;
}

QByteArray frame(const char *id, const QByteArray &body)
{
    // The body's size is written synchsafe, as 2.4 wants, and is followed by two zero flag bytes.
    return QByteArray(id, 4) + syncSafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}

QByteArray textFrame(const char *id, const QString &text)
{
    return frame(id, utf8Encoding + text.toUtf8());
}

QByteArray pictureMime(const QByteArray &picture)
{
    return picture.startsWith("\x89PNG") ? QByteArray("image/png") : QByteArray("image/jpeg");
}

// The body of the picture frame of a tag written in version 2.3 or 2.4, or nothing.
QByteArray pictureBody(const QByteArray &tag)
{
    if (Id3Tag::length(tag) == 0)
        return QByteArray();
    // Any version but 4 is read with plain frame sizes, the 2.3 way.
    const int version = quint8(tag.at(3));
    // end leaves out a footer, since frames stop before it.
    const qsizetype end = headerLength + qsizetype(syncSafeAt(tag, 6));
    qsizetype offset = headerLength;
    if (tag.at(5) & 0x40) // an extended header
        offset += version == 4 ? qsizetype(syncSafeAt(tag, offset)) : qsizetype(plainAt(tag, offset)) + 4;
    // The walk stops at padding (a zero byte), or where no whole frame header fits inside both the
    // claimed size and the bytes actually present.
    while (offset + headerLength <= end && offset + headerLength <= tag.size() && tag.at(offset) != '\0') {
        const qsizetype size = version == 4 ? qsizetype(syncSafeAt(tag, offset + 4)) : qsizetype(plainAt(tag, offset + 4));
        const qsizetype body = offset + headerLength;
        // A frame that runs past either bound ends the search, so a damaged tag gives no picture.
        if (body + size > end || body + size > tag.size())
            break;
        if (tag.mid(offset, 4) == "APIC")
            return tag.mid(body, size);
        offset = body + size;
    }
    return QByteArray();
}

} // namespace

qint64 Id3Tag::claimedLength(const QByteArray &data)
{
    // Too short, no "ID3" at the start, or a version byte of 0xFF all mean no tag.
    if (data.size() < headerLength || !data.startsWith("ID3") || quint8(data.at(3)) == 0xFF)
        return 0;
    // A size byte with its top bit set is not synchsafe, so the header is taken as no tag.
    for (int i = 6; i < 10; ++i) {
        if (data.at(i) & 0x80)
            return 0;
    }
    const bool footer = data.at(5) & 0x10;
    // With the footer flag, a size of 300 gives 10 + 300 + 10 = 320.
    return headerLength + qint64(syncSafeAt(data, 6)) + (footer ? headerLength : 0);
}

qsizetype Id3Tag::length(const QByteArray &data)
{
    // The result is clamped to data's size, so a tag cut short measures only what is present.
    return qsizetype(std::min(qint64(data.size()), claimedLength(data)));
}

QByteArray Id3Tag::build(const TrackTags &tags, const QByteArray &oldTag)
{
    QByteArray frames;
    const QList<QPair<const char *, QString>> texts {
        {"TIT2", tags.title}, {"TPE1", tags.artist}, {"TALB", tags.album}, {"TCON", tags.genre}};
    for (const auto &text : texts) {
        if (!text.second.isEmpty())
            frames += textFrame(text.first, text.second);
    }
    if (!tags.picture.isEmpty()) {
        // The frame body holds the encoding byte, the MIME type and a NUL, the picture type, an
        // empty description ended by NUL, and then the picture bytes.
        frames += frame("APIC", utf8Encoding + pictureMime(tags.picture) + '\0' + frontCover + '\0' + tags.picture);
    } else {
        const QByteArray kept = pictureBody(oldTag);
        if (!kept.isEmpty())
            frames += frame("APIC", kept);
    }
    // A size that does not fit would wrap, and the tag would swallow the audio behind it.
    if (frames.size() >= largestTagSize)
        return QByteArray();
    // "ID3" is followed by version 4, revision 0 and zero flags. No padding is added, so the size
    // field equals the frames' length.
    return QByteArray("ID3\x04\x00\x00", 6) + syncSafe(quint32(frames.size())) + frames;
}
