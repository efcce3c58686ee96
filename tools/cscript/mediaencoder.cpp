/*
 * Defines the two encoder names that the library accepts and stores the name given to each new
 * encoder.
 */
#include "tools/cscript/mediaencoder.h"

const QString MediaEncoder::mp3Name = QStringLiteral("MP3 Encoder");
const QString MediaEncoder::aacName = QStringLiteral("AAC Encoder");

MediaEncoder::MediaEncoder(AutomationContext *context, const QString &name)
    : AutomationObject(context), encoderName(name)
{
}
