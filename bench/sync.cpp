#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "app/tunelark2.h"
#include "bench/benchcommand.h"
#include "engine/package/albumarchive.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"

namespace {

// The three phases of a sync show one progress dialog each, one after the other, with the window
// as parent: a phase lasts from its dialog's first event to the dialog's end.
class PhaseClock : public QObject
{
public:
    struct Phase
    {
        double start = 0;
        double end = 0;
    };
    std::vector<Phase> phases;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QProgressDialog *dialog = qobject_cast<QProgressDialog *>(watched);
        if (dialog && !seen.contains(dialog)) {
            seen << dialog;
            const size_t index = phases.size();
            phases.push_back({benchSeconds(), 0});
            connect(dialog, &QObject::destroyed, this, [this, index] { phases[index].end = benchSeconds(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QPointer<QProgressDialog>> seen;
};

int outputFormatNamed(const QString &name)
{
    if (name == QLatin1String("wav"))
        return 0;
    if (name == QLatin1String("mp3"))
        return 1;
    if (name == QLatin1String("aac"))
        return 2;
    return -1;
}

// The piano's part of a song of that many seconds: a random melody with a chord now and then, at
// the default tempo (960 ticks a second at 480 ticks a beat).
QByteArray melody(QRandomGenerator &random, double seconds)
{
    fixture::SmfTrack track;
    const quint32 end = quint32(seconds * 960);
    quint32 at = 0;
    while (at < end) {
        const quint32 rest = random.bounded(120);
        const quint32 held = 60 + random.bounded(240);
        const int notes = random.bounded(4) == 0 ? 3 : 1;
        const int root = 36 + int(random.bounded(40));
        for (int i = 0; i < notes; ++i)
            track.event(i == 0 ? rest : 0, fixture::bytes({0x90, root + 4 * i, 40 + int(random.bounded(80))}));
        for (int i = 0; i < notes; ++i)
            track.event(i == 0 ? held : 0, fixture::bytes({0x80, root + 4 * i, 0}));
        at += rest + held;
    }
    track.endOfTrack();
    return track.bytes();
}

QByteArray coverPicture()
{
    QImage picture(600, 600, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(30, 60, 120));
    painter.setPen(Qt::white);
    painter.drawEllipse(picture.rect().adjusted(50, 50, -50, -50));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    return buffer.data();
}

// A Keyharbor album of Ogg songs (audio beside the piano's part), with its cover, as the store
// sells them. Every song has a tone and a melody of its own.
bool makeAlbum(const QString &path, const QString &album, int songs, double seconds)
{
    QRandomGenerator random(20261216);
    const QByteArray catalog("10001");
    fixture::AlbumPackageWriter package;
    package.folder("vk/").folder("vk/Catalog/").folder("vk/Jazz/");
    package.file("vk/Catalog/" + catalog + ' ' + album.toLatin1() + ".khl", "");
    for (int i = 1; i <= songs; ++i) {
        fixture::OggSong song;
        song.seconds = seconds;
        song.frequency = 220.0 + 40.0 * i;
        song.amplitude = 0.4;
        song.midiTrack = melody(random, seconds);
        song.midiPacketBytes = 256;
        package.file("vk/Jazz/Song " + QByteArray::number(i) + '~' + QByteArray::number(i) + ".ogg", fixture::oggSong(song));
    }
    package.file("vk/Jazz/cover" + catalog + ".jpg", coverPicture());
    return QDir().mkpath(QFileInfo(path).path()) && fixture::writeFile(path, package.gzip());
}

// What a user would otherwise run for the same songs: every Ogg song decoded to WAV by oggdec and,
// for an encoded format, that WAV encoded by ffmpeg as the media library's script host encodes it
// (MP3 at 320 kbit/s with the channels coded apart, AAC at 256 kbit/s without the tools that keep
// only a band's energy), one song after the other.
struct Yardstick
{
    const char *what;
    // The most the sync may take against the yardstick; none where no target is set.
    double target;
};

Yardstick yardstickFor(int outputFormat, bool volumeConsistency)
{
    switch (outputFormat) {
    case 1:
        return { "oggdec + ffmpeg MP3", 1.1 };
    case 2:
        return { "oggdec + ffmpeg AAC", 0 };
    default:
        // Volume consistency adds a pass over every song that oggdec does not make.
        return { "oggdec", volumeConsistency ? 0 : 1.3 };
    }
}

QStringList encoderArguments(int outputFormat)
{
    if (outputFormat == 1)
        return { QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("320k"),
            QStringLiteral("-joint_stereo"), QStringLiteral("0") };
    return { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k"),
        QStringLiteral("-aac_pns"), QStringLiteral("0"), QStringLiteral("-aac_is"), QStringLiteral("0"),
        QStringLiteral("-aac_tns"), QStringLiteral("0") };
}

// The yardstick's time on the songs; negative when a tool fails.
double reference(const QStringList &oggSongs, int outputFormat)
{
    QTemporaryDir scratch;
    const QString suffix = outputFormat == 1 ? QStringLiteral("mp3") : QStringLiteral("m4a");
    const double start = benchSeconds();
    for (int i = 0; i < oggSongs.size(); ++i) {
        const QString wav = scratch.filePath(QStringLiteral("%1.wav").arg(i));
        if (!benchRun(QStringLiteral("oggdec"), { QStringLiteral("-Q"), QStringLiteral("-o"), wav, oggSongs[i] }))
            return -1;
        if (outputFormat == 0)
            continue;
        const QString encoded = scratch.filePath(QStringLiteral("%1.%2").arg(i).arg(suffix));
        if (!benchRun(QStringLiteral("ffmpeg"),
                QStringList { QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-y"), QStringLiteral("-i"), wav } +
                    encoderArguments(outputFormat) + QStringList { encoded }))
            return -1;
    }
    return benchSeconds() - start;
}

} // namespace

// One album synced as the Sync action does it, through the window itself, built hidden from any
// person (offscreen) on a settings store of its own, every question answered OK.
static int sync(const QStringList &args)
{
    QStringList positional;
    QString format = QStringLiteral("mp3");
    QString libraryFolder;
    bool volumeConsistency = true;
    bool withReference = false;
    int makeSongs = 0;
    double makeSeconds = 0;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--make") && i + 2 < args.size()) {
            makeSongs = args[++i].toInt();
            makeSeconds = args[++i].toDouble();
        } else if (args[i] == QLatin1String("--reference")) {
            withReference = true;
        } else if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            format = args[++i];
        else if (args[i] == QLatin1String("--media-library") && i + 1 < args.size())
            libraryFolder = args[++i];
        else if (args[i] == QLatin1String("--no-volume-consistency"))
            volumeConsistency = false;
        else
            positional << args[i];
    }
    const int outputFormat = outputFormatNamed(format);
    if (positional.size() != 2 || outputFormat < 0) {
        fprintf(stderr, "sync: give DATAFOLDER ALBUM, and optionally --make SONGS SECONDS, --reference, "
                        "--format wav|mp3|aac, --media-library FOLDER, --no-volume-consistency\n");
        return 2;
    }
    const QString dataFolder = QFileInfo(positional[0]).absoluteFilePath();
    const QString album = positional[1];
    if (makeSongs > 0) {
        const double start = benchSeconds();
        if (!makeAlbum(dataFolder + QStringLiteral("/Library/") + album + QStringLiteral(".lbin"), album, makeSongs,
                       makeSeconds)) {
            fprintf(stderr, "sync: cannot write the album into %s/Library\n", qPrintable(dataFolder));
            return 1;
        }
        printf("made the album %s: %d Ogg songs of %.0f s in %.1f s\n", qPrintable(album), makeSongs, makeSeconds,
               benchSeconds() - start);
    }
    if (!QFileInfo::exists(dataFolder + QStringLiteral("/Library/") + album + QStringLiteral(".lbin"))) {
        fprintf(stderr, "sync: no album %s in %s/Library\n", qPrintable(album), qPrintable(dataFolder));
        return 2;
    }
    if (libraryFolder.isEmpty())
        libraryFolder = dataFolder + QStringLiteral("/MediaLibrary");
    libraryFolder = QFileInfo(libraryFolder).absoluteFilePath();
    QDir().mkpath(libraryFolder);
    addToolsToSearchPath();

    // The user's own settings stay untouched; the script host is told the library directly.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    qputenv("TUNELARK_MEDIA_LIBRARY", QFile::encodeName(libraryFolder));
    {
        QSettings settings(QStringLiteral("Keyharbor"), QStringLiteral("Tunelark"));
        settings.setValue(QStringLiteral("folder/tunelark"), dataFolder);
        settings.setValue(QStringLiteral("folder/itunes"), libraryFolder);
        settings.setValue(QStringLiteral("output/format"), outputFormat);
        settings.setValue(QStringLiteral("generaloptions/showwelcomescreen"), 0);
        settings.setValue(QStringLiteral("generaloptions/confirmquit"), 0);
        settings.setValue(QStringLiteral("generaloptions/volumeconsistencyadjust"), volumeConsistency ? 2 : 0);
    }

    Tunelark2 window;
    QString summary;
    Tunelark2::Prompts prompts;
    prompts.messageBox = [&summary](QMessageBox::Icon icon, QWidget *, const QString &title, const QString &text,
                             Qt::TextFormat, QMessageBox::StandardButtons) {
        if (icon != QMessageBox::Question)
            summary += title + QLatin1Char(' ') + text + QLatin1Char('\n');
        return QMessageBox::Ok;
    };
    prompts.openFileName = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
    window.setPrompts(prompts);

    QTableView *albums = window.findChild<QTableView *>(QStringLiteral("AlbumTable"));
    QAction *syncAction = window.findChild<QAction *>(QStringLiteral("actionSync_iTunes"));
    int row = -1;
    for (int r = 0; albums && r < albums->model()->rowCount(); ++r) {
        if (albums->model()->index(r, 0).data().toString() == album)
            row = r;
    }
    const int albumSongs = row < 0 ? 0 : albums->model()->index(row, 4).data().toInt();
    if (row < 0 || !syncAction) {
        fprintf(stderr, "sync: the window does not list the album %s\n", qPrintable(album));
        return 1;
    }
    // The action syncs what the focused view has selected: the window must be the active one.
    window.show();
    window.activateWindow();
    for (int i = 0; i < 200 && !window.isActiveWindow(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    albums->selectionModel()->select(albums->model()->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    albums->setFocus();
    QApplication::processEvents();

    // The yardstick is timed before and after the sync, on the album's own Ogg songs, so that a
    // load that changes while the bench runs weighs on both sides alike.
    QTemporaryDir referenceFolder;
    QStringList referenceSongs;
    double before = 0;
    if (withReference) {
        const QByteArray packagePath =
            QFile::encodeName(dataFolder + QStringLiteral("/Library/") + album + QStringLiteral(".lbin"));
        AlbumArchive package(packagePath.constData());
        package.extractAllSongs(QFile::encodeName(referenceFolder.path()).constData());
        for (const QString &name : QDir(referenceFolder.path()).entryList({QStringLiteral("*.ogg")}, QDir::Files, QDir::Name))
            referenceSongs << referenceFolder.filePath(name);
        before = reference(referenceSongs, outputFormat);
    }

    PhaseClock clock;
    qApp->installEventFilter(&clock);
    const double start = benchSeconds();
    syncAction->trigger();
    const double end = benchSeconds();
    qApp->removeEventFilter(&clock);

    static const char *const names[] = {"extract", "convert", "media library"};
    printf("sync %s (%s%s):\n", qPrintable(album), qPrintable(format),
           volumeConsistency ? ", volume consistency" : "");
    for (size_t i = 0; i < clock.phases.size(); ++i) {
        const PhaseClock::Phase &phase = clock.phases[i];
        printf("  %-14s %8.3f s\n", i < 3 ? names[i] : "other", (phase.end ? phase.end : end) - phase.start);
    }
    printf("  %-14s %8.3f s\n", "total", end - start);
    printf("  peak memory: %ld KiB (the largest child process: %ld KiB)\n", benchPeakKiB(), benchChildrenPeakKiB());
    printf("  %s", qPrintable(summary.isEmpty() ? QStringLiteral("no summary\n") : summary));
    if (withReference) {
        const Yardstick yardstick = yardstickFor(outputFormat, volumeConsistency);
        const double after = reference(referenceSongs, outputFormat);
        // The ratio means something only when the yardstick had the songs the sync had.
        if (referenceSongs.size() != albumSongs) {
            printf("  reference: the package holds %lld Ogg songs, the album %d songs; no ratio\n",
                qlonglong(referenceSongs.size()), albumSongs);
        } else if (before > 0 && after > 0) {
            const double mean = (before + after) / 2;
            printf("  reference: %s of the %lld Ogg songs %.3f s before the sync, %.3f s after; "
                   "sync / their mean %.2f ",
                yardstick.what, qlonglong(referenceSongs.size()), before, after, (end - start) / mean);
            if (yardstick.target > 0)
                printf("(target at most %.1f)\n", yardstick.target);
            else
                printf(
                    "(no target for %s%s)\n", qPrintable(format), outputFormat == 0 ? " with volume consistency" : "");
        } else {
            printf("  reference: %s failed on the %lld Ogg songs\n", yardstick.what, qlonglong(referenceSongs.size()));
        }
    }
    return summary.startsWith(QLatin1String("Info!")) ? 0 : 1;
}

static const BenchCommand command("sync", "DATAFOLDER ALBUM [--make SONGS SECONDS] [--reference] "
                                          "[--format wav|mp3|aac] [--media-library FOLDER] [--no-volume-consistency]",
                                  sync);
