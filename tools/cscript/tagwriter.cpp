/*
 * Plans a tagged copy of an MP3, M4A or WAV file as a FileRewrite made of appended bytes and
 * copied ranges of the input, then has it written to a new path. canWrite runs the same planning
 * with empty tags and discards the plan. A file is therefore judged by the same checks that write
 * makes.
 */
#include "tools/cscript/tagwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include "tools/cscript/filerewrite.h"
#include "tools/cscript/id3tag.h"
#include "tools/cscript/mp4metadata.h"

namespace {

const int riffHeaderLength = 12;
const int chunkHeaderLength = 8;

bool rewriteMp3(QFile &input, const TrackTags &tags, FileRewrite &rewrite)
{
    const qint64 size = input.size();
    // The claimed tag length is capped at the file size. When it is 0, the whole file is copied
    // after the new tag.
    const qint64 old = std::min(size, Id3Tag::claimedLength(input.read(10)));
    QByteArray oldTag;
    if (old > 0 && (!input.seek(0) || (oldTag = input.read(old)).size() != old))
        return false;
    // The old tag goes to Id3Tag::build whole, and an empty result counts as failure.
    const QByteArray tag = Id3Tag::build(tags, oldTag);
    if (tag.isEmpty())
        return false;
    rewrite.append(tag);
    rewrite.copy(old, size - old);
    return true;
}

// Every chunk but an old tag, in its order, then the new tag as the last chunk.
bool rewriteWav(QFile &input, const TrackTags &tags, FileRewrite &rewrite)
{
    const qint64 size = input.size();
    const QByteArray riff = input.read(riffHeaderLength);
    // The size in the RIFF header is not used. Chunks are walked up to the real file size, and the
    // header is rebuilt.
    if (riff.size() < riffHeaderLength || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return false;
    struct Chunk
    {
        qint64 offset;
        qint64 length; // header and data, without the pad byte
    };
    QList<Chunk> chunks;
    qint64 chunksSize = 0;
    QByteArray oldTag;
    for (qint64 offset = riffHeaderLength; offset < size;) {
        if (size - offset < chunkHeaderLength || !input.seek(offset))
            return false;
        const QByteArray head = input.read(chunkHeaderLength);
        if (head.size() < chunkHeaderLength)
            return false;
        const qint64 length = qint64(qFromLittleEndian<quint32>(head.constData() + 4));
        // A chunk that claims more than the file holds would take the new tag into itself.
        if (length > size - offset - chunkHeaderLength)
            return false;
        const QByteArray id = head.left(4);
        // Every old tag chunk, under either id, is dropped. The last one read is the one passed to
        // build.
        if (id == "id3 " || id == "ID3 ") {
            if ((oldTag = input.read(length)).size() != length)
                return false;
        } else {
            chunks << Chunk {offset, chunkHeaderLength + length};
            chunksSize += chunkHeaderLength + length + (length & 1);
        }
        // An odd chunk is followed by a pad byte: a 5-byte chunk at 12 puts the next chunk at 12 +
        // 8 + 5 + 1 = 26.
        offset += chunkHeaderLength + length + (length & 1);
    }

    QByteArray tag = Id3Tag::build(tags, oldTag);
    if (tag.isEmpty())
        return false;
    QByteArray tagHead(chunkHeaderLength, '\0');
    memcpy(tagHead.data(), "id3 ", 4);
    qToLittleEndian<quint32>(quint32(tag.size()), tagHead.data() + 4);
    if (tag.size() & 1)
        tag += '\0';
    QByteArray head = "RIFF" + QByteArray(4, '\0') + "WAVE";
    // The RIFF size counts WAVE, the kept chunks with their pads, and the tag chunk's header and
    // padded data.
    qToLittleEndian<quint32>(quint32(4 + chunksSize + tagHead.size() + tag.size()), head.data() + 4);
    rewrite.append(head);
    for (const Chunk &chunk : chunks) {
        rewrite.copy(chunk.offset, chunk.length);
        // The pad byte is written anew: the last chunk of a file may lack it.
        if (chunk.length & 1)
            rewrite.append(QByteArray(1, '\0'));
    }
    rewrite.append(tagHead + tag);
    return true;
}

bool plan(QFile &input, const QString &format, const TrackTags &tags, FileRewrite &rewrite)
{
    if (format == QLatin1String("mp3"))
        return rewriteMp3(input, tags, rewrite);
    if (format == QLatin1String("m4a"))
        return Mp4Metadata::rewrite(input, tags, rewrite);
    if (format == QLatin1String("wav"))
        return rewriteWav(input, tags, rewrite);
    return false;
}

} // namespace

bool TagWriter::write(const QString &data, const QString &format, const TrackTags &tags, const QString &path)
{
    QFile input(data);
    FileRewrite rewrite;
    // Short-circuit order: nothing is written unless the file opens and its format's plan
    // succeeds.
    return input.open(QIODevice::ReadOnly) && plan(input, format, tags, rewrite) && rewrite.writeTo(input, path);
}

bool TagWriter::canWrite(const QString &data, const QString &format)
{
    QFile input(data);
    FileRewrite rewrite;
    // The file check stops directories and missing paths before any open.
    return QFileInfo(data).isFile() && input.open(QIODevice::ReadOnly) && plan(input, format, TrackTags(), rewrite);
}
