#pragma once

#include <QJSValue>

#include "tools/cscript/automationobject.h"

// The playlists of the library in the order they were made, counted from 1.
class MediaPlaylistCollection : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(int Count READ count)

public:
    using AutomationObject::AutomationObject;

    Q_INVOKABLE QJSValue Item(double index);

    int count();
};
