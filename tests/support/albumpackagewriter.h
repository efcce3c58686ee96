#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes album packages for tests: a tar archive written header by header, so that members a real
// archiver would never make (links, "../" names, garbage sizes) can be stated on purpose, then
// wrapped in gzip or left plain.
namespace fixture {

struct TarMember
{
    QByteArray path;        // longer than 100 bytes: written with a GNU long-name header before it
    char typeFlag = '0';    // '0' file, '5' folder, '2' symbolic link, '1' hard link, ...
    int mode = 0644;
    QByteArray contents;
    QByteArray linkTarget;
    QByteArray sizeField;   // when set, stands in the size field as given instead of the contents' size
};

class AlbumPackageWriter
{
public:
    AlbumPackageWriter &folder(const QByteArray &path);
    AlbumPackageWriter &file(const QByteArray &path, const QByteArray &contents = QByteArray("data"));
    AlbumPackageWriter &symlink(const QByteArray &path, const QByteArray &target);
    AlbumPackageWriter &member(const TarMember &member);

    // The tar archive, ended by its two zero blocks.
    QByteArray tar() const;
    // The tar archive inside a gzip stream.
    QByteArray gzip() const;

private:
    QList<TarMember> m_members;
};

QByteArray gzipCompress(const QByteArray &data);

// Albums as the store sells them, gzipped. A Keyharbor album keeps its data in member names: the
// folders vk/, vk/Catalog/ and vk/GENRE/, the catalog file "vk/Catalog/ID ALBUM.khl" and one song
// "vk/GENRE/TITLE~N.mid" per title (N counting from 1). A Duotrack album keeps it in "sync/CDTITLE"
// (album, artist, genre, catalog id) and "sync/CDSONGS" (one "TITLE~N" line per song), beside its
// songs "sync/TITLE~N.mid". Every song holds the given bytes.
QByteArray keyharborAlbum(const QByteArray &catalogId, const QByteArray &album, const QByteArray &genre,
                          const QList<QByteArray> &titles, const QByteArray &song = QByteArray("data"));
QByteArray duotrackAlbum(const QByteArray &album, const QByteArray &artist, const QByteArray &genre,
                         const QByteArray &catalogId, const QList<QByteArray> &titles,
                         const QByteArray &song = QByteArray("data"));

} // namespace fixture
