#pragma once

#include <QByteArray>
#include <QList>

class QFile;

// A new version of a file, stated as new bytes and ranges of the old file in their order, and
// written through a new file renamed over the old one. The old file's ranges are copied in pieces,
// so a track of any length costs little memory, and a host stopped midway leaves the old file
// whole.
class FileRewrite
{
public:
    void append(const QByteArray &bytes);
    // length bytes of the old file from offset on.
    void copy(qint64 offset, qint64 length);

    // Writes the new version of the file that old reads, open for reading, in its place.
    bool commit(QFile &old) const;

private:
    struct Piece
    {
        QByteArray bytes;
        qint64 offset = -1; // -1 for new bytes
        qint64 length = 0;
    };
    QList<Piece> pieces;
};
