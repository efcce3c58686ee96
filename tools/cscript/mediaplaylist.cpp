/*
 * Gives script access to one playlist of the library, held only by its ID. Each property and
 * method looks the ID up anew inside a read() or modify() of the library, so a playlist removed
 * meanwhile answers ObjectDeleted instead of touching stale data. Every outcome goes through the
 * context's succeeded(), and on a failure the getters return their starting value, such as an
 * empty name.
 */
#include "tools/cscript/mediaplaylist.h"

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediatrack.h"
#include "tools/cscript/mediatrackcollection.h"
#include "tools/cscript/trackimporter.h"

MediaPlaylist::MediaPlaylist(AutomationContext *context, int playlistId)
    : AutomationObject(context), id(playlistId)
{
}

QString MediaPlaylist::name()
{
    QString playlistName;
    context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        const MediaLibrary::Playlist *playlist = state.playlist(id);
        if (!playlist)
            return MediaLibrary::Failure::ObjectDeleted;
        playlistName = playlist->name;
        return MediaLibrary::Failure::None;
    }));
    return playlistName;
}

int MediaPlaylist::sourceId()
{
    int source = 0;
    context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        // The source ID is a flag of the whole library, the same for every playlist, so the
        // playlist's own ID is not checked here.
        source = state.sourceId;
        return MediaLibrary::Failure::None;
    }));
    return source;
}

QJSValue MediaPlaylist::tracks()
{
    // Only the ID is passed; the collection finds the playlist's tracks when it is asked for them.
    return wrap(new MediaTrackCollection(context, id));
}

void MediaPlaylist::Delete()
{
    context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        if (!state.playlist(id))
            return MediaLibrary::Failure::ObjectDeleted;
        state.removePlaylist(id);
        // The selected playlist is cleared so that the flag never names a removed playlist.
        if (state.selectedPlaylist == id)
            state.selectedPlaylist = 0;
        return MediaLibrary::Failure::None;
    }));
}

QJSValue MediaPlaylist::AddFile(const QString &path)
{
    return TrackImporter::start(context, path, TrackImporter::Kind::AsItIs, id);
}

QJSValue MediaPlaylist::AddTrack(const QJSValue &trackValue)
{
    if (trackValue.isNull() || trackValue.isUndefined()) {
        context->raise(AutomationContext::MissingObject, QStringLiteral("Object required."));
        return QJSValue();
    }
    const auto *track = qobject_cast<MediaTrack *>(trackValue.toQObject());
    if (!track) {
        context->raise(AutomationContext::InvalidArgument, QStringLiteral("The argument is not a track."));
        return QJSValue();
    }
    const bool added = context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        MediaLibrary::Playlist *playlist = state.playlist(id);
        // Both lookups come before the change, because modify() needs a failing work to leave the
        // state as it found it.
        if (!playlist || !state.track(track->databaseId()))
            return MediaLibrary::Failure::ObjectDeleted;
        // Nothing rejects duplicates, so adding the same track twice lists it twice.
        playlist->tracks << track->databaseId();
        return MediaLibrary::Failure::None;
    }));
    return added ? wrap(new MediaTrack(context, track->databaseId())) : QJSValue();
}
