/*
 * Tests AlbumArchive, which reads an album package, either gzip-compressed or plain tar, to report
 * its type, song titles, song file names and album data, and extracts songs and pictures into a
 * folder. Each test builds a package in memory with AlbumPackageWriter, writes it into a fresh
 * temporary folder and opens an AlbumArchive on its path. Several tests delete the package after
 * the first getter, then use capturedOutput to show that later getters answer from what was
 * already read and print nothing. Listing holds the result of a read, which another object may
 * adopt. Extraction writes several songs and the pictures from one walk and ends with finish.
 */
#include "engine/package/albumarchive.h"

#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/outputcapture.h"
#include "tests/support/smfbuilder.h"

using fixture::AlbumPackageWriter;
using fixture::filesBelow;
using fixture::TarMember;

// Lets Listing be a QTest data column, as listingPastTheBoundsIsRefused_data needs.
Q_DECLARE_METATYPE(AlbumArchive::Listing)

class TestAlbumArchive : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs this before every test function, so each test writes into its own empty folder.
    void init();

    void readsAlbum_data();
    void readsAlbum();
    void setPathForgetsPreviousPackage();
    void unopenablePackagePrintsOneLine();
    void albumDataComesFromOneWalk_data();
    void albumDataComesFromOneWalk();

    void extractSongIntoFolder_data();
    void extractSongIntoFolder();
    void extractSongBeyondSongsWritesNothing();
    void extractLongNamedSong();
    void extractLatin1NamedMembers();
    void extractImages_data();
    void extractImages();
    void extractAllSongs();
    void extractSongByTitle();

    void brokenPackageGivesErrorNumber_data();
    void brokenPackageGivesErrorNumber();
    void hostileMembersStayInsideTarget_data();
    void hostileMembersStayInsideTarget();
    void linkAtTargetIsReplacedNotFollowed();
    void textMembersLeaveNoFiles();
    void packageBounds_data();
    void packageBounds();

    void adoptedListingAnswersWithoutAWalk_data();
    void adoptedListingAnswersWithoutAWalk();
    void noListingToKeep_data();
    void noListingToKeep();
    void listingPastTheBoundsIsRefused_data();
    void listingPastTheBoundsIsRefused();

    void extractionWalksOnce_data();
    void extractionWalksOnce();
    void extractionAfterAFailedSong();
    void extractionIntoNoFolder();

private:
    // On a failed write only a warning is printed; the test then fails when the archive cannot
    // read the path.
    QString package(const QByteArray &bytes, const QString &name = "album.bin");

    // A pointer so that init can replace the folder; reset removes the previous one from disk.
    QScopedPointer<QTemporaryDir> m_dir;
    // Where hostile members point: a folder beside every test's own.
    QTemporaryDir m_outside;
};

// Getters return std::string, so an empty result compares equal to QString() here.
static QString str(const std::string &text)
{
    return QString::fromStdString(text);
}

// Seeded with the size, so noise(n) always gives the same bytes; tests compare extracted files
// with a fresh noise(n) instead of keeping a copy.
static QByteArray noise(int size)
{
    QByteArray data;
    QRandomGenerator random(size);
    for (int i = 0; i < size; ++i)
        data.append(char(random.bounded(256)));
    return data;
}

// Two songs in archive order, a picture, and a .khl member whose name gives the catalog id before
// the first space and the album after it; the genre comes from the folder below vk/.
static AlbumPackageWriter keyharborAlbum()
{
    return AlbumPackageWriter()
        .folder("vk/")
        .folder("vk/Catalog/")
        .folder("vk/Jazz/")
        .file("vk/Catalog/12345 Greatest Hits.khl", "")
        .file("vk/Jazz/Moon River~2.ogg", "moon")
        .file("vk/Jazz/cover12345.jpg", "picture")
        .file("vk/Jazz/Act 1: Overture~1.mid", "overture");
}

void TestAlbumArchive::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestAlbumArchive::package(const QByteArray &bytes, const QString &name)
{
    const QString path = m_dir->filePath(name);
    if (!fixture::writeFile(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// Every file and folder under root, relative to it, hidden ones included.
void TestAlbumArchive::readsAlbum_data()
{
    // type is 2 in every Keyharbor row and 3 in every Duotrack row, and 2 again for a package that
    // cannot be read.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("fileNames");
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("catalogId");

    QTest::newRow("keyharbor: titles before '~', colon removed, catalog and genre from names")
        << keyharborAlbum().gzip() << 2
        << QStringList{"Moon River", "Act 1 Overture"}
        << QStringList{"Moon River~2.ogg", "Act 1 Overture~1.mid"}
        << "Greatest Hits" << "" << "Jazz" << "12345";

    // Only lower-case .mid and .ogg files count as songs, so do names starting with "._" and a
    // folder named More.mid do not; without a '~' the title keeps the extension, and the '?' is
    // dropped from both title and file name.
    QTest::newRow("keyharbor: resource forks, upper-case and other extensions are not songs")
        << AlbumPackageWriter()
               .file("vk/Pop/._Moon River~2.ogg")
               .file("vk/Pop/Song.MID")
               .file("vk/Pop/a.txt")
               .file("vk/Pop/Real~1.mid")
               .file("vk/Pop/No Tilde?.ogg")
               .folder("vk/Pop/More.mid")
               .gzip()
        << 2 << QStringList{"Real", "No Tilde.ogg"} << QStringList{"Real~1.mid", "No Tilde.ogg"}
        << "" << "" << "Pop" << "";

    // The genre is Rock, the folder right below vk/, not the deeper Live.
    QTest::newRow("keyharbor: catalog name without a space is all catalog id")
        << AlbumPackageWriter().folder("vk/Catalog/").folder("vk/Rock/Live/").file("vk/Catalog/98765.khl").gzip()
        << 2 << QStringList() << QStringList() << "" << "" << "Rock" << "98765";

    // Without either marker folder the package still reads as type 2.
    QTest::newRow("no marker: keyharbor, title from the whole name")
        << AlbumPackageWriter().file("Solo~3.mid").gzip()
        << 2 << QStringList{"Solo"} << QStringList{"Solo~3.mid"} << "" << "" << "" << "";

    QTest::newRow("plain tar is read like gzip")
        << keyharborAlbum().tar() << 2
        << QStringList{"Moon River", "Act 1 Overture"}
        << QStringList{"Moon River~2.ogg", "Act 1 Overture~1.mid"}
        << "Greatest Hits" << "" << "Jazz" << "12345";

    // sync/ comes first, so the package is Duotrack even though vk/Pop/x.mid still counts as a
    // song file; titles drop what follows the last '~' on each CR-LF or LF line and keep their
    // colons, while file names lose them.
    QTest::newRow("duotrack: first marker decides, titles from CDSONGS up to the last '~' and unchanged")
        << AlbumPackageWriter()
               .folder("sync/")
               .file("sync/CDSONGS", "Night Train~x\r\nPlain, title: kept\nA~b~c")
               .file("sync/CDTITLE", "Late Show\r\nThe Trio\r\nJazz\r\nDT-42\r\n")
               .file("sync/01 Night Train.mid")
               .file("sync/02: Plain.ogg")
               .file("vk/Pop/x.mid")
               .gzip()
        << 3 << QStringList{"Night Train", "Plain, title: kept", "A~b"}
        << QStringList{"01 Night Train.mid", "02 Plain.ogg", "x.mid"}
        << "Late Show" << "The Trio" << "Jazz" << "DT-42";

    // CDTITLE is found below a deeper folder; its lines give album, artist, genre and catalog id
    // in that order, so two lines leave the last two empty.
    QTest::newRow("duotrack: two-line CDTITLE gives no genre or catalog id")
        << AlbumPackageWriter().file("disc/sync/CDTITLE", "Late Show\nThe Trio").gzip()
        << 3 << QStringList() << QStringList() << "Late Show" << "The Trio" << "" << "";

    QTest::newRow("empty package")
        << AlbumPackageWriter().gzip() << 2 << QStringList() << QStringList() << "" << "" << "" << "";
}

void TestAlbumArchive::readsAlbum()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, fileNames);

    AlbumArchive archive(QFile::encodeName(package(bytes)).constData());
    QCOMPARE(archive.type(), type);
    QCOMPARE(archive.songCount(), int(titles.size()));
    QStringList readTitles;
    // Indices -1 and songCount() give empty titles, so the loop needs songCount() only to know
    // where to stop.
    for (int i = 0; i < archive.songCount(); ++i)
        readTitles << str(archive.songTitle(i));
    QCOMPARE(readTitles, titles);
    QCOMPARE(str(archive.songTitle(-1)), QString());
    QCOMPARE(str(archive.songTitle(archive.songCount())), QString());

    QStringList readNames;
    // The loop stops at the first empty name, so it also shows that no name follows the last song.
    for (int i = 0; !archive.songFileName(i).empty(); ++i)
        readNames << str(archive.songFileName(i));
    QCOMPARE(readNames, fileNames);
    QCOMPARE(str(archive.songFileName(-1)), QString());

    QTEST(str(archive.album()), "album");
    QTEST(str(archive.artist()), "artist");
    QTEST(str(archive.genre()), "genre");
    QTEST(str(archive.catalogId()), "catalogId");
}

// setPath drops everything learnt from a.bin: the type, the songs and the genre now all come from
// b.bin.
void TestAlbumArchive::setPathForgetsPreviousPackage()
{
    AlbumArchive archive(QFile::encodeName(package(keyharborAlbum().gzip(), "a.bin")).constData());
    QCOMPARE(archive.songCount(), 2);
    QCOMPARE(str(archive.genre()), QString("Jazz"));

    const QString other = package(AlbumPackageWriter().file("sync/CDSONGS", "Only~1\n").gzip(), "b.bin");
    archive.setPath(QFile::encodeName(other).constData());
    QCOMPARE(str(archive.fileName()), other);
    QCOMPARE(archive.type(), 3);
    QCOMPARE(archive.songCount(), 1);
    QCOMPARE(str(archive.songTitle(0)), QString("Only"));
    QCOMPARE(str(archive.genre()), QString());
}

void TestAlbumArchive::unopenablePackagePrintsOneLine()
{
    const QString log = m_dir->filePath("stderr.txt");
    // The flush keeps earlier buffered output out of the log, and the later one gets the message
    // into the file before stderr is restored.
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    QVERIFY(std::freopen(QFile::encodeName(log).constData(), "w", stderr));
    AlbumArchive archive(QFile::encodeName(m_dir->filePath("missing.bin")).constData());
    // The archive cannot open missing.bin, so extractImages returns ENOENT and the reason is
    // printed once.
    const int result = archive.extractImages("out");
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    QCOMPARE(result, ENOENT);
    QFile printed(log);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QCOMPARE(printed.readAll(), QByteArray("tar_open(): No such file or directory\n"));
}

void TestAlbumArchive::albumDataComesFromOneWalk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("data");
    QTest::newRow("Keyharbor") << keyharborAlbum().gzip()
                               << QStringList{"2", "Greatest Hits", "", "Jazz", "12345", "Moon River"};
    QTest::newRow("Duotrack") << fixture::duotrackAlbum("Late Show", "The Trio", "Blues", "DT-9", {"Night Train"})
                              << QStringList{"3", "Late Show", "The Trio", "Blues", "DT-9", "Night Train"};
}

// A Duotrack album was walked once for its members and once more for its titles, so listing a
// library decompressed each such package twice.
void TestAlbumArchive::albumDataComesFromOneWalk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, data);
    const QString path = package(bytes);
    AlbumArchive archive(QFile::encodeName(path).constData());
    // The first getter reads the whole package, so the file can go before the rest are asked.
    QCOMPARE(archive.type(), data[0].toInt());
    // Nothing more is read from the package: what the first walk learnt answers the rest.
    QVERIFY(QFile::remove(path));
    QCOMPARE((QStringList{QString::number(archive.type()), str(archive.album()), str(archive.artist()),
                          str(archive.genre()), str(archive.catalogId()), str(archive.songTitle(0))}),
             data);
    // Keyharbor has two songs and this Duotrack album one: "2" gives 1 + 1 = 2, "3" gives 1 + 0 =
    // 1.
    QCOMPARE(archive.songCount(), 1 + (data[0] == "2"));
}

void TestAlbumArchive::extractSongIntoFolder_data()
{
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QStringList>("written");
    // The paths in written are relative to the work folder, so a made folder is listed as well as
    // the song.
    QTest::newRow("null folder is the current folder") << QByteArray() << QStringList{"Moon River~2.ogg"};
    QTest::newRow("folder without separator, made when missing")
        << QByteArray("out") << QStringList{"out", "out/Moon River~2.ogg"};
    QTest::newRow("folder ending with separator") << QByteArray("out/") << QStringList{"out", "out/Moon River~2.ogg"};
}

void TestAlbumArchive::extractSongIntoFolder()
{
    QFETCH(QByteArray, dir);
    QFETCH(QStringList, written);
    // The header asks for set-id bits and world write; the file gets ordinary permissions.
    TarMember song;
    song.path = "vk/Pop/Moon River~2.ogg";
    song.mode = 06777;
    song.contents = noise(70000);
    // first.mid is song 0, so the song under test is index 1.
    const QString path = package(AlbumPackageWriter().file("vk/Pop/first.mid").member(song).gzip(), "in.bin");

    const QString work = m_dir->filePath("work");
    QVERIFY(QDir().mkpath(work));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    AlbumArchive archive(QFile::encodeName(path).constData());
    const int result = archive.extractSong(1, dir.isNull() ? nullptr : dir.constData());
    // The current folder is restored before any check, since a failing QCOMPARE returns at once
    // and would leave later tests in work.
    QDir::setCurrent(previous);

    QCOMPARE(result, 0);
    QCOMPARE(filesBelow(work), written);
    QFile file(work + "/" + written.last());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), song.contents);
    struct stat info;
    QCOMPARE(stat(QFile::encodeName(file.fileName()).constData(), &info), 0);
    // Of the permission bits only 0644 survives from the 06777 the header asked for.
    QCOMPARE(info.st_mode & 07777, mode_t(0644));
    QVERIFY(info.st_mtime != 1700000000);
}

void TestAlbumArchive::extractSongBeyondSongsWritesNothing()
{
    AlbumArchive archive(QFile::encodeName(package(keyharborAlbum().gzip())).constData());
    const QString out = m_dir->filePath("out");
    // An index past the songs, or below zero, gives EINVAL and creates no folder.
    QCOMPARE(archive.extractSong(archive.songCount(), QFile::encodeName(out).constData()), EINVAL);
    QCOMPARE(archive.extractSong(-1, QFile::encodeName(out).constData()), EINVAL);
    QVERIFY(!QFileInfo::exists(out));
}

// A walk that ended at a long-named song used to leak the name libtar had read for it.
void TestAlbumArchive::extractLongNamedSong()
{
    TarMember song;
    // The 133-byte path does not fit the tar header's 100-byte name field, so the name goes into a
    // GNU long-name member; only the base name ends up in out.
    song.path = "vk/Pop/" + QByteArray(120, 'x') + "~1.mid";
    song.contents = "song";
    AlbumArchive archive(
        QFile::encodeName(package(AlbumPackageWriter().member(song).file("vk/Pop/b~2.mid").gzip())).constData());
    const QString out = m_dir->filePath("out");
    QCOMPARE(archive.extractSong(0, QFile::encodeName(out).constData()), 0);
    QCOMPARE(filesBelow(out), QStringList{QString(120, 'x') + "~1.mid"});
}

// Members whose names had a Latin-1 letter were written under the raw byte, where the song's
// record, which holds the name decoded, never found them.
void TestAlbumArchive::extractLatin1NamedMembers()
{
    // Both names hold single Latin-1 bytes; the song's file must still be found under the name its
    // getter reports, and the picture under the decoded name.
    AlbumArchive archive(QFile::encodeName(package(AlbumPackageWriter()
                                                       .file("vk/Pop/Caf\xe9 au lait~1.mid", "song")
                                                       .file("vk/Pop/Cr\xe8me.jpg", "picture")
                                                       .gzip()))
                             .constData());
    const QString out = m_dir->filePath("out");
    QCOMPARE(archive.extractSong(0, QFile::encodeName(out).constData()), 0);
    QCOMPARE(archive.extractImages(QFile::encodeName(out).constData()), 0);
    const QString song = QString::fromLatin1(archive.songFileName(0).c_str());
    QCOMPARE(song, QString::fromUtf8("Caf\xc3\xa9 au lait~1.mid"));
    QCOMPARE(filesBelow(out), (QStringList{song, QString::fromUtf8("Cr\xc3\xa8me.jpg")}));
    QFile file(out + "/" + song);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("song"));
}

void TestAlbumArchive::extractImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("written");
    // Pictures from any folder land directly in out; names starting with "._" are skipped.
    QTest::newRow("pictures written, resource fork passed over")
        << AlbumPackageWriter().file("vk/Pop/cover12345.jpg").file("vk/._cover12345.jpg").file("back.jpg").gzip()
        << 0 << QStringList{"back.jpg", "cover12345.jpg"};
    // Only a lower-case .jpg counts, so cover.JPG is not written and the result is 1, not an
    // error.
    QTest::newRow("no pictures gives 1")
        << AlbumPackageWriter().file("vk/Pop/a~1.mid").file("cover.JPG").gzip() << 1 << QStringList();
}

void TestAlbumArchive::extractImages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, written);
    AlbumArchive archive(QFile::encodeName(package(bytes)).constData());
    const QString out = m_dir->filePath("pictures");
    QTEST(archive.extractImages(QFile::encodeName(out).constData()), "result");
    QCOMPARE(filesBelow(out), written);
}

void TestAlbumArchive::extractAllSongs()
{
    AlbumArchive archive(QFile::encodeName(package(keyharborAlbum().gzip())).constData());
    const QString out = m_dir->filePath("songs/");
    // The trailing separator in out is accepted, and both songs land directly in it.
    QCOMPARE(archive.extractAllSongs(QFile::encodeName(out).constData()), 0);
    QCOMPARE(filesBelow(out), (QStringList{"Act 1 Overture~1.mid", "Moon River~2.ogg"}));
    // An empty folder name gives EINVAL, whereas extractSong takes a null pointer for the current
    // folder.
    QCOMPARE(archive.extractAllSongs(""), EINVAL);
}

void TestAlbumArchive::extractSongByTitle()
{
    const QByteArray bytes = AlbumPackageWriter()
                                 .file("sync/CDSONGS", "Intro~1\nAct 2: Finale~2\n")
                                 .file("sync/one.mid", "one")
                                 .file("sync/two.mid", "two")
                                 .gzip();
    AlbumArchive archive(QFile::encodeName(package(bytes)).constData());
    const QByteArray out = QFile::encodeName(m_dir->filePath("out"));

    // Only titles read by an earlier call are searched.
    QCOMPARE(archive.extractSongByTitle("Intro", out.constData()), EINVAL);
    // songCount() reads the titles from CDSONGS, after which searches can succeed.
    QCOMPARE(archive.songCount(), 2);
    // The title with the colon removed and the title as written both find the second song,
    // extracted under its own file name two.mid.
    QCOMPARE(archive.extractSongByTitle("Act 2 Finale", out.constData()), 0);
    QCOMPARE(filesBelow(QString::fromLocal8Bit(out)), QStringList{"two.mid"});
    // Extracting the same song again writes over two.mid and still returns 0.
    QCOMPARE(archive.extractSongByTitle("Act 2: Finale", out.constData()), 0);
    QCOMPARE(archive.extractSongByTitle("Outro", out.constData()), EINVAL);
}

void TestAlbumArchive::brokenPackageGivesErrorNumber_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");

    const QByteArray picture = noise(100000);
    // The 100000-byte picture spans many 512-byte blocks, so half of either stream, or its first
    // 20 blocks, cuts inside the picture.
    const QByteArray gzip = AlbumPackageWriter().file("vk/cover.jpg", picture).gzip();
    const QByteArray tar = AlbumPackageWriter().file("vk/cover.jpg", picture).tar();
    TarMember garbage;
    garbage.path = "vk/cover.jpg";
    // Tar sizes are octal text, and "12zz" is not a number.
    garbage.sizeField = "12zz";
    TarMember unterminated;
    unterminated.path = "vk/cover.jpg";
    // Twelve digits fill the size field with no byte left to end it.
    unterminated.sizeField = "000000000005";
    unterminated.contents = "hello";
    TarMember overlong;
    overlong.path = "vk/cover.jpg";
    // The octal value is far beyond the five bytes that follow.
    overlong.sizeField = "77777777777";
    overlong.contents = "short";
    TarMember hugeLongName;
    hugeLongName.path = "././@LongLink";
    hugeLongName.typeFlag = 'L';
    // The octal value 37777777777 is 4 GiB less one byte, while only 1 MiB of data follows.
    hugeLongName.sizeField = "37777777777";
    hugeLongName.contents = QByteArray(1 << 20, '\0');
    TarMember hugeLongLink = hugeLongName;
    hugeLongLink.typeFlag = 'K';
    hugeLongLink.sizeField = "04000000202";
    hugeLongLink.contents = "x";

    // A cut gzip stream fails with EIO, while every cut or malformed tar below gives EINVAL.
    QTest::newRow("truncated gzip stream") << gzip.left(gzip.size() / 2) << EIO;
    QTest::newRow("truncated plain tar") << tar.left(tar.size() / 2) << EINVAL;
    QTest::newRow("truncated plain tar on a block boundary") << tar.left(512 * 20) << EINVAL;
    QTest::newRow("garbage in the size field") << AlbumPackageWriter().member(garbage).gzip() << EINVAL;
    // A size filling its field was read one way when extracting and another when listing.
    QTest::newRow("size field without terminator") << AlbumPackageWriter().member(unterminated).gzip() << EINVAL;
    QTest::newRow("size beyond the data") << AlbumPackageWriter().member(overlong).gzip() << EINVAL;
    // A header cut off after its long name used to leak the name.
    QTest::newRow("truncated after a GNU long name")
        << AlbumPackageWriter().file("vk/" + QByteArray(120, 'x') + ".jpg").tar().left(2 * 512) << EINVAL;
    // A long name or link claiming gigabytes was allocated whole at every walk, and filled from the
    // stream as far as it went.
    QTest::newRow("GNU long name claiming 4 GiB") << AlbumPackageWriter().member(hugeLongName).file("vk/a.jpg").gzip()
                                                  << ENAMETOOLONG;
    QTest::newRow("GNU long link claiming 512 MiB") << AlbumPackageWriter().member(hugeLongLink).gzip() << ENAMETOOLONG;
    QTest::newRow("not a tar at all") << QByteArray("Greatest Hits, liner notes\n").repeated(40) << EINVAL;
    QTest::newRow("short file") << QByteArray("hello") << EINVAL;
}

void TestAlbumArchive::brokenPackageGivesErrorNumber()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    AlbumArchive archive(QFile::encodeName(package(bytes)).constData());
    const QString out = m_dir->filePath("out");

    // Whatever the failure, nothing is written and every getter then reports an empty package of
    // type 2.
    QCOMPARE(archive.extractImages(QFile::encodeName(out).constData()), error);
    QCOMPARE(filesBelow(out), QStringList());
    QCOMPARE(archive.type(), 2);
    QCOMPARE(archive.songCount(), 0);
    QCOMPARE(str(archive.album()), QString());
}

void TestAlbumArchive::hostileMembersStayInsideTarget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("written");

    // The members below name a file in m_outside, which must still be empty at the end.
    const QByteArray outside = QFile::encodeName(m_outside.filePath("outside.jpg"));
    TarMember hardLink;
    hardLink.path = "vk/hard.jpg";
    hardLink.typeFlag = '1';
    hardLink.linkTarget = outside;
    TarMember regularLink;
    regularLink.path = "vk/link.jpg";
    regularLink.typeFlag = '2';
    // The type flag says symbolic link, but the mode has the regular-file bits, and the member is
    // written as a plain file.
    regularLink.mode = 0100777;
    regularLink.linkTarget = outside;
    TarMember longName;
    // Forty "../" make a path that needs a GNU long name; only long.jpg remains of it.
    longName.path = QByteArray("../").repeated(40) + "long.jpg";
    TarMember unterminated;
    unterminated.path = "././@LongLink";
    unterminated.typeFlag = 'L';
    // 512 bytes of 'a' fill the long-name data with no terminating zero; the member after it is
    // not written either, so the result is 1.
    unterminated.contents = QByteArray(512, 'a');

    // Parent-folder parts are dropped, so each picture lands in out under its base name.
    QTest::newRow("parent-folder names")
        << AlbumPackageWriter().file("../../evil.jpg").file("vk/../../up.jpg").gzip() << 0
        << QStringList{"evil.jpg", "up.jpg"};
    QTest::newRow("absolute name") << AlbumPackageWriter().file(outside).gzip() << 0 << QStringList{"outside.jpg"};
    // Backslashes count as separators too, so "vk\a/b\c.jpg" becomes c.jpg.
    QTest::newRow("backslash names")
        << AlbumPackageWriter().file("..\\..\\win.jpg").file("vk\\a/b\\c.jpg").gzip() << 0
        << QStringList{"c.jpg", "win.jpg"};
    QTest::newRow("GNU long name") << AlbumPackageWriter().member(longName).gzip() << 0 << QStringList{"long.jpg"};
    // A long name filling its blocks without a terminator used to be read past its end.
    QTest::newRow("GNU long name without terminator")
        << AlbumPackageWriter().member(unterminated).file("x.jpg").gzip() << 1 << QStringList();
    // Symbolic links, hard links and folders named like pictures are all passed over, and with no
    // picture written the result is 1.
    QTest::newRow("symbolic link named as a picture") << AlbumPackageWriter().symlink("cover.jpg", outside).gzip() << 1
                                                       << QStringList();
    QTest::newRow("link whose mode says regular file is written as a plain file")
        << AlbumPackageWriter().member(regularLink).gzip() << 0 << QStringList{"link.jpg"};
    QTest::newRow("hard link named as a picture") << AlbumPackageWriter().member(hardLink).gzip() << 1
                                                   << QStringList();
    QTest::newRow("folder named as a picture") << AlbumPackageWriter().folder("vk/x.jpg/").gzip() << 1
                                                << QStringList();
}

void TestAlbumArchive::hostileMembersStayInsideTarget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, written);
    const QString path = package(bytes);
    // out lies two folders deep, so anything written into a or a/b, or beside album.bin, shows up
    // as an entry that is not allowed.
    const QString out = m_dir->filePath("a/b/out");

    AlbumArchive archive(QFile::encodeName(path).constData());
    QTEST(archive.extractImages(QFile::encodeName(out).constData()), "result");
    QCOMPARE(filesBelow(out), written);
    for (const QString &name : written)
        QVERIFY(!QFileInfo(out + "/" + name).isSymLink());
    QStringList allowed{"album.bin", "a", "a/b", "a/b/out"};
    for (const QString &name : written)
        allowed << "a/b/out/" + name;
    // Every entry in the test folder must be the package, the folders on the way to out, or a
    // written picture.
    for (const QString &found : filesBelow(m_dir->path()))
        QVERIFY2(allowed.contains(found), qPrintable(found));
    QCOMPARE(filesBelow(m_outside.path()), QStringList());
}

void TestAlbumArchive::linkAtTargetIsReplacedNotFollowed()
{
    const QString victim = m_dir->filePath("victim.txt");
    QVERIFY(fixture::writeFile(victim, "keep me"));
    const QString out = m_dir->filePath("out");
    QVERIFY(QDir().mkpath(out));
    // out/cover.jpg is a symbolic link to victim.txt before the extraction.
    QVERIFY(QFile::link(victim, out + "/cover.jpg"));

    AlbumArchive archive(QFile::encodeName(package(AlbumPackageWriter().file("vk/cover.jpg", "new").gzip())).constData());
    QCOMPARE(archive.extractImages(QFile::encodeName(out).constData()), 0);

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    // The link has been replaced by a regular file holding the new contents, and victim.txt still
    // holds its own.
    QVERIFY(!QFileInfo(out + "/cover.jpg").isSymLink());
    QFile written(out + "/cover.jpg");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new"));
}

// The text members used to be extracted into the current folder under fixed names.
void TestAlbumArchive::textMembersLeaveNoFiles()
{
    const QString path = package(AlbumPackageWriter()
                                     .file("sync/CDSONGS", "One~1\n")
                                     .file("sync/CDTITLE", "Album\nArtist\n")
                                     .gzip());
    const QString work = m_dir->filePath("work");
    QVERIFY(QDir().mkpath(work));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    AlbumArchive archive(QFile::encodeName(path).constData());
    const int songs = archive.songCount();
    const std::string artist = archive.artist();
    QDir::setCurrent(previous);

    QCOMPARE(songs, 1);
    QCOMPARE(str(artist), QString("Artist"));
    // Reading CDSONGS and CDTITLE for songCount and artist leaves nothing in the current folder.
    QCOMPARE(filesBelow(work), QStringList());
}

void TestAlbumArchive::packageBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("songCount");
    QTest::addColumn<QString>("album");

    const QByteArray title = "Late Show\nThe Trio\n";
    // 1024 lines of 1024 bytes less what the title text takes: 1 MiB of texts in all.
    QByteArray songs = (QByteArray(1022, 'A') + "~\n").repeated(1024);
    songs.chop(title.size());
    const QByteArray mebibyte = QByteArray(1 << 20, 'x');
    const QByteArray lineFeeds = QByteArray(1 << 20, '\n');
    const auto duotrack = [&title](const QByteArray &songList) {
        return AlbumPackageWriter().file("sync/CDTITLE", title).file("sync/CDSONGS", songList);
    };
    const auto lines = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "Song " + QByteArray::number(i) + "~1\n";
        return text;
    };
    const auto songMembers = [](int count) {
        AlbumPackageWriter writer;
        writer.folder("vk/").folder("vk/Pop/");
        for (int i = 0; i < count; ++i)
            writer.file("vk/Pop/Song " + QByteArray::number(i) + "~1.mid", QByteArray());
        return writer;
    };

    QTest::newRow("texts of 1 MiB in all") << duotrack(songs).gzip() << 3 << 1024 << "Late Show";
    // One byte over the 1 MiB total, so the whole package reads as type 2 with no songs and no
    // album.
    QTest::newRow("texts one byte above 1 MiB in all") << duotrack(songs + "B").gzip() << 2 << 0 << "";
    QTest::newRow("CDTITLE of 1 MiB beside CDSONGS")
        << AlbumPackageWriter().file("sync/CDSONGS", "One~1\n").file("sync/CDTITLE", mebibyte).gzip() << 2 << 0 << "";
    QTest::newRow("one huge member") << duotrack(QByteArray(16 << 20, 'x')).gzip() << 2 << 0 << "";
    // 40 members of 1 MiB of line feeds, 43 KB packed, used to list 41,943,040 songs in 2.7 GB.
    AlbumPackageWriter manyMembers = duotrack("One~1\n");
    for (int i = 0; i < 40; ++i)
        manyMembers.file("sync/disc" + QByteArray::number(i) + "/CDSONGS", lineFeeds);
    // Each CDSONGS is 1 MiB of line feeds, but all 40 count toward the same total, which they pass
    // many times over.
    QTest::newRow("many members, each within the bound") << manyMembers.gzip() << 2 << 0 << "";
    QTest::newRow("two members that pass it together")
        << duotrack(songs.left(songs.size() / 2)).file("sync/more/CDSONGS", songs.left(songs.size() / 2 + 2)).gzip()
        << 2 << 0 << "";
    QTest::newRow("10,000 song lines") << duotrack(lines(10000)).gzip() << 3 << 10000 << "Late Show";
    // The bound on song lines is 10,000, so one more line makes the package unreadable.
    QTest::newRow("10,001 song lines") << duotrack(lines(10001)).gzip() << 2 << 0 << "";
    // 20,000 line feeds take few bytes but make twice the allowed number of lines.
    QTest::newRow("many lines, a few bytes") << duotrack(lineFeeds.left(20000)).gzip() << 2 << 0 << "";
    QTest::newRow("10,000 song members") << songMembers(10000).gzip() << 2 << 10000 << "";
    // One member over the 10,000 song files refuses the package, like the song-line bound.
    QTest::newRow("10,001 song members") << songMembers(10001).gzip() << 2 << 0 << "";
    AlbumPackageWriter folders = songMembers(1);
    for (int i = 0; i < 50000; ++i)
        folders.folder("vk/Pop/" + QByteArray::number(i) + "/");
    // The 50,000 folders plus vk/, vk/Pop/ and the song make 50,003 members.
    QTest::newRow("more than 50,000 members") << folders.gzip() << 2 << 0 << "";
    AlbumPackageWriter longNames = songMembers(1);
    for (int i = 0; i < 70; ++i)
        longNames.folder("vk/Pop/" + QByteArray::number(i) + QByteArray(60000, 'n') + "/");
    // 70 paths of about 60,000 bytes each add up to more than 4,200,000 bytes, past 4 MiB.
    QTest::newRow("member paths of more than 4 MiB") << longNames.gzip() << 2 << 0 << "";
    // Unreadable within every bound: 32 MiB of zeros in a few kilobytes used to be inflated again
    // by nearly every getter.
    QByteArray cut = AlbumPackageWriter().folder("vk/").file("vk/Pop/Song~1.mid", QByteArray(32 << 20, '\0')).gzip();
    // Chopping 12 bytes drops the gzip trailer and the end of the compressed data, so the stream
    // fails only near its end.
    cut.chop(12);
    QTest::newRow("cut short after a large member") << cut << 2 << 0 << "";
}

// A package past a bound reads as an unreadable one, and is read only up to there and only once:
// the verdict, like that of a package unreadable for any other reason, answers every later getter
// without another walk.
void TestAlbumArchive::packageBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, songCount);
    QFETCH(QString, album);

    const QString path = package(bytes);
    AlbumArchive archive(QFile::encodeName(path).constData());
    QTEST(archive.type(), "type");
    // After type() the package is gone, so any getter that opened it again would print an error
    // and fail the empty-output check.
    QVERIFY(QFile::remove(path));
    int songs = -1;
    std::string title, firstSong;
    // A walk of the missing file would print why it failed.
    QCOMPARE(fixture::capturedOutput([&] {
        songs = archive.songCount();
        title = archive.album();
        firstSong = archive.songTitle(0);
        archive.songFileName(0);
        archive.artist();
        archive.genre();
        archive.catalogId();
        archive.type();
    }),
        QByteArray());
    QCOMPARE(songs, songCount);
    QCOMPARE(str(title), album);
    // A package that was refused, or that has no songs, also gives an empty first title.
    QCOMPARE(firstSong.empty(), songCount == 0);
}

void TestAlbumArchive::adoptedListingAnswersWithoutAWalk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Keyharbor") << keyharborAlbum().gzip();
    QTest::newRow("Duotrack") << fixture::duotrackAlbum(
        "Late Show", "The Trio", "Blues", "DT-9", { "Night Train", "Blue Moon" });
}

// What a reading yields, taken by another object of the same file, answers every getter the same
// without reading the package again.
void TestAlbumArchive::adoptedListingAnswersWithoutAWalk()
{
    QFETCH(QByteArray, bytes);
    const QString path = package(bytes);
    const auto answers = [](AlbumArchive &archive) {
        QStringList all { QString::number(archive.type()), str(archive.album()), str(archive.artist()),
            str(archive.genre()), str(archive.catalogId()), QString::number(archive.songCount()) };
        for (int i = 0; i < archive.songCount(); ++i)
            all << str(archive.songTitle(i)) << str(archive.songFileName(i));
        return all;
    };
    AlbumArchive read(QFile::encodeName(path).constData());
    QVERIFY(!read.isListed());
    // readListing reads the package on demand and returns 0 on success; isListed reports whether a
    // read has been kept.
    QCOMPARE(read.readListing(), 0);
    QVERIFY(read.isListed());
    AlbumArchive::Listing listing;
    // listing fills its argument and returns true only for a read that was kept.
    QVERIFY(read.listing(listing));
    const QStringList expected = answers(read);
    // The listing stays whole after the getters took their titles from it.
    AlbumArchive::Listing again;
    QVERIFY(read.listing(again));
    QCOMPARE(again.titles, listing.titles);

    QVERIFY(QFile::remove(path));
    // adopted points at the deleted path, so it can answer only from the adopted listing.
    AlbumArchive adopted(QFile::encodeName(path).constData());
    QVERIFY(adopted.adoptListing(listing));
    QVERIFY(adopted.isListed());
    QStringList got;
    // A walk of the missing file would print why it failed.
    QCOMPARE(fixture::capturedOutput([&] { got = answers(adopted); }), QByteArray());
    QCOMPARE(got, expected);
}

void TestAlbumArchive::noListingToKeep_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QByteArray cut = keyharborAlbum().gzip();
    cut.chop(12);
    QTest::newRow("not read yet") << keyharborAlbum().gzip() << false;
    QTest::newRow("cut short") << cut << true;
    QTest::newRow("not a package") << QByteArray("not an album package") << true;
    QTest::newRow("no members") << AlbumPackageWriter().gzip() << true;
    AlbumPackageWriter manySongs;
    manySongs.folder("vk/").folder("vk/Pop/");
    for (int i = 0; i < 10001; ++i)
        manySongs.file("vk/Pop/Song " + QByteArray::number(i) + "~1.mid", QByteArray());
    QTest::newRow("past a bound") << manySongs.gzip() << true;
}

// Only a package read whole and within the bounds has a listing worth keeping: an unreadable one,
// or one past a bound, has to be read again rather than taken as known.
void TestAlbumArchive::noListingToKeep()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    AlbumArchive archive(QFile::encodeName(package(bytes)).constData());
    if (read)
        fixture::capturedOutput([&] { archive.readListing(); });
    AlbumArchive::Listing listing;
    // In every row, whether never read, cut short, not a package, empty or past a bound, there is
    // no listing to take.
    QVERIFY(!archive.listing(listing));
}

void TestAlbumArchive::listingPastTheBoundsIsRefused_data()
{
    QTest::addColumn<AlbumArchive::Listing>("listing");
    const auto songs = [](size_t count) {
        AlbumArchive::Listing listing;
        // Every listing starts from a folder member and then adds songs, so the rows below differ
        // from a valid one in one point each.
        listing.members.emplace_back(0, "vk/");
        for (size_t i = 0; i < count; ++i)
            listing.members.emplace_back(1, "vk/Pop/Song " + std::to_string(i) + "~1.mid");
        return listing;
    };
    QTest::newRow("10,001 song members") << songs(10001);
    AlbumArchive::Listing members = songs(1);
    // resize pads the members with folder entries up to 50,001 in all.
    members.members.resize(50001, { 0, "vk/Pop/" });
    QTest::newRow("50,001 members") << members;
    AlbumArchive::Listing paths = songs(1);
    for (int i = 0; i < 70; ++i)
        paths.members.emplace_back(0, std::string(60000, 'n'));
    QTest::newRow("member paths of more than 4 MiB") << paths;
    AlbumArchive::Listing titles = songs(1);
    titles.titles.assign(10001, "Song");
    QTest::newRow("10,001 titles") << titles;
    AlbumArchive::Listing lines = songs(1);
    // CDTITLE gives at most the four lines for album, artist, genre and catalog id, so five cannot
    // come from any package.
    lines.titleLines.assign(5, "Line");
    QTest::newRow("five title lines") << lines;
    AlbumArchive::Listing texts = songs(1);
    // Two titles of 512 KiB + 1 each make 1 MiB + 2 bytes of text.
    texts.titles.assign(2, std::string(512 * 1024 + 1, 't'));
    QTest::newRow("texts of more than 1 MiB") << texts;
    AlbumArchive::Listing kind = songs(1);
    kind.members.emplace_back(7, "vk/Pop/odd");
    QTest::newRow("a member of no kind") << kind;
    AlbumArchive::Listing zero = songs(1);
    // The length is passed so that the zero byte stays inside the path.
    zero.members.emplace_back(1, std::string("vk/Pop/a\0b.mid", 14));
    QTest::newRow("a path with a zero byte") << zero;
    QTest::newRow("no members") << AlbumArchive::Listing();
}

// A listing kept from elsewhere never lets a package look like what no package within the bounds
// can be: the package is read instead, and reads as what it is.
void TestAlbumArchive::listingPastTheBoundsIsRefused()
{
    QFETCH(AlbumArchive::Listing, listing);
    AlbumArchive archive(QFile::encodeName(package(keyharborAlbum().gzip())).constData());
    // A refused listing leaves the archive unlisted, and the getters read the file, which is the
    // Keyharbor album.
    QVERIFY(!archive.adoptListing(listing));
    QVERIFY(!archive.isListed());
    QCOMPARE(archive.songCount(), 2);
    QCOMPARE(str(archive.album()), QStringLiteral("Greatest Hits"));
}

void TestAlbumArchive::extractionWalksOnce_data()
{
    QTest::addColumn<QList<int>>("songs");
    QTest::addColumn<bool>("packageGoesAfterFirst");
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("written");
    // The pictures are always written, since finish extracts them whatever songs were asked for.
    const QStringList all { "back.jpg", "cover12345.jpg", "inner.jpg", "One~1.ogg", "Three~3.mid", "Two~2.ogg" };
    // Only when the songs come in archive order can the package be deleted after the first, since
    // the walk in progress already has the file open.
    QTest::newRow("in archive order, one walk") << QList<int> { 0, 1, 2 } << true << QList<int> { 0, 0, 0 } << all;
    QTest::newRow("skipping a song") << QList<int> { 0, 2 } << true << QList<int> { 0, 0 }
                                     << QStringList { "back.jpg", "cover12345.jpg", "inner.jpg", "One~1.ogg",
                                            "Three~3.mid" };
    // Going back to an earlier song needs a new walk, so the package must stay.
    QTest::newRow("back to an earlier song") << QList<int> { 2, 0, 1 } << false << QList<int> { 0, 0, 0 } << all;
    QTest::newRow("one song twice") << QList<int> { 1, 1 } << false << QList<int> { 0, 0 }
                                    << QStringList { "back.jpg", "cover12345.jpg", "inner.jpg", "Two~2.ogg" };
    // Indices past either end give EINVAL and write nothing, though the pictures are still written
    // by finish.
    QTest::newRow("beyond the songs") << QList<int> { 3, -1 } << false << QList<int> { EINVAL, EINVAL }
                                      << QStringList { "back.jpg", "cover12345.jpg", "inner.jpg" };
    QTest::newRow("no song") << QList<int> {} << false << QList<int> {}
                             << QStringList { "back.jpg", "cover12345.jpg", "inner.jpg" };
}

// Each song used to cost a walk of the package up to it, and its pictures a walk of the whole
// package more: an album of 20 songs was decompressed about 30 times over.
void TestAlbumArchive::extractionWalksOnce()
{
    QFETCH(QList<int>, songs);
    QFETCH(bool, packageGoesAfterFirst);
    QFETCH(QStringList, written);
    // filesBelow sorts case-sensitively, so "One~1.ogg" comes before "back.jpg", and written must
    // be sorted the same way.
    written.sort();
    const QString path = package(AlbumPackageWriter()
                                     .folder("vk/")
                                     .file("vk/Jazz/cover12345.jpg", noise(70000))
                                     .file("vk/Jazz/One~1.ogg", noise(50000))
                                     .file("vk/Jazz/inner.jpg", "inner picture")
                                     .file("vk/Jazz/._Two~2.ogg", "resource fork")
                                     .file("vk/Jazz/Two~2.ogg", noise(60000))
                                     .file("vk/Jazz/Three~3.mid", "three")
                                     .file("vk/Jazz/back.jpg", "back picture")
                                     .gzip());
    AlbumArchive archive(QFile::encodeName(path).constData());
    const QString out = m_dir->filePath("out");
    QList<int> results;
    {
        // Scoped so the Extraction is destroyed before the files are checked.
        AlbumArchive::Extraction extraction(archive, QFile::encodeName(out).constData());
        for (int song : songs) {
            results << extraction.extractSong(song);
            // The walk under way reads the file it opened; another walk would find none.
            if (packageGoesAfterFirst && results.size() == 1)
                QVERIFY(QFile::remove(path));
        }
        QCOMPARE(extraction.finish(), 0);
    }
    QTEST(results, "results");
    QCOMPARE(filesBelow(out), written);
    if (written.contains("One~1.ogg"))
        QCOMPARE(fixture::readFile(out + "/One~1.ogg"), noise(50000));
    if (written.contains("Two~2.ogg"))
        QCOMPARE(fixture::readFile(out + "/Two~2.ogg"), noise(60000));
    QCOMPARE(fixture::readFile(out + "/cover12345.jpg"), noise(70000));
}

// A song that cannot be written does not keep the songs after it, nor the pictures, from theirs.
void TestAlbumArchive::extractionAfterAFailedSong()
{
    const QString path = package(AlbumPackageWriter()
                                     .file("vk/Jazz/One~1.ogg", "one")
                                     .file("vk/Jazz/Two~2.ogg", noise(70000))
                                     .file("vk/Jazz/Three~3.ogg", "three")
                                     .file("vk/Jazz/back.jpg", "back picture")
                                     .gzip());
    const QString out = m_dir->filePath("out");
    // A folder where the second song's file would go.
    QVERIFY(QDir().mkpath(out + "/Two~2.ogg/kept"));
    AlbumArchive archive(QFile::encodeName(path).constData());
    AlbumArchive::Extraction extraction(archive, QFile::encodeName(out).constData());
    QCOMPARE(extraction.extractSong(0), 0);
    QVERIFY(extraction.extractSong(1) != 0);
    QCOMPARE(extraction.extractSong(2), 0);
    // The pictures are still written after the failed song, and finish reports success.
    QCOMPARE(extraction.finish(), 0);
    QCOMPARE(filesBelow(out), (QStringList { "One~1.ogg", "Three~3.ogg", "Two~2.ogg", "Two~2.ogg/kept", "back.jpg" }));
    QCOMPARE(fixture::readFile(out + "/back.jpg"), QByteArray("back picture"));
}

void TestAlbumArchive::extractionIntoNoFolder()
{
    AlbumArchive archive(QFile::encodeName(package(keyharborAlbum().gzip())).constData());
    // An empty folder name makes every song and finish return EINVAL.
    AlbumArchive::Extraction extraction(archive, "");
    QCOMPARE(extraction.extractSong(0), EINVAL);
    QCOMPARE(extraction.finish(), EINVAL);
    AlbumArchive plain(
        QFile::encodeName(package(AlbumPackageWriter().file("a~1.mid").gzip(), "plain.bin")).constData());
    AlbumArchive::Extraction noPictures(plain, QFile::encodeName(m_dir->filePath("plain")).constData());
    QCOMPARE(noPictures.extractSong(0), 0);
    // With no picture in the package, finish returns 1, as extractImages does.
    QCOMPARE(noPictures.finish(), 1);
}

// Runs without creating an application object; the moc include is needed because the test class is
// declared in this file.
QTEST_APPLESS_MAIN(TestAlbumArchive)
#include "tst_albumarchive.moc"
