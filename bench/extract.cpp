#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdio>

#include "bench/benchcommand.h"
#include "engine/package/albumarchive.h"
#include "jobs/tlextractthread.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/smfbuilder.h"

namespace {

// A Keyharbor album of SONGS songs of that many random bytes each, every 16th of them zero: gzip
// packs them by a few percent, as it packs real Ogg songs, so that they are inflated byte by byte
// rather than copied out of stored blocks. A cover picture follows them, as in the store's packages.
bool makeAlbum(const QString &path, int songs, qint64 songBytes)
{
    QRandomGenerator random(20240502);
    fixture::AlbumPackageWriter package;
    package.folder("vk/").folder("vk/Catalog/").folder("vk/Jazz/");
    package.file("vk/Catalog/10001 Extract Bench.khl", "");
    QByteArray contents(songBytes, Qt::Uninitialized);
    for (int i = 1; i <= songs; ++i) {
        random.fillRange(reinterpret_cast<quint32 *>(contents.data()), int(songBytes / 4));
        for (qint64 at = 0; at < songBytes; at += 16)
            contents[at] = 0;
        package.file("vk/Jazz/Song " + QByteArray::number(i) + '~' + QByteArray::number(i) + ".ogg", contents);
    }
    QByteArray cover(200 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(cover.data()), int(cover.size() / 4));
    package.file("vk/Jazz/cover10001.jpg", cover);
    return QDir().mkpath(QFileInfo(path).path()) && fixture::writeFile(path, package.gzip());
}

// The songs of the album as the Sync action hands them to the extract job: one row per song.
void fillModel(QStandardItemModel &model, const QString &key, int songs)
{
    for (int i = 0; i < songs; ++i) {
        QVariantMap record;
        record.insert(QStringLiteral("infoType"), QStringLiteral("bin"));
        record.insert(QStringLiteral("sourceFileBase"), key);
        record.insert(QStringLiteral("index"), i);
        auto *item = new QStandardItem(QStringLiteral("Song %1").arg(i + 1));
        item->setData(record, Qt::UserRole + 1);
        model.appendRow(item);
    }
}

// Phase 1 of a sync on one album: the extract job taking every song and the pictures out of the
// package, beside the walk per song and per picture extraction that it used to make, and beside
// tar xzf of the same package.
int extract(const QStringList &args)
{
    QStringList rest;
    int songs = 0;
    qint64 songBytes = 0;
    // The option before or after the package alike.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--make") && i + 2 < args.size()) {
            songs = args[++i].toInt();
            songBytes = args[++i].toLongLong() * 1024;
        } else {
            rest << args[i];
        }
    }
    if (rest.size() != 1) {
        fprintf(stderr, "extract: give the package, optionally after --make SONGS KIB\n");
        return 2;
    }
    const QString packagePath = QFileInfo(rest[0]).absoluteFilePath();
    if (songs > 0) {
        const double start = benchSeconds();
        if (!makeAlbum(packagePath, songs, songBytes)) {
            fprintf(stderr, "extract: cannot write %s\n", qPrintable(packagePath));
            return 1;
        }
        printf("made %s: %d songs of %lld KiB in %.1f s\n", qPrintable(packagePath), songs, qlonglong(songBytes / 1024),
            benchSeconds() - start);
    }
    const QByteArray package = QFile::encodeName(packagePath);
    AlbumArchive archive(package.constData());
    const int count = archive.songCount();
    if (count == 0) {
        fprintf(stderr, "extract: %s holds no songs\n", qPrintable(packagePath));
        return 1;
    }

    // Each road writes into a folder of its own, so none finds the files of another.
    QTemporaryDir scratch;
    const QString key = QStringLiteral("Bench");
    QMap<QString, AlbumArchive *> packages { { key, &archive } };
    QStandardItemModel model;
    fillModel(model, key, count);
    TLExtractThread job;
    job.setTitle(key);
    job.setSongLibraryPath(scratch.filePath(QStringLiteral("job")));
    job.setAlbumPackages(&packages);
    job.setSongModel(&model);
    double start = benchSeconds();
    job.start();
    job.wait();
    const double oneWalk = benchSeconds() - start;
    const qsizetype extracted = job.songs().size();

    const QByteArray perSongFolder = QFile::encodeName(scratch.filePath(QStringLiteral("per song")));
    start = benchSeconds();
    for (int i = 0; i < count; ++i) {
        archive.extractSong(i, perSongFolder.constData());
        archive.extractImages(perSongFolder.constData());
    }
    const double perSong = benchSeconds() - start;

    const QString tarFolder = scratch.filePath(QStringLiteral("tar"));
    QDir().mkpath(tarFolder);
    start = benchSeconds();
    const bool tarRan =
        benchRun(QStringLiteral("tar"), { QStringLiteral("xzf"), packagePath, QStringLiteral("-C"), tarFolder });
    const double tar = benchSeconds() - start;

    printf("extract %lld of %d songs (%.1f MB packed): %.3f s in one walk; %.3f s walking per song and per "
           "picture extraction\n",
        qlonglong(extracted), count, QFileInfo(packagePath).size() / 1e6, oneWalk, perSong);
    if (tarRan)
        printf("  tar xzf %.3f s; extract / tar %.2f (target at most 1.5)\n", tar, oneWalk / tar);
    else
        printf("  tar xzf failed\n");
    return extracted == count ? 0 : 1;
}

const BenchCommand command("extract", "[--make SONGS KIB] PACKAGE", extract);

} // namespace
