#include "tools/cscript/trackimporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <memory>

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediaoperationstatus.h"
#include "tools/cscript/trackencoder.h"

namespace {

struct Job
{
    MediaLibrary library;
    QString source;
    QString target; // relative to the library folder
    TrackImporter::Kind kind;
    int playlistId;
    QString name;
    double seconds;
};

// The file is made beside its final place under a hidden name and renamed over it in one step, so
// neither a player nor a second host ever sees half a track.
bool produce(const Job &job, const QString &partial, double &seconds)
{
    QFile::remove(partial);
    if (job.kind == TrackImporter::Kind::AsItIs)
        return QFile::copy(job.source, partial);
    const double encoded = TrackEncoder::encode(job.source, partial,
                                                job.kind == TrackImporter::Kind::Mp3 ? TrackEncoder::Codec::Mp3
                                                                                     : TrackEncoder::Codec::Aac,
                                                job.name);
    if (encoded < 0)
        return false;
    seconds = encoded;
    return true;
}

int import(const Job &job)
{
    const QString targetPath = job.library.absolutePath(job.target);
    const QFileInfo target(targetPath);
    if (!QDir().mkpath(target.absolutePath()))
        return 0;
    // Hidden from players, with the suffix that says what it holds, and apart from what other
    // hosts and this host's other work make.
    static std::atomic<int> made {0};
    const QString partial = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName()
        + QStringLiteral(".%1-%2.part.").arg(QCoreApplication::applicationPid()).arg(++made) + target.suffix();
    double seconds = job.seconds;
    int databaseId = 0;
    if (produce(job, partial, seconds)) {
        const MediaLibrary::Failure entered = job.library.modify([&](MediaLibrary::State &state) {
            MediaLibrary::Track *track = state.trackWithFile(job.target);
            if (track && !track->modifiable)
                return MediaLibrary::Failure::NotModifiable;
            if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(targetPath).constData()) != 0)
                return MediaLibrary::Failure::Unwritable;
            // A track whose file is replaced keeps its IDs and flags; its texts were the old file's.
            if (!track) {
                state.tracks << MediaLibrary::Track();
                track = &state.tracks.last();
                track->trackId = state.takeId();
                track->databaseId = state.nextDatabaseId++;
                track->file = job.target;
            }
            track->name = job.name;
            track->seconds = seconds;
            track->artist.clear();
            track->genre.clear();
            track->album.clear();
            track->artwork = false;
            if (MediaLibrary::Playlist *playlist = state.playlist(job.playlistId))
                playlist->tracks << track->databaseId;
            databaseId = track->databaseId;
            return MediaLibrary::Failure::None;
        });
        if (entered != MediaLibrary::Failure::None)
            databaseId = 0;
    }
    QFile::remove(partial);
    return databaseId;
}

} // namespace

QJSValue TrackImporter::start(AutomationContext *context, const QString &path, Kind kind, int playlistId)
{
    const QFileInfo source(path);
    const TrackEncoder::Probe probe = source.isFile() ? TrackEncoder::probe(path) : TrackEncoder::Probe();
    if (!probe.audio || (kind == Kind::AsItIs && probe.suffix.isEmpty()))
        return QJSValue(QJSValue::NullValue);
    const QString suffix = kind == Kind::Mp3 ? QStringLiteral("mp3") : kind == Kind::Aac ? QStringLiteral("m4a") : probe.suffix;
    const QString folder = MediaLibrary::fileComponent(source.absoluteDir().dirName());
    const QString base = MediaLibrary::fileComponent(source.completeBaseName());

    // The same source file comes back to the same track; a file of the user's own that happens to
    // lie there is never written over.
    Job job {context->library(), path, QString(), kind, playlistId, source.completeBaseName(), probe.seconds};
    const bool placed = context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        for (int number = 1;; ++number) {
            const QString candidate = folder + QLatin1Char('/')
                + (number == 1 ? base : base + QStringLiteral(" (%1)").arg(number)) + QLatin1Char('.') + suffix;
            if (const MediaLibrary::Track *track = state.trackWithFile(candidate)) {
                if (!track->modifiable)
                    return MediaLibrary::Failure::NotModifiable;
                job.target = candidate;
                return MediaLibrary::Failure::None;
            }
            if (!QFileInfo::exists(job.library.absolutePath(candidate))) {
                job.target = candidate;
                return MediaLibrary::Failure::None;
            }
        }
    }));
    if (!placed)
        return QJSValue();

    auto progress = std::make_shared<Progress>();
    context->startInBackground([job, progress] {
        progress->databaseId = import(job);
        progress->done = true;
    });
    return context->wrap(new MediaOperationStatus(context, progress));
}
