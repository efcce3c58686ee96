#pragma once

#include <QJSValue>

#include "tools/cscript/automationobject.h"

// The library's window: which playlist it shows, kept between runs.
class MediaBrowserWindow : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue SelectedPlaylist READ selectedPlaylist WRITE setSelectedPlaylist)

public:
    using AutomationObject::AutomationObject;

    QJSValue selectedPlaylist();
    void setSelectedPlaylist(const QJSValue &playlist);
};
