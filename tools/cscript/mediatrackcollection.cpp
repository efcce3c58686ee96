/*
 * Exposes a playlist or a fixed list of IDs as a collection of track objects counted from 1. A
 * playlist is looked up anew on each access. A playlistId of 0 selects the fixed list.
 */
#include "tools/cscript/mediatrackcollection.h"

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediatrack.h"

MediaTrackCollection::MediaTrackCollection(AutomationContext *context, int playlistId)
    : AutomationObject(context), playlistId(playlistId)
{
}

MediaTrackCollection::MediaTrackCollection(AutomationContext *context, const QList<int> &databaseIds)
    : AutomationObject(context), fixed(databaseIds)
{
}

bool MediaTrackCollection::current(QList<int> &databaseIds)
{
    if (playlistId == 0) {
        databaseIds = fixed;
        return true;
    }
    // A deleted playlist yields false, and its failure goes to context->succeeded.
    return context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        const MediaLibrary::Playlist *playlist = state.playlist(playlistId);
        if (!playlist)
            return MediaLibrary::Failure::ObjectDeleted;
        databaseIds = playlist->tracks;
        return MediaLibrary::Failure::None;
    }));
}

int MediaTrackCollection::count()
{
    QList<int> databaseIds;
    return current(databaseIds) ? int(databaseIds.size()) : 0;
}

QJSValue MediaTrackCollection::Item(double index)
{
    QList<int> databaseIds;
    if (!current(databaseIds))
        return QJSValue();
    // The negated test also refuses NaN. A fractional index is truncated, so with three tracks 2.7
    // picks the second.
    if (!(index >= 1 && index <= databaseIds.size())) {
        context->raise(AutomationContext::InvalidArgument, QStringLiteral("There is no track with that index."));
        return QJSValue();
    }
    return wrap(new MediaTrack(context, databaseIds.at(int(index) - 1)));
}
