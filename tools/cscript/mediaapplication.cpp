/*
 * Implements the script's application object on top of the shared library context. The
 * object-valued getters build a new automation object on the context. The methods and setters read
 * or change the library state through context->library().read or modify, and context->succeeded
 * turns the result into a bool. A failed access returns an undefined QJSValue. A read that works
 * but finds nothing returns null. The current encoder is kept in the library state as a plain
 * name, so ConvertFile only works when that name equals one of MediaEncoder's two constants.
 */
#include "tools/cscript/mediaapplication.h"

#include <QCoreApplication>

#include "tools/cscript/automationcontext.h"
#include "tools/cscript/mediabrowserwindow.h"
#include "tools/cscript/mediaencoder.h"
#include "tools/cscript/mediaencodercollection.h"
#include "tools/cscript/mediaplaylist.h"
#include "tools/cscript/mediasource.h"
#include "tools/cscript/mediatrack.h"
#include "tools/cscript/trackimporter.h"

QString MediaApplication::version() const
{
    return QCoreApplication::applicationVersion();
}

// A new MediaSource is built on every read of the property, not cached on this object.
QJSValue MediaApplication::librarySource()
{
    return wrap(new MediaSource(context));
}

QJSValue MediaApplication::encoders()
{
    return wrap(new MediaEncoderCollection(context));
}

QJSValue MediaApplication::browserWindow()
{
    return wrap(new MediaBrowserWindow(context));
}

QJSValue MediaApplication::CreatePlaylist(const QString &name)
{
    // This is set inside the modify callback, but it is only used when made is true.
    int playlistId = 0;
    const bool made = context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        // With no IDs left, the change is refused as Unwritable, no playlist is added and the
        // script gets undefined.
        if (!state.idsLeft())
            return MediaLibrary::Failure::Unwritable;
        MediaLibrary::Playlist playlist;
        // One ID taken from the state serves both the stored playlist and the wrapper returned
        // below.
        playlist.playlistId = playlistId = state.takeId();
        playlist.name = name;
        state.addPlaylist(playlist);
        return MediaLibrary::Failure::None;
    }));
    return made ? wrap(new MediaPlaylist(context, playlistId)) : QJSValue();
}

QJSValue MediaApplication::GetITObjectByID(double sourceId, double playlistId, double trackId,
                                           double trackDatabaseId)
{
    // This is decided inside the read callback, which always returns None, so a missing object
    // gives null rather than the undefined of a failed read.
    enum class Found { Nothing, Playlist, Track } found = Found::Nothing;
    const bool read = context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        const MediaLibrary::Playlist *playlist = state.playlist(int(playlistId));
        // Script numbers are truncated to int for the lookups, so playlistId 7.9 finds playlist 7,
        // while sourceId is compared as a double.
        if (sourceId != state.sourceId || !playlist)
            return MediaLibrary::Failure::None;
        if (trackId == 0 && trackDatabaseId == 0) {
            found = Found::Playlist;
            return MediaLibrary::Failure::None;
        }
        const MediaLibrary::Track *track = state.track(int(trackDatabaseId));
        // The track is looked up by its database ID and must also match trackId and be listed in
        // the playlist. Any mismatch leaves Nothing.
        if (track && track->trackId == trackId && playlist->tracks.contains(track->databaseId))
            found = Found::Track;
        return MediaLibrary::Failure::None;
    }));
    if (!read)
        return QJSValue();
    switch (found) {
    case Found::Playlist:
        return wrap(new MediaPlaylist(context, int(playlistId)));
    case Found::Track:
        return wrap(new MediaTrack(context, int(trackDatabaseId)));
    case Found::Nothing:
        break;
    }
    return QJSValue(QJSValue::NullValue);
}

QJSValue MediaApplication::ConvertFile(const QString &path)
{
    QString encoder;
    // The encoder name is copied out first, and the import starts only after the read callback has
    // returned.
    if (!context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
            encoder = state.currentEncoder;
            return MediaLibrary::Failure::None;
        })))
        return QJSValue();
    // Names are compared exactly. A stored name that matches neither constant falls through to
    // InvalidArgument and returns undefined.
    if (encoder == MediaEncoder::mp3Name)
        return TrackImporter::start(context, path, TrackImporter::Kind::Mp3, 0);
    if (encoder == MediaEncoder::aacName)
        return TrackImporter::start(context, path, TrackImporter::Kind::Aac, 0);
    context->raise(AutomationContext::InvalidArgument, QStringLiteral("The current encoder is unknown."));
    return QJSValue();
}

QJSValue MediaApplication::currentEncoder()
{
    QString encoder;
    const bool read = context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
        encoder = state.currentEncoder;
        return MediaLibrary::Failure::None;
    }));
    // The stored name is wrapped even when it matches no known encoder.
    return read ? wrap(new MediaEncoder(context, encoder)) : QJSValue();
}

void MediaApplication::setCurrentEncoder(const QJSValue &value)
{
    // Anything that is not a MediaEncoder, such as null or a plain script value, gives a null
    // cast.
    const auto *encoder = qobject_cast<MediaEncoder *>(value.toQObject());
    if (!encoder) {
        context->raise(AutomationContext::InvalidArgument, QStringLiteral("The argument is not an encoder."));
        return;
    }
    // The encoder selected already is no change: every song of a sync selects it again, and a
    // change would hold the library for other hosts while the song is encoded.
    bool selected = false;
    if (!context->succeeded(context->library().read([&](const MediaLibrary::State &state) {
            selected = state.currentEncoder == encoder->name();
            return MediaLibrary::Failure::None;
        })))
        return;
    if (selected)
        return;
    // This is reached only when the name differs. It is stored without being checked against the
    // two known encoder names.
    context->succeeded(context->library().modify([&](MediaLibrary::State &state) {
        state.currentEncoder = encoder->name();
        return MediaLibrary::Failure::None;
    }));
}
