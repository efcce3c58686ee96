/*
 * Keeps the run's shared context and wraps other automation objects through it, turning a null
 * pointer into script null.
 */
#include "tools/cscript/automationobject.h"

#include "tools/cscript/automationcontext.h"

AutomationObject::AutomationObject(AutomationContext *context)
    : context(context)
{
}

QJSValue AutomationObject::wrap(AutomationObject *object) const
{
    return object ? context->wrap(object) : QJSValue(QJSValue::NullValue);
}
