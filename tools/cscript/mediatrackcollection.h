#pragma once

#include <QJSValue>
#include <QList>

#include "tools/cscript/automationobject.h"

// Tracks counted from 1: those of a playlist as it is now, or the tracks an add or a conversion
// made.
class MediaTrackCollection : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    // The tracks of the playlist with that ID.
    MediaTrackCollection(AutomationContext *context, int playlistId);
    // A fixed list of tracks, by database ID.
    MediaTrackCollection(AutomationContext *context, const QList<int> &databaseIds);

    Q_INVOKABLE QJSValue Item(double index);

    int count();

private:
    bool current(QList<int> &databaseIds);

    int playlistId = 0;
    QList<int> fixed;
};
