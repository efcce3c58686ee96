#include "tools/cscript/mediatrack.h"

#include <QFileInfo>

#include "tools/cscript/automationcontext.h"

MediaTrack::MediaTrack(AutomationContext *context, int databaseId)
    : AutomationObject(context), id(databaseId)
{
}

MediaLibrary::Track MediaTrack::current()
{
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

void MediaTrack::change(const std::function<void(MediaLibrary::Track &)> &edit)
{
    context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        MediaLibrary::Track *track = state.track(id);
        if (!track)
            return MediaLibrary::Failure::ObjectDeleted;
        if (!track->modifiable)
            return MediaLibrary::Failure::NotModifiable;
        edit(*track);
        return MediaLibrary::Failure::None;
    }));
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
    if (!QFileInfo(path).isFile()) {
        context->raise(AutomationContext::InvalidArgument, QStringLiteral("The picture cannot be read."));
        return;
    }
    change([&](MediaLibrary::Track &track) { track.artwork = true; });
}
