#pragma once

#include <QJSValue>
#include <QString>

#include "tools/cscript/automationobject.h"

// The automation object "iTunes.Application": the way into the library for a script.
class MediaApplication : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QString Version READ version)
    Q_PROPERTY(QJSValue LibrarySource READ librarySource)
    Q_PROPERTY(QJSValue CurrentEncoder READ currentEncoder WRITE setCurrentEncoder)
    Q_PROPERTY(QJSValue Encoders READ encoders)
    Q_PROPERTY(QJSValue BrowserWindow READ browserWindow)

public:
    using AutomationObject::AutomationObject;

    Q_INVOKABLE QJSValue CreatePlaylist(const QString &name);
    // A playlist (track IDs 0) or a track of a playlist; null when the library has no such object.
    Q_INVOKABLE QJSValue GetITObjectByID(double sourceId, double playlistId, double trackId, double trackDatabaseId);
    // Converts the file with the current encoder into a new track of the library; null when the
    // file is no audio the library can read.
    Q_INVOKABLE QJSValue ConvertFile(const QString &path);

    QString version() const;
    QJSValue librarySource();
    QJSValue currentEncoder();
    void setCurrentEncoder(const QJSValue &encoder);
    QJSValue encoders();
    QJSValue browserWindow();
};
