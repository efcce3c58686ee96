#include "tools/cscript/filerewrite.h"

#include <QFile>
#include <QSaveFile>

#include <memory>

namespace {

const qint64 copyBlock = 1 << 20;

} // namespace

void FileRewrite::append(const QByteArray &bytes)
{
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

bool FileRewrite::commit(QFile &old) const
{
    QSaveFile output(old.fileName());
    if (!output.open(QIODevice::WriteOnly))
        return false;
    std::unique_ptr<char[]> block;
    for (const Piece &piece : pieces) {
        if (piece.offset < 0) {
            if (output.write(piece.bytes) != piece.length)
                return false;
            continue;
        }
        if (!block)
            block.reset(new char[copyBlock]);
        if (!old.seek(piece.offset))
            return false;
        for (qint64 left = piece.length; left > 0;) {
            const qint64 got = old.read(block.get(), std::min(left, copyBlock));
            // A file that shrank under us must not give a track with a hole in it.
            if (got <= 0 || output.write(block.get(), got) != got)
                return false;
            left -= got;
        }
    }
    return output.commit();
}
