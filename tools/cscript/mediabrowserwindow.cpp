/*
 * Exposes the library's selected playlist as a script property. The getter reads the stored ID,
 * and the setter stores the ID of a playlist object, both through the shared library context.
 */
#include "tools/cscript/mediabrowserwindow.h"

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediaplaylist.h"

QJSValue MediaBrowserWindow::selectedPlaylist()
{
    int playlistId = 0;
    context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        // A stored ID whose playlist no longer exists reads as null, and ID 0 is also treated as
        // no selection.
        if (state.playlist(state.selectedPlaylist))
            playlistId = state.selectedPlaylist;
        return MediaLibrary::Failure::None;
    }));
    return playlistId ? wrap(new MediaPlaylist(context, playlistId)) : QJSValue(QJSValue::NullValue);
}

void MediaBrowserWindow::setSelectedPlaylist(const QJSValue &value)
{
    const auto *playlist = qobject_cast<MediaPlaylist *>(value.toQObject());
    if (!playlist) {
        context->raise(AutomationContext::InvalidArgument, QStringLiteral("The argument is not a playlist."));
        return;
    }
    context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        // A playlist deleted since the script got it fails with ObjectDeleted, and the old
        // selection stays.
        if (!state.playlist(playlist->playlistId()))
            return MediaLibrary::Failure::ObjectDeleted;
        state.selectedPlaylist = playlist->playlistId();
        return MediaLibrary::Failure::None;
    }));
}
