// The maker's logo: an emblem of piano keys standing in the harbour's water, then the name and
// the line "PLAYER PIANO SYSTEMS". It is printed on CD labels 1.375 inches wide at 1200 dpi, so it
// is drawn at that many pixels; the window scales it down.

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include "tools/drawpictures/drawings.h"

namespace {

const QSize logoSize(1650, 560);

// A band of water: a sine wave across the emblem as its top edge, filled down to below the disc.
QPainterPath wave(qreal top, qreal amplitude, qreal wavelength, qreal phase, qreal left, qreal right, qreal bottom)
{
    QPainterPath path;
    const int steps = 120;
    for (int i = 0; i <= steps; ++i) {
        const qreal x = left + (right - left) * i / steps;
        const qreal y = top + amplitude * qSin(2 * M_PI * (x - left) / wavelength + phase);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.lineTo(right, bottom);
    path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

} // namespace

void drawEmblem(QPainter &p)
{
    const QPointF centre(260, 260);
    const qreal radius = 255;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);

    QRadialGradient night(QPointF(200, 170), 380);
    night.setColorAt(0, Palette::navy.lighter(135));
    night.setColorAt(1, Palette::navy.darker(120));
    p.fillPath(disc, night);

    p.save();
    p.setClipPath(disc);

    // Three white keys with the two black keys between them, as on the C, D and E of a keyboard.
    const qreal keyTop = 118, keyBottom = 392, keyWidth = 92, gap = 12;
    const qreal keysLeft = centre.x() - (3 * keyWidth + 2 * gap) / 2;
    for (int i = 0; i < 3; ++i) {
        QPainterPath key;
        key.addRoundedRect(QRectF(keysLeft + i * (keyWidth + gap), keyTop - 20, keyWidth, keyBottom - keyTop + 20),
                           14, 14);
        QLinearGradient ivory(0, keyTop, 0, keyBottom);
        ivory.setColorAt(0, QColor(0xf4, 0xf6, 0xf9));
        ivory.setColorAt(1, Qt::white);
        p.fillPath(key, ivory);
    }
    // The keys start under the keyboard's rail, a plain bar across their tops.
    p.fillRect(QRectF(keysLeft - 22, keyTop - 34, 3 * keyWidth + 2 * gap + 44, 30), Palette::sea);
    const qreal blackWidth = 56, blackHeight = 168;
    for (int i = 1; i <= 2; ++i) {
        const qreal middle = keysLeft + i * (keyWidth + gap) - gap / 2;
        QPainterPath key;
        key.addRoundedRect(QRectF(middle - blackWidth / 2, keyTop - 20, blackWidth, blackHeight + 20), 10, 10);
        p.fillPath(key, Palette::navy.darker(150));
    }

    // The water: three bands, the lightest at the top, rising over the keys' feet.
    const qreal left = centre.x() - radius, right = centre.x() + radius, bottom = centre.y() + radius + 10;
    p.fillPath(wave(338, 14, 172, 0.0, left, right, bottom), Palette::foam);
    p.fillPath(wave(362, 16, 172, 1.4, left, right, bottom), Palette::sea);
    p.fillPath(wave(408, 14, 150, 2.9, left, right, bottom), Palette::sea.darker(135));
    p.restore();

    // A thin light ring inside the edge, like the rim of a record.
    p.setPen(QPen(QColor(255, 255, 255, 200), 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius - 16, radius - 16);
}

namespace {

void drawLogo(QPainter &p)
{
    p.save();
    p.translate(12, 20);
    drawEmblem(p);
    p.restore();

    // The name in two colours, "Key" and "harbor", set as one word.
    const QFont font = drawingFont(true);
    const QFontMetricsF metrics(font);
    QPainterPath key, harbor;
    key.addText(0, 0, font, QStringLiteral("Key"));
    harbor.addText(metrics.horizontalAdvance(QStringLiteral("Key")), 0, font, QStringLiteral("harbor"));
    const QRectF ink = key.boundingRect().united(harbor.boundingRect());
    const qreal textLeft = 600, textRight = logoSize.width() - 14, baseline = 318;
    const qreal scale = (textRight - textLeft) / ink.width();
    QTransform place;
    place.translate(textLeft - ink.left() * scale, baseline);
    place.scale(scale, scale);
    p.fillPath(place.map(key), Palette::navy);
    p.fillPath(place.map(harbor), Palette::sea);

    const QPainterPath tagline = textOutline(QStringLiteral("PLAYER PIANO SYSTEMS"), false,
                                             QPointF(textLeft + 6, 432), textRight - textLeft - 10, 118);
    p.fillPath(tagline, Palette::navy);
}

} // namespace

QList<Picture> logoPictures()
{
    return {{QStringLiteral("khlogo.png"), logoSize, drawLogo}};
}
