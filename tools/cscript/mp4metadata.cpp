/*
 * Rebuilds an MP4 file's movie box with new metadata items. The new file is planned as copies of
 * the other top-level boxes, followed by the rebuilt box. Boxes are parsed from their size and
 * type headers, and only the movie box is read whole. Its user data is cut down to the kept boxes
 * plus one fresh meta box, which holds the new items and the old items that are not replaced.
 * Offsets of nested boxes index into that copy in memory.
 */
#include "tools/cscript/mp4metadata.h"

#include <QIODevice>
#include <QList>
#include <QtEndian>

#include "tools/cscript/filerewrite.h"

namespace {

// A parsed box header: offset and size include the header, whose length is 8, or 16 when the size
// is 64-bit.
struct Box
{
    qsizetype offset = 0;
    qsizetype size = 0;
    int header = 8;
    QByteArray type;

    qsizetype end() const { return offset + size; }
};

const QByteArray titleItem("\xA9nam", 4);
const QByteArray artistItem("\xA9" "ART", 4);
const QByteArray albumItem("\xA9" "alb", 4);
const QByteArray genreItem("\xA9gen", 4);
const QByteArray coverItem("covr");

// The box at offset, whose header's first bytes head holds, among the boxes that end at end;
// false when the header is cut or the box runs past end.
bool boxAt(const QByteArray &head, qsizetype offset, qsizetype end, Box &box)
{
    if (end - offset < 8 || head.size() < 8)
        return false;
    box.offset = offset;
    box.type = head.mid(4, 4);
    box.header = 8;
    quint64 size = qFromBigEndian<quint32>(head.constData());
    // A size field of 1 means a 64-bit size follows the type, which makes the header 16 bytes. A
    // size of 0 means the box runs to end.
    if (size == 1) {
        if (end - offset < 16 || head.size() < 16)
            return false;
        size = qFromBigEndian<quint64>(head.constData() + 8);
        box.header = 16;
    } else if (size == 0) {
        size = quint64(end - offset);
    }
    // A size smaller than its own header would stall the scan, and one past end would overlap the
    // next box.
    if (size < quint64(box.header) || size > quint64(end - offset))
        return false;
    box.size = qsizetype(size);
    return true;
}

// The boxes between begin and end; false when one of them runs past end.
bool boxes(const QByteArray &data, qsizetype begin, qsizetype end, QList<Box> &found)
{
    found.clear();
    for (qsizetype offset = begin; offset < end;) {
        Box box;
        // Near the end, mid returns fewer than 16 bytes, and boxAt checks that against the header
        // length it needs.
        if (!boxAt(data.mid(offset, 16), offset, end, box))
            return false;
        found << box;
        offset = box.end();
    }
    return true;
}

// The boxes of a whole file, read header by header.
bool topBoxes(QIODevice &file, QList<Box> &found)
{
    found.clear();
    const qsizetype end = qsizetype(file.size());
    for (qsizetype offset = 0; offset < end;) {
        Box box;
        if (!file.seek(offset) || !boxAt(file.read(16), offset, end, box))
            return false;
        found << box;
        offset = box.end();
    }
    return true;
}

const Box *find(const QList<Box> &list, const QByteArray &type)
{
    for (const Box &box : list) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

QByteArray box(const QByteArray &type, const QByteArray &content)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(quint32(content.size() + 8), size.data());
    return size + type + content;
}

// One metadata item: its data box says how to read the value (1 UTF-8 text, 13 JPEG, 14 PNG).
QByteArray item(const QByteArray &type, quint32 dataType, const QByteArray &value)
{
    QByteArray head(8, '\0');
    qToBigEndian<quint32>(dataType, head.data());
    return box(type, box("data", head + value));
}

QByteArray handler()
{
    return box("hdlr", QByteArray(8, '\0') + QByteArray("mdirappl") + QByteArray(9, '\0'));
}

} // namespace

bool Mp4Metadata::rewrite(QIODevice &input, const TrackTags &tags, FileRewrite &rewrite)
{
    QList<Box> top;
    // Files whose top-level headers do not chain exactly to the file's end are refused here.
    if (!topBoxes(input, top))
        return false;
    const Box *found = find(top, "moov");
    if (!found)
        return false;
    for (const Box &other : top) {
        if (other.type == "mdat" && other.offset > found->offset)
            return false;
    }
    // The movie box alone is read, and read as if it began the file.
    if (!input.seek(found->offset))
        return false;
    const QByteArray file = input.read(found->size);
    if (file.size() != found->size)
        return false;
    Box movieBox = *found;
    // Rebasing to 0 makes every child offset an index into the array read above.
    movieBox.offset = 0;
    const Box *moov = &movieBox;

    QList<Box> movie;
    if (!boxes(file, moov->offset + moov->header, moov->end(), movie))
        return false;
    QByteArray movieContent;
    QByteArray keptUserData;
    QByteArray keptItems;
    for (const Box &child : movie) {
        if (child.type != "udta") {
            movieContent += file.mid(child.offset, child.size);
            continue;
        }
        QList<Box> userData;
        if (!boxes(file, child.offset + child.header, child.end(), userData))
            return false;
        for (const Box &entry : userData) {
            if (entry.type != "meta") {
                keptUserData += file.mid(entry.offset, entry.size);
                continue;
            }
            // The metadata box has a version and flags before its boxes.
            QList<Box> meta;
            const Box *list = nullptr;
            // A meta box that does not parse, or has no item list, is dropped and not kept; the
            // fresh meta box takes its place.
            if (!boxes(file, entry.offset + entry.header + 4, entry.end(), meta) || !(list = find(meta, "ilst")))
                continue;
            QList<Box> items;
            if (!boxes(file, list->offset + list->header, list->end(), items))
                return false;
            for (const Box &existing : items) {
                // Old text items are always dropped, so an empty new text clears that tag. Old
                // cover art survives only when no new picture is given.
                const bool replaced = existing.type == titleItem || existing.type == artistItem || existing.type == albumItem
                    || existing.type == genreItem || (existing.type == coverItem && !tags.picture.isEmpty());
                if (!replaced)
                    keptItems += file.mid(existing.offset, existing.size);
            }
        }
    }

    QByteArray items;
    const QList<QPair<QByteArray, QString>> texts {
        {titleItem, tags.title}, {artistItem, tags.artist}, {albumItem, tags.album}, {genreItem, tags.genre}};
    for (const auto &text : texts) {
        if (!text.second.isEmpty())
            items += item(text.first, 1, text.second.toUtf8());
    }
    if (!tags.picture.isEmpty())
        items += item(coverItem, tags.picture.startsWith("\x89PNG") ? 14 : 13, tags.picture);
    // New items come first, then the kept ones in their old order.
    items += keptItems;
    // Every box size is 32 bits: a picture that does not fit would wrap it.
    if (items.size() + movieContent.size() + keptUserData.size() > qsizetype(0xFFFFFF00))
        return false;
    // The bound checked above leaves 255 bytes below 2^32 for the headers added here: udta 8, meta
    // 12, handler 33, ilst 8 and moov 8, 69 in all. Every udta box of the old movie is merged into
    // this one, which goes after the movie's other children.
    const QByteArray userData = box("udta", keptUserData + box("meta", QByteArray(4, '\0') + handler() + box("ilst", items)));
    movieContent += userData;

    // Boxes that stood before the old movie box keep their offsets.
    for (const Box &other : top) {
        if (other.offset != found->offset)
            rewrite.copy(other.offset, other.size);
    }
    rewrite.append(box("moov", movieContent));
    return true;
}
