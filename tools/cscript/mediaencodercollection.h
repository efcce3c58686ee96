#pragma once

#include <QJSValue>
#include <QString>

#include "tools/cscript/automationobject.h"

// The encoders that ConvertFile can use.
class MediaEncoderCollection : public AutomationObject
{
    Q_OBJECT

public:
    using AutomationObject::AutomationObject;

    // The encoder of that exact name, or null.
    Q_INVOKABLE QJSValue ItemByName(const QString &name);
};
