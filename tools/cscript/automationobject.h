#pragma once

#include <QJSValue>
#include <QObject>

class AutomationContext;

// An object of the media library's automation model. Each holds no state of the library, only the
// IDs by which it finds its part of the library again, so an object stays right while other
// hosts change the library.
class AutomationObject : public QObject
{
    Q_OBJECT

public:
    explicit AutomationObject(AutomationContext *context);

protected:
    // The object as a script value that the script owns; null for a null pointer.
    QJSValue wrap(AutomationObject *object) const;

    AutomationContext *context;
};
