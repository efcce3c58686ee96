/*
 * Declares a script object for one encoder, known only by its name. ConvertFile and ItemByName
 * accept only the two static names.
 */
#pragma once

#include <QString>

#include "tools/cscript/automationobject.h"

// One of the library's encoders, by its name.
class MediaEncoder : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ name)

public:
    MediaEncoder(AutomationContext *context, const QString &name);

    QString name() const { return encoderName; }

    static const QString mp3Name;
    static const QString aacName;

private:
    QString encoderName;
};
