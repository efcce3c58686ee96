/*
 * Makes the drawings' one font at a fixed 200-pixel size, and turns a text into a path scaled to a
 * wanted ink width.
 */
#include "tools/drawpictures/drawings.h"

#include <QTransform>

QFont drawingFont(bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(bold);
    font.setPixelSize(200);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QPainterPath textOutline(const QString &text, bool bold, const QPointF &baselineLeft, qreal inkWidth,
                         qreal letterSpacing)
{
    QFont font = drawingFont(bold);
    font.setLetterSpacing(QFont::PercentageSpacing, letterSpacing);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    // The text is laid out at 200 pixels and then scaled: for example, ink 400 wide with inkWidth
    // 9.6 gives a scale of 0.024.
    const qreal scale = inkWidth / ink.width();
    QTransform place;
    // Scaling applies first, so the ink's scaled left edge lands on baselineLeft's x, and baseline
    // 0 lands on its y.
    place.translate(baselineLeft.x() - ink.left() * scale, baselineLeft.y());
    place.scale(scale, scale);
    return place.map(path);
}
