#include "tools/cscript/tagwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include "tools/cscript/id3tag.h"
#include "tools/cscript/mp4metadata.h"

namespace {

bool rewriteMp3(QByteArray &file, const TrackTags &tags)
{
    const qsizetype old = Id3Tag::length(file);
    file = Id3Tag::build(tags, file.left(old)) + file.mid(old);
    return true;
}

// Every chunk but an old tag, in its order, then the new tag as the last chunk.
bool rewriteWav(QByteArray &file, const TrackTags &tags)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return false;
    QByteArray chunks;
    QByteArray oldTag;
    for (qsizetype offset = 12; offset < file.size();) {
        if (file.size() - offset < 8)
            return false;
        const qsizetype size = qsizetype(qFromLittleEndian<quint32>(file.constData() + offset + 4));
        const qsizetype padded = size + (size & 1);
        // A chunk that claims more than the file holds would take the new tag into itself.
        if (size > file.size() - offset - 8)
            return false;
        const QByteArray id = file.mid(offset, 4);
        if (id == "id3 " || id == "ID3 ")
            oldTag = file.mid(offset + 8, size);
        else
            chunks += file.mid(offset, 8 + size) + QByteArray(padded - size, '\0');
        offset += 8 + padded;
    }
    QByteArray tag = Id3Tag::build(tags, oldTag);
    QByteArray head(8, '\0');
    memcpy(head.data(), "id3 ", 4);
    qToLittleEndian<quint32>(quint32(tag.size()), head.data() + 4);
    if (tag.size() & 1)
        tag += '\0';
    chunks += head + tag;
    QByteArray riff = "RIFF" + QByteArray(4, '\0') + "WAVE";
    qToLittleEndian<quint32>(quint32(chunks.size() + 4), riff.data() + 4);
    file = riff + chunks;
    return true;
}

} // namespace

bool TagWriter::write(const QString &path, const TrackTags &tags)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    QByteArray file = input.readAll();
    input.close();
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool rewritten = false;
    if (suffix == QLatin1String("mp3"))
        rewritten = rewriteMp3(file, tags);
    else if (suffix == QLatin1String("m4a"))
        rewritten = Mp4Metadata::rewrite(file, tags);
    else if (suffix == QLatin1String("wav"))
        rewritten = rewriteWav(file, tags);
    if (!rewritten)
        return false;
    QSaveFile output(path);
    return output.open(QIODevice::WriteOnly) && output.write(file) == file.size() && output.commit();
}
