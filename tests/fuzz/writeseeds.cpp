// Writes the seed corpora of the harnesses with the fixture writers the tests use, a few small
// valid files of each kind: tunelark-fuzz-seeds FOLDER writes FOLDER/<harness>/<seed>.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/package/albumarchive.h"
#include "engine/package/listingcache.h"
#include "jobs/curlwrapper.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/ftpstore.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"
#include "tools/cscript/mediaindex.h"

using fixture::bytes;
using fixture::SmfTrack;

namespace {

const QByteArray NoteOn = bytes({0x90, 0x3C, 0x64});
const QByteArray NoteOff = bytes({0x80, 0x3C, 0x40});

QByteArray tempo(quint32 microseconds)
{
    return bytes({0xFF, 0x51, 0x03, int(microseconds >> 16), int(microseconds >> 8), int(microseconds)});
}

QByteArray trackName(const QByteArray &name)
{
    return bytes({0xFF, 0x03, int(name.size())}) + name;
}

// A piano tune: a name, a tempo change, two notes under running status, a pedal and a title SysEx.
SmfTrack pianoTrack()
{
    return SmfTrack()
            .event(0, trackName("Moon River"))
            .event(0, tempo(600000))
            .event(0, bytes({0xC0, 0x00}))
            .event(0, NoteOn)
            .event(240, bytes({0x3C, 0x00}))
            .event(0, bytes({0x40, 0x50}))
            .event(120, bytes({0xB0, 0x40, 0x7F}))
            .event(240, bytes({0x40, 0x00}))
            .event(0, bytes({0xB0, 0x40, 0x00}))
            .event(0, bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}))
            .endOfTrack();
}

// Another instrument on channel 2, with a key outside the piano's range.
SmfTrack otherTrack()
{
    return SmfTrack()
            .event(0, trackName("Strings"))
            .event(0, bytes({0xC1, 0x30}))
            .event(0, bytes({0x91, 0x10, 0x50}))
            .event(480, bytes({0x81, 0x10, 0x40}))
            .event(0, bytes({0xE1, 0x00, 0x40}))
            .endOfTrack();
}

QList<QByteArray> midiFiles()
{
    return {
        fixture::smfFile(0, 480, QList<SmfTrack> {pianoTrack()}),
        fixture::smfFile(1, 96, QList<SmfTrack> {pianoTrack(), otherTrack()}),
        fixture::smfFile(2, 0xE728, QList<SmfTrack> {otherTrack()}),
        fixture::smfFile(0, 480, QList<SmfTrack> {SmfTrack().endOfTrack()}),
    };
}

fixture::OggSong oggSong(bool audio, bool midi)
{
    fixture::OggSong song;
    song.withAudio = audio;
    song.withMidi = midi;
    song.seconds = 0.1;
    song.channels = 1;
    song.ticks = 96;
    song.midiTrack = SmfTrack().event(24, NoteOn).event(24, NoteOff).endOfTrack().bytes();
    song.midiPacketBytes = 5;
    return song;
}

// The harness of the byte parser takes a byte of modes and the ticks per quarter before the bytes.
QByteArray byteParserInput(int modes, int division, const QByteArray &midi)
{
    return bytes({modes, division >> 8, division}) + midi;
}

// The harness of the mix chain takes the accompaniment's length, a block size and its options
// before the two WAV files.
QByteArray mixInput(const QByteArray &audio, const QByteArray &signal, int blockSize, int options)
{
    const int length = int(audio.size());
    return bytes({length, length >> 8, length >> 16, length >> 24, blockSize, blockSize >> 8, options}) + audio
            + signal;
}

QByteArray stereoWav(int frames, int chunkOrder)
{
    QVector<qint16> samples;
    for (int f = 0; f < frames; ++f)
        samples << qint16(1000 * f) << qint16(-700 * f - 1);
    const QByteArray format = fixture::wavFormatChunk(fixture::WavFormat(2));
    const QByteArray data = fixture::wavChunk("data", fixture::pcm16(samples));
    const QByteArray list = fixture::wavChunk("LIST", QByteArray("INFOISFT\x05\x00\x00\x00odd!\x00", 17));
    if (chunkOrder == 1)
        return fixture::wavFile({list, fixture::wavFormatChunk(fixture::WavFormat(2), 2), data});
    if (chunkOrder == 2)
        return fixture::wavFile({data, format, list});
    return fixture::wavFile({format, data});
}

QByteArray monoWav(int frames, quint16 bits)
{
    QByteArray samples;
    for (int i = 0; i < frames * ((bits + 7) / 8); ++i)
        samples += char(i * 37);
    return fixture::wavFile(fixture::WavFormat(1, 44100, bits), samples);
}

QByteArray keyharborPackage()
{
    const QByteArray song = fixture::smfFile(0, 480, QList<SmfTrack> {SmfTrack().event(0, NoteOn).endOfTrack(480)});
    return fixture::AlbumPackageWriter()
            .folder("vk/")
            .folder("vk/Catalog/")
            .file("vk/Catalog/12345 Greatest Hits.khl", "")
            .folder("vk/Jazz/")
            .file("vk/Jazz/Moon River~2.mid", song)
            .file("vk/Jazz/Act 1: Overture~1.mid", song)
            .file("vk/Jazz/._Moon River~2.mid", "junk")
            .file("vk/Jazz/cover12345.jpg", "\xFF\xD8\xFF\xE0")
            .gzip();
}

QByteArray duotrackPackage(bool gzip)
{
    fixture::AlbumPackageWriter writer;
    writer.folder("sync/")
            .file("sync/CDSONGS", "Night Train~x\r\nBlue Moon\n")
            .file("sync/CDTITLE", "Late Show\nThe Trio\nJazz\n10234\n")
            .file("sync/Night Train~x.mid", fixture::smfFile(0, 480, QList<SmfTrack> {SmfTrack().endOfTrack()}))
            .file("sync/" + QByteArray(120, 'n') + ".ogg", "OggS")
            .symlink("sync/link.mid", "../../outside.mid");
    return gzip ? writer.gzip() : writer.tar();
}

// Every entry of the store folder gets the same time, so that the listings come out the same at
// every run.
bool stamp(const QString &path)
{
    const QDateTime when(QDate(2020, 1, 2), QTime(15, 4), Qt::UTC);
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A store folder with files and folders, blanks and a non-ASCII letter in names, and an empty file.
bool fillStoreFolder(const QString &root)
{
    const QDir dir(root);
    const QList<QPair<QString, QByteArray>> files {
        {"Best Of.bin", "Best of content\n"},
        {"Hits 100%2.bin", QByteArray(1234, 'h')},
        {"empty.bin", QByteArray()},
        {QString::fromUtf8("Caf\xC3\xA9 Songs~2.lbin"), "x"},
    };
    if (!dir.mkpath("Albums") || !dir.mkpath("Jazz Standards"))
        return false;
    for (const auto &file : files) {
        if (!fixture::writeFile(dir.filePath(file.first), file.second) || !stamp(dir.filePath(file.first)))
            return false;
    }
    return stamp(dir.filePath("Albums")) && stamp(dir.filePath("Jazz Standards"));
}

// The listing the test store sends for its folder, fetched as a download of the folder's URL.
QByteArray storeListing(const QTemporaryDir &scratch, fixture::FtpStore::Listing style)
{
    fixture::FtpStore store(scratch.filePath("store"));
    store.setListing(style);
    if (!store.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.errorString()));
        return QByteArray();
    }
    const QString target = scratch.filePath("listing.txt");
    CurlWrapper client;
    if (!client.downloadFile(store.loginUrl(), target))
        return QByteArray();
    QFile file(target);
    const QByteArray listing = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return listing;
}

// Lines a store seldom sends: tabs, a line of three columns, trailing blanks, bare line feeds and a
// last line without an end.
const QByteArray unusualListing = "01-02-20  03:04PM       <DIR>          Jazz Standards\r\n"
                                  "12-31-99  11:59AM                    0 empty.bin\r\n"
                                  "01-02-20\t03:04PM\t1234\tTabs Between.bin\n"
                                  "total 3\n"
                                  "01-02-20  03:04PM  12  trailing blanks   \r\n"
                                  "01-02-20  03:04PM  12  \r\n"
                                  "01-02-20  03:04PM  5 no line end";

// Unix lines a store seldom sends: the count of blocks first, a link, a device, a time in place of
// the year, a size past 4 GiB, an access-list mark, numeric owners, no group, a name that begins
// with blanks, and a line of neither form.
const QByteArray unusualUnixListing = "total 24\r\n"
                                      "lrwxrwxrwx   1 owner    group          11 Jan 02  2020 Newest -> Best Of.bin\r\n"
                                      "crw-rw-rw-   1 root     root       1,   3 Jan 02  2020 null\r\n"
                                      "-rw-r--r--   1 owner    group        4366 Dec 17 04:47 Morning Songs.bin\r\n"
                                      "-rw-r--r--   1 owner    group  5368709120 Mar 04  2021 Box Set.bin\r\n"
                                      "-rw-r--r--+  1 1000     1000           10 Dec 17  4:47 Shared.bin\n"
                                      "-rw-r--r--   1 1000            42 Mar 04 10:15 No Group.bin\n"
                                      "drwxr-xr-x   2 owner    group        4096 Jan 02  2020   Leading Blanks\n"
                                      "Morning Songs.bin, 4366 bytes\n";

// An index as the library writes it, of two tracks (IDs 101 and 102, database IDs 1 and 2) with
// texts that need escapes and a playlist (ID 103) holding them.
QByteArray ownMediaIndex(const MediaIndex::Flags &flags)
{
    MediaIndex::Writer writer(flags);
    writer.beginTracks();
    MediaIndex::Track track;
    track.trackId = 101;
    track.databaseId = 1;
    track.file = "Blue/Moon \"River\".wav";
    track.name = QString::fromUtf8("Moon \"River\" \xC3\xA9\xF0\x9F\x8E\xB9\n\\");
    track.genre = "Jazz";
    track.album = "Blue (10234)";
    track.seconds = 181.25;
    track.source = "/data/WavLibrary/Blue/Moon \"River\".wav";
    writer.add(track);
    track.trackId = 102;
    track.databaseId = 2;
    track.file = "WavLibrary/Piano; A.mid.m4a";
    track.artwork = true;
    track.modifiable = false;
    writer.add(track);
    writer.beginPlaylists();
    MediaIndex::Playlist playlist;
    playlist.playlistId = 103;
    playlist.name = "10234 - Blue";
    playlist.file = "10234 - Blue.m3u8";
    playlist.tracks = { 1, 2, 1 };
    writer.add(playlist);
    return writer.finish();
}

// Media library indexes: one as the library writes it, one of another writer (indented, keys in
// another order, keys of no meaning), an empty one, and those that other programs and damage
// leave: a byte-order mark, counters below the IDs held, IDs and counters at the ends of an int and
// past them, nesting up to the reader's bound and far past it.
QList<QByteArray> mediaIndexes()
{
    MediaIndex::Flags flags;
    flags.currentEncoder = "MP3 Encoder";
    flags.nextId = 104;
    flags.nextDatabaseId = 3;
    flags.selectedPlaylist = 103;
    const QByteArray own = ownMediaIndex(flags);
    MediaIndex::Flags low = flags;
    low.nextId = 102;
    low.nextDatabaseId = 1;

    const QJsonObject other {
        { "playlists",
            QJsonArray {
                QJsonObject { { "tracks", QJsonArray { 7, "x" } }, { "name", "Mine" }, { "playlistId", 9 } } } },
        { "tracks",
            QJsonArray { QJsonObject { { "file", "../away.wav" }, { "databaseId", 7 }, { "rating", 5 } }, 42 } },
        { "available", true },
        { "laterVersion", QJsonObject { { "columns", QJsonArray { "name", "artist" } }, { "sort", -1 } } },
    };
    const QByteArray huge =
        "{\"nextId\": 2147483647, \"nextDatabaseId\": 2147483646, \"sourceId\": -2147483648,\n"
        "\"selectedPlaylist\": 4294967296, \"tracks\": [\n"
        "{\"trackId\": 2147483647, \"databaseId\": 2147483647, \"file\": \"A/a.wav\", "
        "\"seconds\": 1e308},\n"
        "{\"trackId\": 2147483648, \"databaseId\": -1, \"file\": \"A/b.wav\", \"seconds\": -1e400}\n"
        "],\n\"playlists\": [{\"playlistId\": 2147483646, \"tracks\": [2147483647, 1e10, -0]}]}\n";
    return { own, QJsonDocument(other).toJson(QJsonDocument::Indented), "{}", "\xEF\xBB\xBF" + own, ownMediaIndex(low),
        huge, fixture::nestedIndex(MediaIndex::maxNesting - 1), fixture::nestedIndex(20000) };
}

// The cache the window keeps of those packages' listings, each package read by the package reader.
QByteArray listingCache(const QList<QByteArray> &packages)
{
    QTemporaryDir dir;
    ListingCache cache;
    for (int i = 0; i < packages.size(); ++i) {
        const QString path = dir.filePath(QString::asprintf("album%d.lbin", i));
        if (!fixture::writeFile(path, packages[i]))
            return QByteArray();
        AlbumArchive archive(QFile::encodeName(path).constData());
        AlbumArchive::Listing listing;
        if (archive.readListing() != 0 || !archive.listing(listing))
            return QByteArray();
        // Paths and stamps of no file in particular, so that the seeds come out the same each time.
        PackageStamp stamp;
        stamp.size = uint64_t(packages[i].size());
        stamp.modifiedNs = 1700000000000000000 + i;
        stamp.changedNs = stamp.modifiedNs;
        stamp.inode = uint64_t(100 + i);
        cache.put("/home/person/Music/Tunelark/Library/Album " + std::to_string(i) + ".lbin", stamp, listing);
    }
    const QString file = dir.filePath("cache");
    if (!cache.save(QFile::encodeName(file).toStdString()))
        return QByteArray();
    QFile saved(file);
    return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
}

bool writeSeeds(const QString &root, const QString &harness, const QList<QByteArray> &seeds)
{
    const QDir dir(root + '/' + harness);
    if (!dir.mkpath("."))
        return false;
    for (int i = 0; i < seeds.size(); ++i) {
        if (!fixture::writeFile(dir.filePath(QString::asprintf("seed-%02d", i)), seeds[i]))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QList<QByteArray> midi = midiFiles();

    QList<QByteArray> byteParser;
    byteParser << byteParserInput(0, 480, pianoTrack().bytes() + otherTrack().bytes())
               << byteParserInput(0, 96, fixture::varLen(0x0FFFFFFF) + NoteOn + SmfTrack().endOfTrack().bytes())
               << byteParserInput(3, 480, NoteOn + bytes({0x3C, 0x00, 0xF0, 0x7E, 0xF7}));

    QList<QByteArray> songs = midi;
    songs << fixture::oggSong(oggSong(true, true)) << fixture::oggSong(oggSong(false, true))
          << fixture::oggSong(oggSong(true, false));

    const QList<QByteArray> mixes {
        mixInput(stereoWav(40, 0), stereoWav(30, 0), 0, 0),
        mixInput(stereoWav(9, 1), stereoWav(12, 2), 4, 1),
        mixInput(monoWav(20, 16), stereoWav(20, 0), 7, 6),
        mixInput(monoWav(20, 8), monoWav(20, 8), 0, 2),
    };

    const QList<QByteArray> packages {keyharborPackage(), duotrackPackage(true), duotrackPackage(false)};

    const QList<QByteArray> caches { listingCache(packages), listingCache({ keyharborPackage() }), listingCache({}) };
    if (caches.contains(QByteArray())) {
        std::fprintf(stderr, "cannot write the listing caches\n");
        return 1;
    }

    CurlWrapper::globalInit();
    QTemporaryDir store;
    QList<QByteArray> listings;
    if (store.isValid() && fillStoreFolder(store.filePath("store"))) {
        listings << storeListing(store, fixture::FtpStore::MsDosListing)
                 << storeListing(store, fixture::FtpStore::UnixListing);
    }
    CurlWrapper::globalCleanup();
    if (listings.size() != 2 || listings.contains(QByteArray())) {
        std::fprintf(stderr, "cannot fetch the listings of the test store\n");
        return 1;
    }
    listings << unusualListing << unusualUnixListing;

    const bool written = writeSeeds(root, "midifileparser", midi) &&
        writeSeeds(root, "midi_to_kh_parser", byteParser) && writeSeeds(root, "khconverter", songs) &&
        writeSeeds(root, "audiowavfilesource", mixes) && writeSeeds(root, "albumarchive", packages) &&
        writeSeeds(root, "storelisting", listings) && writeSeeds(root, "mediaindex", mediaIndexes()) &&
        writeSeeds(root, "listingcache", caches);
    if (!written) {
        std::fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
