#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <zlib.h>

#include "app/tunelark2.h"
#include "bench/benchcommand.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/smfbuilder.h"

namespace {

// A General MIDI song of the length of a real one (4000 notes make about 36 KiB): a random melody,
// so that the packages compress as songs do rather than as runs of one byte.
QByteArray song(QRandomGenerator &random, int notes)
{
    fixture::SmfTrack track;
    track.event(0, QByteArray::fromHex("ff0304") + "Song");
    for (int i = 0; i < notes; ++i) {
        const int note = 36 + int(random.bounded(48));
        track.event(random.bounded(120), fixture::bytes({0x90, note, 40 + int(random.bounded(80))}));
        track.event(60 + random.bounded(240), fixture::bytes({0x80, note, 0}));
    }
    track.endOfTrack();
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack>{track});
}

// ALBUMS albums of SONGS songs each, every second one a Duotrack album, and FILES General MIDI
// files, written into the data folder's Library and SongLibrary folders.
bool makeLibrary(const QString &dataFolder, int albums, int songs, int files)
{
    const QString library = dataFolder + QLatin1String("/Library/");
    const QString songLibrary = dataFolder + QLatin1String("/SongLibrary/");
    if (!QDir().mkpath(library) || !QDir().mkpath(songLibrary))
        return false;
    QRandomGenerator random(20240501);
    for (int album = 0; album < albums; ++album) {
        const QByteArray number = QByteArray::number(10000 + album);
        QList<QByteArray> titles;
        for (int i = 0; i < songs; ++i)
            titles << "Song " + QByteArray::number(i + 1);
        // The songs of an album share one content, longer than gzip's 32 KiB window, so that no
        // song compresses against the one before it and each costs what a song of its own would.
        const QByteArray contents = song(random, 4000);
        const QByteArray bytes = album % 2
            ? fixture::duotrackAlbum("Album " + number, "Artist", "Pop", "DT-" + number, titles, contents)
            : fixture::keyharborAlbum(number, "Album " + number, "Jazz", titles, contents);
        if (!fixture::writeFile(library + QString::fromLatin1(number) + QLatin1String(".lbin"), bytes))
            return false;
    }
    for (int file = 0; file < files; ++file) {
        if (!fixture::writeFile(songLibrary + QStringLiteral("General %1.mid").arg(file + 1), song(random, 4000)))
            return false;
    }
    return true;
}

// The floor: every package decompressed once, from its start to its end, in this process.
double decompressAll(const QString &library, qint64 &bytes)
{
    bytes = 0;
    const double start = benchSeconds();
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (const QString &name : QDir(library).entryList({QStringLiteral("*.lbin")}, QDir::Files)) {
        gzFile file = gzopen(QFile::encodeName(library + QLatin1Char('/') + name).constData(), "rb");
        if (!file)
            continue;
        int got;
        while ((got = gzread(file, buffer.get(), 1 << 16)) > 0)
            bytes += got;
        gzclose(file);
    }
    return benchSeconds() - start;
}

// The target's yardstick: zcat decompressing every package once, in one process, its output thrown
// away; a negative time when there is no zcat to run, and none when there is no package.
double zcatAll(const QString &library)
{
    QStringList packages;
    for (const QString &name : QDir(library).entryList({QStringLiteral("*.lbin")}, QDir::Files))
        packages << library + QLatin1Char('/') + name;
    if (packages.isEmpty())
        return 0;
    const double start = benchSeconds();
    if (!benchRun(QStringLiteral("zcat"), packages))
        return -1;
    return benchSeconds() - start;
}

int library(const QStringList &args)
{
    QStringList rest = args;
    int albums = 0, songs = 0, files = 0;
    if (rest.size() >= 4 && rest[0] == QLatin1String("--make")) {
        albums = rest[1].toInt();
        songs = rest[2].toInt();
        files = rest[3].toInt();
        rest = rest.mid(4);
    }
    if (rest.size() != 1) {
        fprintf(stderr, "library: give the data folder, optionally after --make ALBUMS SONGS MIDIFILES\n");
        return 2;
    }
    const QString dataFolder = QDir(rest[0]).absolutePath();
    if (albums > 0 || files > 0) {
        const double start = benchSeconds();
        if (!makeLibrary(dataFolder, albums, songs, files)) {
            fprintf(stderr, "library: cannot write the library into %s\n", qPrintable(dataFolder));
            return 1;
        }
        printf("made %d albums of %d songs and %d General MIDI files in %.2f s\n", albums, songs, files,
               benchSeconds() - start);
    }

    // A home and settings of the bench's own: the user's settings and keyring are never touched.
    QTemporaryDir scratch;
    qputenv("HOME", QFile::encodeName(scratch.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
    QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("folder/tunelark"), dataFolder);
        settings.setValue(QStringLiteral("generaloptions/showwelcomescreen"), 0);
    }

    qint64 bytes = 0;
    const double floor = decompressAll(dataFolder + QLatin1String("/Library"), bytes);
    const double zcat = zcatAll(dataFolder + QLatin1String("/Library"));

    // The window as it starts: its form, the album table and the General MIDI list.
    const double start = benchSeconds();
    auto window = std::make_unique<Tunelark2>();
    const double seconds = benchSeconds() - start;
    const QAbstractItemModel *albumTable = window->findChild<QTableView *>(QStringLiteral("AlbumTable"))->model();
    const int albumCount = albumTable->rowCount();
    int songCount = 0;
    for (int row = 0; row < albumCount; ++row)
        songCount += albumTable->index(row, 4).data().toInt();
    // The General MIDI list as the media bar shows it.
    QTreeWidget *bar = window->findChild<QTreeWidget *>(QStringLiteral("MediaBar"));
    emit bar->itemClicked(bar->findItems(QStringLiteral("General MIDI"), Qt::MatchExactly | Qt::MatchRecursive).value(0),
                          0);
    const QAbstractItemModel *midiList = window->findChild<QTableView *>(QStringLiteral("playlistView"))->model();
    const int midiCount = midiList ? midiList->rowCount() : 0;
    window.reset();

    // The same window on an empty data folder: what the form alone costs.
    QTemporaryDir empty;
    QSettings().setValue(QStringLiteral("folder/tunelark"), empty.path());
    const double emptyStart = benchSeconds();
    window = std::make_unique<Tunelark2>();
    const double emptySeconds = benchSeconds() - emptyStart;
    window.reset();

    printf("library: %d albums, %d songs, %d General MIDI files; window start %.3f s (%.3f s on an empty folder)\n"
           "  every package decompressed once: %.3f s in this process (%.1f MB), %.3f s by zcat\n"
           "  start / zcat %.2f (target at most 2)\n",
           albumCount, songCount, midiCount, seconds, emptySeconds, floor, bytes / 1e6, zcat,
           zcat > 0 ? seconds / zcat : 0.0);
    return 0;
}

const BenchCommand command("library", "[--make ALBUMS SONGS MIDIFILES] DATAFOLDER", library);

} // namespace
