/*
 * Reads and edits one library track through the shared context. Each getter copies the track under
 * a library read. Each setter edits it under a library modify through change, which refuses tracks
 * that are gone, not modifiable, or whose file cannot take tags. A change that succeeds queues the
 * track for a tag write at commit, so the file itself is touched only after the script. Artwork is
 * read from a picture file first and goes along with that queued write.
 */
#include "tools/cscript/mediatrack.h"

#include <QFileInfo>

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/codecs.h"
#include "tools/cscript/tagwriter.h"

MediaTrack::MediaTrack(AutomationContext *context, int databaseId)
    : AutomationObject(context), id(databaseId)
{
}

MediaLibrary::Track MediaTrack::current()
{
    // When the read fails this stays a default track, so the getters then return empty texts or
    // false.
    MediaLibrary::Track found;
    context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        const MediaLibrary::Track *track = state.track(id);
        if (!track)
            return MediaLibrary::Failure::ObjectDeleted;
        found = *track;
        return MediaLibrary::Failure::None;
    }));
    return found;
}

void MediaTrack::change(const std::function<void(MediaLibrary::Track &)> &edit, const QByteArray &picture)
{
    const bool changed = context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        MediaLibrary::Track *track = state.track(id);
        if (!track)
            return MediaLibrary::Failure::ObjectDeleted;
        if (!track->modifiable)
            return MediaLibrary::Failure::NotModifiable;
        // A file that cannot take tags refuses the change now, while the script can still hear of it.
        if (!TagWriter::canWrite(context->library().trackData(*track), QFileInfo(track->file).suffix().toLower()))
            return MediaLibrary::Failure::Unwritable;
        edit(*track);
        return MediaLibrary::Failure::None;
    }));
    // The write is queued only after the edit was accepted, so a refused change writes nothing to
    // the file.
    if (changed)
        context->library().tagAtCommit(id, picture);
}

QString MediaTrack::artist()
{
    return current().artist;
}

void MediaTrack::setArtist(const QString &value)
{
    change([&](MediaLibrary::Track &track) { track.artist = value; });
}

QString MediaTrack::genre()
{
    return current().genre;
}

void MediaTrack::setGenre(const QString &value)
{
    change([&](MediaLibrary::Track &track) { track.genre = value; });
}

QString MediaTrack::album()
{
    return current().album;
}

void MediaTrack::setAlbum(const QString &value)
{
    change([&](MediaLibrary::Track &track) { track.album = value; });
}

bool MediaTrack::excludeFromShuffle()
{
    return current().excludeFromShuffle;
}

void MediaTrack::setExcludeFromShuffle(bool value)
{
    change([&](MediaLibrary::Track &track) { track.excludeFromShuffle = value; });
}

void MediaTrack::AddArtworkFromFile(const QString &path)
{
    const QByteArray picture = Codecs::readCover(path);
    // An empty result is the only failure readCover reports here, and the track is then left as it
    // was.
    if (picture.isEmpty()) {
        context->raise(AutomationContext::InvalidArgument,
            QStringLiteral("The file is no JPEG or PNG picture of a size a track can carry."));
        return;
    }
    change([&](MediaLibrary::Track &track) { track.artwork = true; }, picture);
}
