/*
 * Wraps an encoder only for the two known names, compared exactly, and gives null for any other
 * name.
 */
#include "tools/cscript/mediaencodercollection.h"

#include "tools/cscript/mediaencoder.h"

QJSValue MediaEncoderCollection::ItemByName(const QString &name)
{
    if (name != MediaEncoder::mp3Name && name != MediaEncoder::aacName)
        return QJSValue(QJSValue::NullValue);
    return wrap(new MediaEncoder(context, name));
}
