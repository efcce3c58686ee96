#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <zlib.h>

#include "app/tunelark2.h"
#include "bench/benchcommand.h"
#include "tests/app/windowtesting.h"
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
// files, written into the data folder's Library and SongLibrary folders. With songBytes the songs
// are that many random bytes each, every 16th of them zero, which gzip packs by a few percent as it
// packs the Ogg songs of real albums.
bool makeLibrary(const QString &dataFolder, int albums, int songs, int files, qint64 songBytes)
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
        QByteArray contents;
        if (songBytes > 0) {
            contents.resize(songBytes);
            random.fillRange(reinterpret_cast<quint32 *>(contents.data()), int(songBytes / 4));
            for (qint64 at = 0; at < songBytes; at += 16)
                contents[at] = 0;
        } else {
            contents = song(random, 4000);
        }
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

// The packages past what one package may cost the library, written by --past-bounds N: N of each
// kind, each small on disk. Their names begin with this.
const QString pastBoundsPrefix = QStringLiteral("Past bounds ");

// A Duotrack album whose text members are the given ones, after its title.
QByteArray duotrackTexts(const QList<QPair<QByteArray, QByteArray>> &members)
{
    fixture::AlbumPackageWriter writer;
    writer.folder("sync/").file("sync/CDTITLE", "Past Bounds\nThe Bench\nPop\nDT-0\n");
    for (const auto &member : members)
        writer.file(member.first, member.second);
    return writer.gzip();
}

bool makePastBounds(const QString &dataFolder, int count)
{
    const QByteArray lineFeeds(1 << 20, '\n');
    // 150 members of 1 MiB of line feeds, 161 KB packed: 157 million songs, had they been read.
    QList<QPair<QByteArray, QByteArray>> manyMembers;
    for (int i = 0; i < 150; ++i)
        manyMembers.append({ "sync/disc" + QByteArray::number(i) + "/CDSONGS", lineFeeds });
    fixture::AlbumPackageWriter manySongs;
    manySongs.folder("vk/").folder("vk/Pop/");
    for (int i = 0; i < 20000; ++i)
        manySongs.file("vk/Pop/Song " + QByteArray::number(i) + "~1.mid", QByteArray());
    const QList<QPair<QString, QByteArray>> kinds {
        { QStringLiteral("many members"), duotrackTexts(manyMembers) },
        { QStringLiteral("many lines"), duotrackTexts({ { "sync/CDSONGS", lineFeeds } }) },
        { QStringLiteral("one huge member"), duotrackTexts({ { "sync/CDSONGS", QByteArray(256 << 20, 'x') } }) },
        { QStringLiteral("many songs"), manySongs.gzip() },
    };
    const QString library = dataFolder + QLatin1String("/Library/");
    if (!QDir().mkpath(library))
        return false;
    for (const auto &kind : kinds) {
        for (int i = 0; i < count; ++i) {
            const QString name = pastBoundsPrefix + QStringLiteral("%1 %2.lbin").arg(kind.first).arg(i + 1);
            if (!fixture::writeFile(library + name, kind.second))
                return false;
        }
    }
    return true;
}

// The floor: every package of the filter decompressed once, from its start to its end, in this
// process.
double decompressAll(const QString &library, qint64 &bytes, const QString &filter = QStringLiteral("*.lbin"))
{
    bytes = 0;
    const double start = benchSeconds();
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (const QString &name : QDir(library).entryList({ filter }, QDir::Files)) {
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

// The window's start with the packages past the bounds and with them put aside, beside what reading
// their bytes once costs: the first may exceed the second by no more than the third.
void measurePastBounds(const QString &dataFolder)
{
    QDir library(dataFolder + QLatin1String("/Library"));
    const QStringList past = library.entryList({ pastBoundsPrefix + QLatin1String("*.lbin") }, QDir::Files);
    if (past.isEmpty())
        return;
    qint64 bytes = 0;
    const double reading = decompressAll(library.path(), bytes, pastBoundsPrefix + QLatin1String("*.lbin"));
    QSettings().setValue(QStringLiteral("folder/tunelark"), dataFolder);

    const bool peakReset = benchResetPeak();
    const long peakBefore = benchPeakKiB();
    double start = benchSeconds();
    auto window = std::make_unique<Tunelark2>();
    const double with = benchSeconds() - start;
    const long peakWith = benchPeakKiB();
    window.reset();

    for (const QString &name : past)
        library.rename(name, name + QLatin1String(".aside"));
    start = benchSeconds();
    window = std::make_unique<Tunelark2>();
    const double without = benchSeconds() - start;
    window.reset();
    for (const QString &name : past)
        library.rename(name + QLatin1String(".aside"), name);

    printf("past the bounds: %d packages (%.1f MB unpacked, read once in %.3f s); window start %.3f s with them, "
           "%.3f s without (target: at most %.3f s with them)\n"
           "  peak memory %.1f MB before the start with them, %.1f MB during it%s\n",
        int(past.size()), bytes / 1e6, reading, with, without, without + reading, peakBefore / 1024.0,
        peakWith / 1024.0, peakReset ? "" : " (the peak of the whole run: it could not be reset)");
}

int library(const QStringList &args)
{
    QStringList rest;
    int albums = 0, songs = 0, files = 0, pastBounds = 0;
    qint64 songBytes = 0;
    // The options before or after the data folder alike.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--make") && i + 3 < args.size()) {
            albums = args[++i].toInt();
            songs = args[++i].toInt();
            files = args[++i].toInt();
        } else if (args[i] == QLatin1String("--song-kib") && i + 1 < args.size()) {
            songBytes = args[++i].toLongLong() * 1024;
        } else if (args[i] == QLatin1String("--past-bounds") && i + 1 < args.size()) {
            pastBounds = args[++i].toInt();
        } else {
            rest << args[i];
        }
    }
    if (rest.size() != 1) {
        fprintf(stderr,
            "library: give the data folder, optionally after --make ALBUMS SONGS MIDIFILES, --song-kib KIB and "
            "--past-bounds N\n");
        return 2;
    }
    const QString dataFolder = QDir(rest[0]).absolutePath();
    if (albums > 0 || files > 0) {
        const double start = benchSeconds();
        if (!makeLibrary(dataFolder, albums, songs, files, songBytes)) {
            fprintf(stderr, "library: cannot write the library into %s\n", qPrintable(dataFolder));
            return 1;
        }
        printf("made %d albums of %d songs and %d General MIDI files in %.2f s\n", albums, songs, files,
               benchSeconds() - start);
    }
    if (pastBounds > 0) {
        if (!makePastBounds(dataFolder, pastBounds)) {
            fprintf(stderr, "library: cannot write the packages past the bounds into %s\n", qPrintable(dataFolder));
            return 1;
        }
        printf("made %d packages past the bounds of each of 4 kinds\n", pastBounds);
    }

    // A home, settings and cache of the bench's own: the user's settings, keyring and cache are never
    // touched.
    QTemporaryDir scratch;
    qputenv("HOME", QFile::encodeName(scratch.path()));
    qunsetenv("XDG_CACHE_HOME");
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

    // The window as it starts the first time, with no listing kept: its form, the album table and
    // the General MIDI list.
    const double start = benchSeconds();
    auto window = std::make_unique<Tunelark2>();
    const double seconds = benchSeconds() - start;
    window.reset();
    // And as it starts again, with the listings the first start kept.
    const double secondStart = benchSeconds();
    window = std::make_unique<Tunelark2>();
    const double secondSeconds = benchSeconds() - secondStart;
    const QAbstractItemModel *albumTable = window->findChild<QTableView *>(QStringLiteral("AlbumTable"))->model();
    const int albumCount = albumTable->rowCount();
    int songCount = 0;
    for (int row = 0; row < albumCount; ++row)
        songCount += albumTable->index(row, 4).data().toInt();
    // The General MIDI list read again on its own, as the start reads it after the album table.
    windowtesting::Probe probe(*window);
    const double midiStart = benchSeconds();
    probe.loadMidiLibrary();
    const double midiSeconds = benchSeconds() - midiStart;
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

    printf("library: %d albums, %d songs, %d General MIDI files; window start %.3f s the first time, %.3f s the "
           "second (%.3f s on an empty folder)\n"
           "  every package decompressed once: %.3f s in this process (%.1f MB), %.3f s by zcat\n"
           "  first start / zcat %.2f (target at most 0.3 on 8 cores; %d here); second start target: under 0.5 s\n",
        albumCount, songCount, midiCount, seconds, secondSeconds, emptySeconds, floor, bytes / 1e6, zcat,
        zcat > 0 ? seconds / zcat : 0.0, QThread::idealThreadCount());
    if (midiCount > 0)
        printf("  General MIDI list: %d files in %.3f s, %.3f s per 1000 (target: 1000 files under 0.5 s)\n", midiCount,
            midiSeconds, midiSeconds * 1000 / midiCount);
    measurePastBounds(dataFolder);
    return 0;
}

const BenchCommand command(
    "library", "[--make ALBUMS SONGS MIDIFILES] [--song-kib KIB] [--past-bounds N] DATAFOLDER", library);

} // namespace
