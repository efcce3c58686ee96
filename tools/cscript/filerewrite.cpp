/*
 * Collects pieces, either new bytes or ranges of an old file, and writes them in order into a file
 * that must not exist yet. Old ranges go through one 1 MiB block, taken only when the first range
 * comes. The output is flushed and fdatasync'd before it is closed, and it is removed on any
 * failure. newFile and copyFile each build a one-off rewrite. newFile hands writeTo an unopened
 * QFile, since it has no ranges to read.
 */
#include "tools/cscript/filerewrite.h"

#include <QFile>

#include <memory>
#include <unistd.h>

namespace {

const qint64 copyBlock = 1 << 20;

bool synced(QFile &file)
{
    // flush comes first because fdatasync only sees what has reached the descriptor.
    return file.flush() && ::fdatasync(file.handle()) == 0;
}

} // namespace

void FileRewrite::append(const QByteArray &bytes)
{
    // Empty pieces are dropped, so every stored piece has a positive length.
    if (bytes.isEmpty())
        return;
    Piece piece;
    piece.bytes = bytes;
    piece.length = bytes.size();
    pieces << piece;
}

void FileRewrite::copy(qint64 offset, qint64 length)
{
    if (length <= 0)
        return;
    Piece piece;
    piece.offset = offset;
    piece.length = length;
    pieces << piece;
}

bool FileRewrite::writeTo(QFile &old, const QString &path) const
{
    QFile output(path);
    // A file of that name is never written over: it is not this writing's. The pieces are large or
    // few; a buffer would only copy them once more.
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    std::unique_ptr<char[]> block;
    bool written = true;
    for (const Piece &piece : pieces) {
        if (piece.offset < 0) {
            // A short write of new bytes counts as a failure just like an error.
            written = output.write(piece.bytes) == piece.length;
        } else {
            if (!block)
                block.reset(new char[copyBlock]);
            // Each range seeks on its own, since ranges need not be adjacent or in file order.
            written = old.seek(piece.offset);
            for (qint64 left = piece.length; written && left > 0;) {
                const qint64 got = old.read(block.get(), std::min(left, copyBlock));
                // A file that shrank under us must not give a track with a hole in it.
                written = got > 0 && output.write(block.get(), got) == got;
                // When got is 0 or -1, written is already false and the loop ends, so left going
                // wrong no longer matters.
                left -= got;
            }
        }
        if (!written)
            break;
    }
    // The sync runs only when every piece went out whole.
    written = written && synced(output);
    output.close();
    // error() also catches a failure in close itself.
    if (!written || output.error() != QFileDevice::NoError) {
        output.remove();
        return false;
    }
    return true;
}

bool FileRewrite::newFile(const QString &path, const QByteArray &bytes)
{
    FileRewrite rewrite;
    rewrite.append(bytes);
    QFile none;
    return rewrite.writeTo(none, path);
}

bool FileRewrite::newFile(const QString &path, const QList<QByteArray> &pieces)
{
    FileRewrite rewrite;
    for (const QByteArray &piece : pieces)
        rewrite.append(piece);
    QFile none;
    return rewrite.writeTo(none, path);
}

bool FileRewrite::copyFile(const QString &from, const QString &path)
{
    QFile input(from);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    FileRewrite rewrite;
    // The range is the file's size at open. Bytes added later are not copied, and a file that
    // shrank makes the copy fail.
    rewrite.copy(0, input.size());
    return rewrite.writeTo(input, path);
}

bool FileRewrite::syncFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && synced(file);
}
