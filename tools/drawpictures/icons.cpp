// The window icon and the small icons of the window's controls.

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>

#include "tools/drawpictures/drawings.h"

namespace {

// A compact disc, seen from above, with the maker's emblem in front of its lower right.
void drawWindowIcon(QPainter &p)
{
    const QPointF centre(58, 58);
    const qreal radius = 54;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    disc.addEllipse(centre, 7, 7);

    // The rainbow sheen of the data side: pale tints turning round the centre.
    QConicalGradient sheen(centre, 30);
    const QColor tints[] = {QColor(0xe9, 0xed, 0xf2), QColor(0xb6, 0xcd, 0xee), QColor(0xf0, 0xdb, 0xb0),
                            QColor(0xc2, 0xe6, 0xcf), QColor(0xda, 0xc6, 0xf0), QColor(0xe9, 0xed, 0xf2)};
    for (int i = 0; i < 6; ++i)
        sheen.setColorAt(i / 5.0, tints[i]);
    sheen.setColorAt(0.25, QColor(0xfa, 0xfb, 0xfd));
    sheen.setColorAt(0.75, QColor(0xfa, 0xfb, 0xfd));
    p.fillPath(disc, sheen);

    // The clear hub round the hole.
    QPainterPath hub;
    hub.addEllipse(centre, 18, 18);
    hub.addEllipse(centre, 7, 7);
    p.fillPath(hub, QColor(0xb9, 0xc2, 0xcc, 150));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x8a, 0x95, 0xa2), 1.5));
    p.drawPath(disc);
    p.setPen(QPen(QColor(0x8a, 0x95, 0xa2, 160), 1));
    p.drawEllipse(centre, 18, 18);

    p.save();
    p.translate(66, 66);
    p.scale(60.0 / 520, 60.0 / 520);
    drawEmblem(p);
    p.restore();
}

// A desk printer with a sheet going in at the back and a printed one coming out at the front.
void drawPrinter(QPainter &p)
{
    p.setPen(QPen(QColor(0x6b, 0x74, 0x80), 1));
    p.setBrush(Palette::paper);
    p.drawRect(QRectF(8.5, 2.5, 15, 11));

    QLinearGradient body(0, 11, 0, 24);
    body.setColorAt(0, QColor(0xe3, 0xe7, 0xec));
    body.setColorAt(1, QColor(0x8f, 0x99, 0xa5));
    p.setPen(QPen(QColor(0x45, 0x4d, 0x58), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 11.5, 27, 12), 2.5, 2.5);
    p.fillRect(QRectF(7, 12, 18, 1.5), QColor(0x45, 0x4d, 0x58));

    // Output slot, and the light that says the printer is on.
    p.fillRect(QRectF(6, 18, 20, 2), Palette::ink);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0xc4, 0x5a));
    p.drawEllipse(QPointF(25.5, 15), 1.3, 1.3);

    p.setPen(QPen(QColor(0x6b, 0x74, 0x80), 1));
    p.setBrush(Palette::paper);
    p.drawRect(QRectF(8.5, 19.5, 15, 10));
    p.setPen(QPen(Palette::sea, 1));
    p.drawLine(QPointF(11, 23.5), QPointF(21, 23.5));
    p.drawLine(QPointF(11, 26.5), QPointF(18, 26.5));
}

} // namespace

QList<Picture> iconPictures()
{
    return {
        {QStringLiteral("Crystal_Clear_app_kscd.png"), QSize(128, 128), drawWindowIcon},
        {QStringLiteral("32x32/printer.png"), QSize(32, 32), drawPrinter},
    };
}
