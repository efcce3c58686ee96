#include "tools/cscript/trackimporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediaoperationstatus.h"
#include "tools/cscript/codecs.h"

namespace {

struct Job
{
    MediaLibrary *library;
    QString path; // as the script named it
    QString source; // absolute and clean: the track's key
    QString folder; // the track's folder in the library
    QString earlierFolder; // where an earlier host put the source's track, when not in folder
    QString base; // the track's file name without its suffix
    QString suffix;
    TrackImporter::Kind kind;
    int playlistId;
    QString name;
    double seconds;
};

// A General MIDI song's WAV lies in the WAV library itself, beside the SongLibrary it was
// converted from, where an album's songs lie in a folder of the album's; its track takes a folder
// named as the person knows such songs, not after the program's own folder.
const QString generalMidiFolder = QStringLiteral("General MIDI");

// The source's track folder: the name of the source's folder, or for a General MIDI song its own
// folder, with the folder hosts gave its track before in earlierFolder.
void trackFolders(const QFileInfo &source, QString &folder, QString &earlierFolder)
{
    const QDir sourceFolder = source.absoluteDir();
    folder = MediaLibrary::fileComponent(sourceFolder.dirName());
    const bool generalMidi = sourceFolder.dirName() == QLatin1String("WavLibrary") &&
        QFileInfo(QFileInfo(sourceFolder.absolutePath()).path() + QStringLiteral("/SongLibrary")).isDir();
    if (generalMidi) {
        earlierFolder = folder;
        folder = generalMidiFolder;
    }
}

// The track this source made before in folder; when there is none, the first free name there if
// orFree, else nothing. A file of the user's own that happens to lie there is never written over,
// nor one that leads outside the library.
MediaLibrary::Failure placeIn(const MediaLibrary &library, const MediaLibrary::State &state, const Job &job,
    const QString &folder, bool orFree, QString &target)
{
    if (!library.staysInside(folder))
        return orFree ? MediaLibrary::Failure::Unwritable : MediaLibrary::Failure::None;
    for (int number = 1;; ++number) {
        const QString candidate = folder + QLatin1Char('/') +
            (number == 1 ? job.base : job.base + QStringLiteral(" (%1)").arg(number)) + QLatin1Char('.') + job.suffix;
        if (const MediaLibrary::Track *track = state.trackWithFile(candidate)) {
            // A track of an index that kept no sources was made from a file of this name.
            if (track->source != job.source && !track->source.isEmpty())
                continue;
            // A track whose file is a link out of the library could never be written: the song
            // takes a file of its own beside it.
            if (!library.trackFileUsable(candidate))
                continue;
            if (!track->modifiable)
                return MediaLibrary::Failure::NotModifiable;
            target = candidate;
            return MediaLibrary::Failure::None;
        }
        const QFileInfo existing(library.absolutePath(candidate));
        if (!existing.exists() && !existing.isSymLink()) {
            if (orFree)
                target = candidate;
            return MediaLibrary::Failure::None;
        }
    }
}

// Where the source's track lies: the track this source made before, else the first free name. A
// track an earlier host placed by another rule stays where the index has it.
MediaLibrary::Failure place(
    const MediaLibrary &library, const MediaLibrary::State &state, const Job &job, QString &target)
{
    if (!job.earlierFolder.isEmpty()) {
        const MediaLibrary::Failure earlier = placeIn(library, state, job, job.earlierFolder, false, target);
        if (earlier != MediaLibrary::Failure::None || !target.isEmpty())
            return earlier;
    }
    return placeIn(library, state, job, job.folder, true, target);
}

// Enters the track of the source, made of the file at data, into the library; its database ID,
// or 0 when the library refused it.
int enter(const Job &job, const QString &data, bool partial, MediaLibrary::Failure &failure)
{
    int databaseId = 0;
    failure = job.library->modify([&](MediaLibrary::State &state) {
        QString target;
        const MediaLibrary::Failure placed = place(*job.library, state, job, target);
        if (placed != MediaLibrary::Failure::None)
            return placed;
        MediaLibrary::Track *track = nullptr;
        if (const MediaLibrary::Track *existing = state.trackWithFile(target)) {
            track = state.track(existing->databaseId);
        } else {
            if (!state.idsLeft())
                return MediaLibrary::Failure::Unwritable;
            MediaLibrary::Track made;
            made.trackId = state.takeId();
            made.databaseId = state.takeDatabaseId();
            made.file = target;
            track = state.addTrack(made);
        }
        // A track whose file is replaced keeps its IDs and flags; its texts were the old file's.
        track->source = job.source;
        track->name = job.name;
        track->seconds = job.seconds;
        track->artist.clear();
        track->genre.clear();
        track->album.clear();
        track->artwork = false;
        if (MediaLibrary::Playlist *playlist = state.playlist(job.playlistId))
            playlist->tracks << track->databaseId;
        databaseId = track->databaseId;
        return MediaLibrary::Failure::None;
    });
    if (failure != MediaLibrary::Failure::None)
        return 0;
    job.library->setTrackData(databaseId, data, partial);
    return databaseId;
}

// The encoding is made beside the library's files under a partial name and becomes the track's
// file when the script's changes are written, so neither a player nor a second host ever sees
// half a track.
int encode(const Job &job)
{
    const QString partial = job.library->newPartialPath();
    Job done = job;
    done.seconds = Codecs::encode(job.path, partial,
        job.kind == TrackImporter::Kind::Mp3 ? TrackEncoder::Codec::Mp3 : TrackEncoder::Codec::Aac, job.name);
    MediaLibrary::Failure failure = MediaLibrary::Failure::None;
    const int databaseId = done.seconds < 0 ? 0 : enter(done, partial, true, failure);
    if (databaseId == 0)
        QFile::remove(partial);
    return databaseId;
}

} // namespace

void TrackImporter::Progress::finish(int databaseId)
{
    {
        const std::lock_guard<std::mutex> locker(mutex);
        track = databaseId;
        isDone = true;
    }
    finished.notify_all();
}

bool TrackImporter::Progress::done() const
{
    const std::lock_guard<std::mutex> locker(mutex);
    return isDone;
}

int TrackImporter::Progress::databaseId() const
{
    const std::lock_guard<std::mutex> locker(mutex);
    return track;
}

bool TrackImporter::Progress::waitFor(int msecs) const
{
    std::unique_lock<std::mutex> locker(mutex);
    return finished.wait_for(locker, std::chrono::milliseconds(msecs), [this] { return isDone; });
}

QJSValue TrackImporter::start(AutomationContext *context, const QString &path, Kind kind, int playlistId)
{
    const QFileInfo source(path);
    const TrackEncoder::Probe probe = source.isFile() ? Codecs::probe(path) : TrackEncoder::Probe();
    if (!probe.audio || (kind == Kind::AsItIs && probe.suffix.isEmpty()))
        return QJSValue(QJSValue::NullValue);
    const QString suffix = kind == Kind::Mp3 ? QStringLiteral("mp3") : kind == Kind::Aac ? QStringLiteral("m4a") : probe.suffix;
    QString folder;
    QString earlierFolder;
    trackFolders(source, folder, earlierFolder);
    const Job job { &context->library(), path, QDir::cleanPath(source.absoluteFilePath()), folder, earlierFolder,
        MediaLibrary::fileComponent(source.completeBaseName(), int(suffix.size()) + 1), suffix, kind, playlistId,
        source.completeBaseName(), probe.seconds };

    auto progress = std::make_shared<Progress>();
    if (kind == Kind::AsItIs) {
        // A copy costs nothing until the script's changes are written: the track is there at once.
        MediaLibrary::Failure failure = MediaLibrary::Failure::None;
        const int databaseId = enter(job, path, false, failure);
        if (!context->succeeded(failure))
            return QJSValue();
        progress->finish(databaseId);
    } else {
        // The library's refusal is told now, while the script can still hear of it.
        const bool placed = context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
            QString target;
            return place(context->library(), state, job, target);
        }));
        if (!placed)
            return QJSValue();
        context->startInBackground([job, progress] { progress->finish(encode(job)); });
    }
    return context->wrap(new MediaOperationStatus(context, progress));
}
