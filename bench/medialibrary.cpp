/*
 * Times the media library's script steps against libraries that hold many album playlists.
 * makeLibrary writes a synthetic library through MediaLibrary. timeSync then runs the delete,
 * create, song and final scripts, each in its own cscript process, over several rounds and keeps
 * each step's median. medialibrary parses the options and builds one library size, or a second one
 * ten times larger with --scaling. It prints the medians, the 2000-playlist targets and the
 * scaling ratios.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <sched.h>

#include "bench/benchcommand.h"
#include "jobs/itunesscriptwriter.h"
#include "jobs/toolsearchpath.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"
#include "tools/cscript/medialibrary.h"

namespace {

const int tracksPerAlbum = 12;

QString playlistName(int album)
{
    // Album 0 gives "10000 - Album 1" and album 7 gives "10007 - Album 8"; timeSync picks the
    // playlist to delete by this same name, so the two must stay in step.
    return QStringLiteral("%1 - Album %2").arg(10000 + album).arg(album + 1);
}

// PLAYLISTS album playlists of twelve tracks each, as syncing that many albums leaves them,
// written by the library's own writer. The tracks' files are not made: neither step reads them.
bool makeLibrary(const QString &folder, int playlists)
{
    // An existing folder is removed first so each run starts from an empty library; a failed
    // removal aborts the run.
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        return false;
    if (!QDir().mkpath(folder))
        return false;
    MediaLibrary library(folder);
    // Every playlist is added in one modify call and written by a single commit; the lambda itself
    // always returns None, so made reports only modify's own failure.
    const MediaLibrary::Failure made = library.modify([&](MediaLibrary::State &state) {
        for (int album = 0; album < playlists; ++album) {
            const QString albumFolder = QStringLiteral("%1").arg(10000 + album);
            QDir().mkpath(library.absolutePath(albumFolder));
            MediaLibrary::Playlist playlist;
            playlist.playlistId = state.takeId();
            playlist.name = playlistName(album);
            for (int song = 1; song <= tracksPerAlbum; ++song) {
                MediaLibrary::Track track;
                track.trackId = state.takeId();
                track.databaseId = state.nextDatabaseId++;
                track.file = albumFolder + QStringLiteral("/Song %1.mp3").arg(song);
                track.source = QStringLiteral("/data/WavLibrary/%1/Song %2.wav").arg(albumFolder).arg(song);
                track.name = QStringLiteral("Song %1").arg(song);
                track.genre = QStringLiteral("Jazz");
                track.album = QStringLiteral("Album %1 (%2)").arg(album + 1).arg(10000 + album);
                track.excludeFromShuffle = true;
                track.artwork = true;
                // Track lengths run from 181 to 192 seconds.
                track.seconds = 180 + song;
                // The playlist refers to its tracks by the database id of the stored track that
                // addTrack returns.
                playlist.tracks << state.addTrack(track)->databaseId;
            }
            state.addPlaylist(playlist);
        }
        return MediaLibrary::Failure::None;
    });
    // Both the modify and the commit must report None.
    return made == MediaLibrary::Failure::None && library.commit() == MediaLibrary::Failure::None;
}

// A second of a stereo tone, the song of every sync step.
bool writeSong(const QString &path)
{
    QVector<qint16> samples;
    // There are 44100 interleaved stereo frames: the left channel is a ramp that repeats every 100
    // frames (-5000 at i=0, 4900 at i=99), and the right channel is a square wave of plus or minus
    // 3800 with a period of 22 frames.
    for (int i = 0; i < 44100; ++i)
        samples << qint16((i % 100) * 100 - 5000) << qint16(i % 22 < 11 ? 3800 : -3800);
    return QDir().mkpath(QFileInfo(path).path()) &&
        fixture::writeFile(path, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples)));
}

struct Step
{
    // -1 marks a step whose script could not be written or whose host did not finish in time.
    double seconds = -1;
    int exitCode = -1;
    QByteArray output;
};

// One step as the bridge runs it: the script written into the data folder's script file and run
// by the bundled host on the library.
Step runStep(const QString &dataFolder, const QString &libraryFolder, const QString &script)
{
    Step step;
    // Every step writes the same file name; Truncate drops the previous script, and the file is
    // removed after a finished run.
    const QString path = dataFolder + QStringLiteral("/iTunesOperation.js");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toLocal8Bit()) < 0)
        return step;
    file.close();
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TUNELARK_MEDIA_LIBRARY"), libraryFolder);
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The time includes starting the host process, not only the script.
    const double start = benchSeconds();
    host.start(QStringLiteral("cscript"), { QStringLiteral("//Nologo"), QStringLiteral("//E:jscript"), path });
    // After ten minutes the step gives up with its -1 values, leaving the script file in place.
    if (!host.waitForFinished(600000))
        return step;
    step.seconds = benchSeconds() - start;
    // A crashed host counts as exit code -1, so timeSync's check fails.
    step.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    step.output = host.readAllStandardOutput();
    QFile::remove(path);
    return step;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    // Values arrive by copy, so sorting leaves the caller's vector alone. With an even count the
    // upper middle is taken: {1,2,3,4} gives 3. An empty vector gives -1.
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

struct Timing
{
    double deleteStep = -1;
    double createStep = -1;
    double songStep = -1;
    double finalStep = -1;
};

// rounds re-syncs of a one-song playlist in place of an album playlist: the delete step of the
// album's name, then the create, song and final steps of the one song. The medians of each step.
bool timeSync(const QString &folder, int playlists, int rounds, int encoderMode, Timing &timing)
{
    const QString libraryFolder = folder + QStringLiteral("/library");
    const QString dataFolder = folder + QStringLiteral("/data");
    const QString song = dataFolder + QStringLiteral("/WavLibrary/Bench/Song.wav");
    QVector<double> deletes, creates, songs, finals;
    for (int round = 0; round < rounds; ++round) {
        if (!writeSong(song))
            return false;
        // Every round replaces another album's playlist, spread over the library.
        const QString name = playlistName(int(qint64(round) * playlists / rounds));
        const Step deleted = runStep(dataFolder, libraryFolder, ITunesScriptWriter::deleteScript(name));
        const Step created = runStep(dataFolder, libraryFolder, ITunesScriptWriter::createScript(name));
        // The create step prints fields separated by '|'. Field 0 goes to the final step, and
        // fields 1 and 2 are the source and playlist ids. A missing field reads as 0.
        const QList<QByteArray> fields = created.output.trimmed().split('|');
        ITunesScriptWriter::ObjectIds ids;
        ids.sourceId = fields.value(1).toInt();
        ids.playlistId = fields.value(2).toInt();
        const QVariantMap record { { QStringLiteral("output"), song }, { QStringLiteral("artist"), QString() },
            { QStringLiteral("genre"), QStringLiteral("Jazz") }, { QStringLiteral("infoType"), QStringLiteral("bin") },
            { QStringLiteral("album"), QStringLiteral("Bench") },
            { QStringLiteral("catalogId"), QStringLiteral("99999") },
            { QStringLiteral("sourceFileBase"), QStringLiteral("Bench") } };
        const Step added =
            runStep(dataFolder, libraryFolder, ITunesScriptWriter::songScript(ids, encoderMode, record, dataFolder));
        const Step final = runStep(dataFolder, libraryFolder, ITunesScriptWriter::finalScript(ids, fields.value(0)));
        // All four steps run before anything is checked, so a failure is reported only after the
        // round ends, and it ends the whole timing.
        if (deleted.exitCode != 0 || created.exitCode != 0 || added.exitCode != 0 || final.exitCode != 0 ||
            final.output.trimmed() != "1") {
            fprintf(stderr, "medialibrary: a step failed (exit codes %d %d %d %d)\n", deleted.exitCode,
                created.exitCode, added.exitCode, final.exitCode);
            return false;
        }
        deletes << deleted.seconds;
        creates << created.seconds;
        songs << added.seconds;
        finals << final.seconds;
    }
    // Each median is taken on its own, so the four values can come from different rounds.
    timing = { median(deletes), median(creates), median(songs), median(finals) };
    return true;
}

int cpusAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs this process may run on, or 0 when the affinity query fails.
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

int medialibrary(const QStringList &args)
{
    QStringList positional;
    int playlists = 0;
    int rounds = 3;
    int encoderMode = 0;
    bool scaling = false;
    for (int i = 0; i < args.size(); ++i) {
        // A value option is consumed only when a value follows it; otherwise the flag lands in
        // positional and the count check rejects the arguments.
        if (args[i] == QLatin1String("--make") && i + 1 < args.size())
            playlists = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--format") && i + 1 < args.size()) {
            const QString format = args[++i];
            // Any unrecognised format falls back to 0, the same as wav.
            encoderMode = format == QLatin1String("mp3") ? 1 : format == QLatin1String("aac") ? 2 : 0;
        } else if (args[i] == QLatin1String("--scaling"))
            scaling = true;
        else
            positional << args[i];
    }
    if (positional.size() != 1 || playlists <= 0) {
        fprintf(stderr,
            "medialibrary: give FOLDER --make PLAYLISTS, and optionally --rounds N, "
            "--format wav|mp3|aac, --scaling\n");
        return 2;
    }
    addToolsToSearchPath();
    const QString folder = QDir(positional[0]).absolutePath();

    // For example, --make 200 --scaling times 200 and then 2000 playlists, in FOLDER/200 and
    // FOLDER/2000.
    QList<int> sizes { playlists };
    if (scaling)
        sizes << 10 * playlists;
    QList<Timing> timings;
    for (int size : std::as_const(sizes)) {
        const QString sizeFolder = folder + QStringLiteral("/%1").arg(size);
        const double start = benchSeconds();
        if (!makeLibrary(sizeFolder + QStringLiteral("/library"), size) ||
            !QDir().mkpath(sizeFolder + QStringLiteral("/data"))) {
            fprintf(stderr, "medialibrary: cannot make the library in %s\n", qPrintable(sizeFolder));
            return 1;
        }
        const qint64 indexBytes =
            QFileInfo(sizeFolder + QStringLiteral("/library/") + QLatin1String(MediaLibrary::indexFileName)).size();
        printf("made %d album playlists of %d tracks in %.1f s (index %.1f MB)\n", size, tracksPerAlbum,
            benchSeconds() - start, indexBytes / 1e6);
        Timing timing;
        if (!timeSync(sizeFolder, size, rounds, encoderMode, timing))
            return 1;
        printf("  %d playlists, median of %d rounds on %d CPU(s): delete step %.3f s, create step %.3f s, "
               "song step %.3f s, final step %.3f s\n",
            size, rounds, cpusAllowed(), timing.deleteStep, timing.createStep, timing.songStep, timing.finalStep);
        timings << timing;
    }
    // timings is never empty here, because every failure has already returned.
    const Timing &first = timings.first();
    if (playlists == 2000)
        printf("  targets at 2000 playlists: delete step under 1 s (%s), song step under 0.5 s (%s)\n",
            first.deleteStep < 1 ? "met" : "missed", first.songStep < 0.5 ? "met" : "missed");
    if (scaling) {
        const Timing &last = timings.last();
        // The factor 10 printed here matches the 10 used to build the second size above.
        printf("  %d times the playlists: delete step %.2f times the time, song step %.2f times (target under 12)\n",
            10, last.deleteStep / first.deleteStep, last.songStep / first.songStep);
    }
    return 0;
}

// The constructor adds the command to main's list during static initialisation.
const BenchCommand command(
    "medialibrary", "FOLDER --make PLAYLISTS [--rounds N] [--format wav|mp3|aac] [--scaling]", medialibrary);

} // namespace
