#include "jobs/outsidetext.h"

namespace {

const qsizetype headCharacters = 150;
const qsizetype tailCharacters = OutsideText::longest - headCharacters - 1;

} // namespace

QString OutsideText::shortened(const QString &text)
{
    const qsizetype size = text.size();
    if (size <= longest)
        return text;
    // A part takes the other half of a pair it would part: the two halves are one character, so
    // the part holds no more characters than its share.
    qsizetype head = headCharacters;
    if (text.at(head - 1).isHighSurrogate() && text.at(head).isLowSurrogate())
        ++head;
    qsizetype tail = tailCharacters;
    if (text.at(size - tail).isLowSurrogate() && text.at(size - tail - 1).isHighSurrogate())
        ++tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

QString OutsideText::progressLabel(const QString &text)
{
    return text.leftJustified(80);
}
