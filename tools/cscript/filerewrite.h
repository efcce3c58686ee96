#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QFile;

// A new version of a file, stated as new bytes and ranges of the old file in their order, and
// written into a new file that the caller renames into place. The old file's ranges are copied in
// pieces, so a track of any length costs little memory. Every file written here is on the disk
// when the writing returns: it is synced once, at its end.
class FileRewrite
{
public:
    void append(const QByteArray &bytes);
    // length bytes of the old file from offset on.
    void copy(qint64 offset, qint64 length);

    // Writes the new version of the file that old reads, open for reading, into a new file at
    // path; on a failure no file is left there.
    bool writeTo(QFile &old, const QString &path) const;

    // A new file at path holding bytes, or the pieces one after the other.
    static bool newFile(const QString &path, const QByteArray &bytes);
    static bool newFile(const QString &path, const QList<QByteArray> &pieces);
    // A new file at path holding what the file at from holds.
    static bool copyFile(const QString &from, const QString &path);
    // Puts what was written into the file at path on the disk.
    static bool syncFile(const QString &path);

private:
    struct Piece
    {
        QByteArray bytes;
        qint64 offset = -1; // -1 for new bytes
        qint64 length = 0;
    };
    QList<Piece> pieces;
};
