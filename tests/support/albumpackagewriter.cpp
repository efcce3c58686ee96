/*
 * Builds tar archives by hand, block by block, and gzips them for tests of album packages.
 * AlbumPackageWriter collects TarMember records through folder(), file(), symlink() and member(),
 * each returning the writer so that calls chain. tar() writes each member as a 512-byte header
 * followed by its contents padded to whole blocks, with a GNU long-name member first when the path
 * is over 100 bytes, and ends with two zero blocks. gzip() and both album builders pass that
 * archive through gzipCompress(), which gives an empty array when zlib fails.
 */
#include "tests/support/albumpackagewriter.h"

#include <zlib.h>

#include <cstring>

namespace fixture {

namespace {

constexpr int blockSize = 512;

// Writes the value as octal, zero-filled to width-1 digits and then a NUL: mode 0644 in an 8-byte
// field becomes "0000644\0".
void putOctal(char *field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

// Copies at most width bytes and adds no terminator; the block starts zero-filled, so shorter text
// ends with a NUL, while text of exactly width bytes fills the field.
void putText(char *field, int width, const QByteArray &text)
{
    std::memcpy(field, text.constData(), size_t(qMin(width, int(text.size()))));
}

QByteArray header(const QByteArray &path, char typeFlag, int mode, qint64 size, const QByteArray &sizeField,
                  const QByteArray &linkTarget)
{
    QByteArray block(blockSize, '\0');
    char *h = block.data();
    putText(h, 100, path);
    putOctal(h + 100, 8, mode);
    putOctal(h + 108, 8, 1000);
    putOctal(h + 116, 8, 1000);
    // A null sizeField writes the real size; a set one is copied as given, so a test can state a
    // size that doesn't match the contents.
    if (sizeField.isNull())
        putOctal(h + 124, 12, size);
    else
        putText(h + 124, 12, sizeField);
    putOctal(h + 136, 12, 1700000000);
    h[156] = typeFlag;
    putText(h + 157, 100, linkTarget);
    std::memcpy(h + 257, "ustar\0" "00", 8);
    putText(h + 265, 32, "user");
    putText(h + 297, 32, "user");

    // The checksum is summed with its own field set to eight spaces, then written as six octal
    // digits, a NUL and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < blockSize; ++i)
        sum += static_cast<unsigned char>(h[i]);
    putOctal(h + 148, 7, sum);
    h[155] = ' ';
    return block;
}

QByteArray padded(const QByteArray &data)
{
    QByteArray result = data;
    // Pads to a whole number of blocks: 8 bytes become 512, 512 stays 512 and empty stays empty.
    if (result.size() % blockSize)
        result.append(blockSize - result.size() % blockSize, '\0');
    return result;
}

} // namespace

AlbumPackageWriter &AlbumPackageWriter::folder(const QByteArray &path)
{
    TarMember m;
    m.path = path;
    m.typeFlag = '5';
    m.mode = 0755;
    return member(m);
}

AlbumPackageWriter &AlbumPackageWriter::file(const QByteArray &path, const QByteArray &contents)
{
    TarMember m;
    m.path = path;
    m.contents = contents;
    return member(m);
}

AlbumPackageWriter &AlbumPackageWriter::symlink(const QByteArray &path, const QByteArray &target)
{
    TarMember m;
    m.path = path;
    m.typeFlag = '2';
    m.mode = 0777;
    m.linkTarget = target;
    return member(m);
}

AlbumPackageWriter &AlbumPackageWriter::member(const TarMember &member)
{
    m_members.append(member);
    return *this;
}

QByteArray AlbumPackageWriter::tar() const
{
    QByteArray archive;
    for (const TarMember &m : m_members) {
        // The full path plus its NUL goes in as the contents of an 'L' member named ././@LongLink;
        // the real header then keeps only the path's first 100 bytes.
        if (m.path.size() > 100) {
            const QByteArray name = m.path + '\0';
            archive += header("././@LongLink", 'L', 0644, name.size(), QByteArray(), QByteArray());
            archive += padded(name);
        }
        archive += header(m.path.left(100), m.typeFlag, m.mode, m.contents.size(), m.sizeField, m.linkTarget);
        archive += padded(m.contents);
    }
    archive.append(2 * blockSize, '\0');
    return archive;
}

QByteArray AlbumPackageWriter::gzip() const
{
    return gzipCompress(tar());
}

QByteArray gzipCompress(const QByteArray &data)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 16 above the window bits asks zlib for a gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound sizes the buffer for all the output, so one deflate call with Z_FINISH takes
    // all the input; any result but Z_STREAM_END gives an empty array.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

QByteArray keyharborAlbum(const QByteArray &catalogId, const QByteArray &album, const QByteArray &genre,
                          const QList<QByteArray> &titles, const QByteArray &song)
{
    AlbumPackageWriter writer;
    writer.folder("vk/").folder("vk/Catalog/").folder("vk/" + genre + "/");
    writer.file("vk/Catalog/" + catalogId + ' ' + album + ".khl", QByteArray());
    // For titles {"A","B"} in genre "Jazz" this adds vk/Jazz/A~1.mid and vk/Jazz/B~2.mid,
    // numbering from 1.
    for (int i = 0; i < titles.size(); ++i)
        writer.file("vk/" + genre + '/' + titles[i] + '~' + QByteArray::number(i + 1) + ".mid", song);
    return writer.gzip();
}

QByteArray duotrackAlbum(const QByteArray &album, const QByteArray &artist, const QByteArray &genre,
                         const QByteArray &catalogId, const QList<QByteArray> &titles, const QByteArray &song)
{
    QByteArray lines;
    // For titles {"A","B"} the lines are "A~1\nB~2\n", matching the song member names written
    // below.
    for (int i = 0; i < titles.size(); ++i)
        lines += titles[i] + '~' + QByteArray::number(i + 1) + '\n';
    AlbumPackageWriter writer;
    writer.file("sync/CDTITLE", album + '\n' + artist + '\n' + genre + '\n' + catalogId + '\n');
    writer.file("sync/CDSONGS", lines);
    for (int i = 0; i < titles.size(); ++i)
        writer.file("sync/" + titles[i] + '~' + QByteArray::number(i + 1) + ".mid", song);
    return writer.gzip();
}

} // namespace fixture
