#pragma once

#include <QJSValue>

#include "tools/cscript/automationobject.h"

// The library as a source of playlists.
class MediaSource : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue Playlists READ playlists)

public:
    using AutomationObject::AutomationObject;

    QJSValue playlists();
};
