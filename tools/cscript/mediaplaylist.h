#pragma once

#include <QJSValue>
#include <QString>

#include "tools/cscript/automationobject.h"

// One playlist of the library, found by its ID.
class MediaPlaylist : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(int SourceID READ sourceId)
    Q_PROPERTY(int PlaylistID READ playlistId)
    Q_PROPERTY(int TrackID READ trackId)
    Q_PROPERTY(int TrackDatabaseID READ trackDatabaseId)
    Q_PROPERTY(QJSValue Tracks READ tracks)

public:
    MediaPlaylist(AutomationContext *context, int playlistId);

    Q_INVOKABLE void Delete();
    // Copies the file into the library as a new track of this playlist, in the background; null
    // when the file is no audio the library takes as it is.
    Q_INVOKABLE QJSValue AddFile(const QString &path);
    Q_INVOKABLE QJSValue AddTrack(const QJSValue &track);

    QString name();
    int sourceId();
    int playlistId() const { return id; }
    // A playlist is no track: both of its track IDs are 0.
    int trackId() const { return 0; }
    int trackDatabaseId() const { return 0; }
    QJSValue tracks();

private:
    int id;
};
