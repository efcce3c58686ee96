// The window icon and the small icons of the window's controls.

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "tools/drawpictures/drawings.h"

namespace {

// The rainbow sheen of a disc's data side: pale tints turning round the centre.
QConicalGradient discSheen(const QPointF &centre)
{
    QConicalGradient sheen(centre, 30);
    const QColor tints[] = {QColor(0xe9, 0xed, 0xf2), QColor(0xb6, 0xcd, 0xee), QColor(0xf0, 0xdb, 0xb0),
                            QColor(0xc2, 0xe6, 0xcf), QColor(0xda, 0xc6, 0xf0), QColor(0xe9, 0xed, 0xf2)};
    for (int i = 0; i < 6; ++i)
        sheen.setColorAt(i / 5.0, tints[i]);
    return sheen;
}

// A compact disc, seen from above, with the maker's emblem in front of its lower right.
void drawWindowIcon(QPainter &p)
{
    const QPointF centre(58, 58);
    const qreal radius = 54;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    disc.addEllipse(centre, 7, 7);

    QConicalGradient sheen = discSheen(centre);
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


// A closed outline through the points, in order.
QPainterPath closedPath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// The colours that say what a badge does: green adds or confirms, red takes away.
const QColor go(0x2f, 0x9e, 0x48);
const QColor stop(0xd0, 0x3b, 0x2e);
const QColor manila(0xf3, 0xc2, 0x58);

// A round badge in the lower right of an icon, ringed in white so it stands off what is under it.
void drawBadge(QPainter &p, const QPointF &centre, qreal radius, const QColor &colour)
{
    QRadialGradient shade(centre - QPointF(radius / 3, radius / 3), radius * 1.6);
    shade.setColorAt(0, colour.lighter(135));
    shade.setColorAt(1, colour.darker(115));
    p.setPen(QPen(Palette::paper, 1.5));
    p.setBrush(shade);
    p.drawEllipse(centre, radius, radius);
}

QPen markPen(qreal width)
{
    return QPen(Palette::paper, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawPlus(QPainter &p, const QPointF &c, qreal arm)
{
    p.setPen(markPen(2.2));
    p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
    p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
}

void drawMinus(QPainter &p, const QPointF &c, qreal arm)
{
    p.setPen(markPen(2.2));
    p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
}

// A tick whose box is size wide, centred on c.
void drawTick(QPainter &p, const QPointF &c, qreal size, qreal width)
{
    p.setPen(markPen(width));
    p.setBrush(Qt::NoBrush);
    const QPointF points[] = {c + QPointF(-0.45, 0.02) * size, c + QPointF(-0.12, 0.34) * size,
                              c + QPointF(0.45, -0.32) * size};
    p.drawPolyline(points, 3);
}

// A plain arrow pointing down, size wide and high, its tip at the bottom of the box round c.
void drawDownArrowMark(QPainter &p, const QPointF &c, qreal size)
{
    const qreal h = size / 2;
    p.setPen(markPen(2.2));
    p.drawLine(c + QPointF(0, -h), c + QPointF(0, h - 0.5));
    p.drawLine(c + QPointF(-h * 0.75, h * 0.1), c + QPointF(0, h - 0.5));
    p.drawLine(c + QPointF(h * 0.75, h * 0.1), c + QPointF(0, h - 0.5));
}

void drawPlusBadge(QPainter &p)
{
    drawBadge(p, QPointF(23.5, 23.5), 7.5, go);
    drawPlus(p, QPointF(23.5, 23.5), 3.6);
}

void drawMinusBadge(QPainter &p)
{
    drawBadge(p, QPointF(23.5, 23.5), 7.5, stop);
    drawMinus(p, QPointF(23.5, 23.5), 3.8);
}

void drawTickBadge(QPainter &p)
{
    drawBadge(p, QPointF(23.5, 23.5), 7.5, go);
    drawTick(p, QPointF(23.5, 23.8), 8.5, 2.2);
}

void drawDownBadge(QPainter &p)
{
    drawBadge(p, QPointF(23.5, 23.5), 7.5, Palette::sea);
    drawDownArrowMark(p, QPointF(23.5, 23.5), 9);
}

// A manila folder with its tab at the back on the left.
void drawFolder(QPainter &p)
{
    const QColor edge(0xa0, 0x72, 0x1c);
    QPainterPath back;
    back.moveTo(2.5, 26.5);
    back.lineTo(2.5, 6.5);
    back.quadTo(2.5, 5.5, 3.5, 5.5);
    back.lineTo(11, 5.5);
    back.lineTo(13.5, 8.5);
    back.lineTo(28.5, 8.5);
    back.quadTo(29.5, 8.5, 29.5, 9.5);
    back.lineTo(29.5, 26.5);
    back.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(manila.darker(118));
    p.drawPath(back);

    // A sheet standing in the folder.
    p.setPen(QPen(Palette::outline, 1));
    p.setBrush(Palette::paper);
    p.drawRect(QRectF(5.5, 9.5, 20, 8));

    QLinearGradient front(0, 12, 0, 27);
    front.setColorAt(0, manila.lighter(118));
    front.setColorAt(1, manila);
    const QPainterPath flap = closedPath({{2.5, 26.5}, {4, 13.5}, {29.5, 13.5}, {29.5, 26.5}});
    p.setPen(QPen(edge, 1));
    p.setBrush(front);
    p.drawPath(flap);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.drawLine(QPointF(4.5, 14.5), QPointF(28.5, 14.5));
}

void drawFolderAdd(QPainter &p)
{
    drawFolder(p);
    drawPlusBadge(p);
}

// A loudspeaker sending out two waves of sound.
void drawSound(QPainter &p)
{
    QLinearGradient body(0, 6, 0, 26);
    body.setColorAt(0, Palette::navy.lighter(160));
    body.setColorAt(1, Palette::navy);
    const QPainterPath speaker =
        closedPath({{3.5, 12.5}, {9.5, 12.5}, {16.5, 5.5}, {16.5, 26.5}, {9.5, 19.5}, {3.5, 19.5}});
    p.setPen(QPen(Palette::navy.darker(130), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(body);
    p.drawPath(speaker);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::sea, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(13, 10, 12, 12), -50 * 16, 100 * 16);
    p.drawArc(QRectF(10, 5, 22, 22), -50 * 16, 100 * 16);
}

// A broad arrow pointing down: what comes from the store.
void drawDown(QPainter &p)
{
    const QPainterPath arrow =
        closedPath({{11.5, 3.5}, {20.5, 3.5}, {20.5, 14.5}, {27.5, 14.5}, {16, 28.5}, {4.5, 14.5}, {11.5, 14.5}});
    QLinearGradient fill(0, 3, 0, 29);
    fill.setColorAt(0, Palette::foam);
    fill.setColorAt(1, Palette::sea);
    p.setPen(QPen(Palette::sea.darker(150), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(fill);
    p.drawPath(arrow);
}

// A sheet of the song list with its corner folded down: a playlist.
void drawNote(QPainter &p)
{
    const QPainterPath page = closedPath({{5.5, 2.5}, {19.5, 2.5}, {25.5, 8.5}, {25.5, 29.5}, {5.5, 29.5}});
    QLinearGradient paper(0, 2, 0, 30);
    paper.setColorAt(0, Palette::paper);
    paper.setColorAt(1, QColor(0xe6, 0xea, 0xef));
    p.setPen(QPen(QColor(0x6b, 0x74, 0x80), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(paper);
    p.drawPath(page);

    const QPainterPath fold = closedPath({{19.5, 2.5}, {19.5, 8.5}, {25.5, 8.5}});
    p.setBrush(QColor(0xd3, 0xd9, 0xe0));
    p.drawPath(fold);

    // A note at the top, then the list's lines.
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::navy);
    p.drawEllipse(QPointF(10, 11), 2.2, 1.7);
    p.fillRect(QRectF(11.4, 4.5, 1.2, 6.5), Palette::navy);
    p.fillRect(QRectF(11.4, 4.5, 4, 1.3), Palette::navy);
    p.setPen(QPen(Palette::sea, 1));
    for (qreal y : {15.5, 19.5, 23.5})
        p.drawLine(QPointF(8.5, y), QPointF(22.5, y));
}

void drawNoteAdd(QPainter &p)
{
    drawNote(p);
    drawPlusBadge(p);
}

void drawNoteRemove(QPainter &p)
{
    drawNote(p);
    drawMinusBadge(p);
}

// The playlist's sheet with a pencil across it: a list the user makes and names.
void drawNoteEdit(QPainter &p)
{
    drawNote(p);
    p.save();
    p.translate(21, 20);
    p.rotate(45);
    // Body, ferrule and point of the pencil, lying along the x axis, its point at the left.
    const QRectF body(-4, -2.5, 14, 5);
    QLinearGradient wood(0, -2.5, 0, 2.5);
    wood.setColorAt(0, QColor(0xf7, 0xd0, 0x5a));
    wood.setColorAt(1, QColor(0xd9, 0x9a, 0x1e));
    p.setPen(QPen(QColor(0x7a, 0x55, 0x10), 1));
    p.setBrush(wood);
    p.drawRect(body);
    p.setBrush(QColor(0xe5, 0x8c, 0x8c));
    p.drawRect(QRectF(10, -2.5, 2.5, 5));
    const QPainterPath point = closedPath({{-4, -2.5}, {-9.5, 0}, {-4, 2.5}});
    p.setBrush(QColor(0xf4, 0xdf, 0xb8));
    p.drawPath(point);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::ink);
    const QPainterPath lead = closedPath({{-7.6, -0.9}, {-9.5, 0}, {-7.6, 0.9}});
    p.drawPath(lead);
    p.restore();
}

// A shopping cart, seen from the side, pushed to the left.
void drawShoppingCart(QPainter &p)
{
    const QColor metal(0x45, 0x4d, 0x58);
    const QPainterPath basket = closedPath({{7.5, 8.5}, {29.5, 8.5}, {26.5, 19.5}, {10, 19.5}});
    QLinearGradient fill(0, 8, 0, 20);
    fill.setColorAt(0, Palette::paper);
    fill.setColorAt(1, Palette::foam);
    p.setPen(QPen(metal, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(basket);

    // The wires of the basket.
    p.setPen(QPen(metal, 0.8));
    for (qreal x : {13.5, 18.5, 23.5})
        p.drawLine(QPointF(x, 8.5), QPointF(x - 0.6, 19.5));
    p.drawLine(QPointF(8.6, 14), QPointF(28, 14));

    // Handle and frame down to the wheels.
    p.setPen(QPen(metal, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF frame[] = {QPointF(2, 4.5), QPointF(5.5, 4.5), QPointF(10, 19.5), QPointF(11, 23),
                             QPointF(27, 23)};
    p.drawPolyline(frame, 5);
    p.setPen(QPen(metal, 1));
    p.setBrush(Palette::ink);
    p.drawEllipse(QPointF(12.5, 26.5), 2.2, 2.2);
    p.drawEllipse(QPointF(24.5, 26.5), 2.2, 2.2);
}

void drawShoppingCartAccept(QPainter &p)
{
    drawShoppingCart(p);
    drawTickBadge(p);
}

void drawShoppingCartDown(QPainter &p)
{
    drawShoppingCart(p);
    drawDownBadge(p);
}

// A compact disc with an arrow going down into it: songs copied to the media library.
void drawCdDown(QPainter &p)
{
    const QPointF centre(14.5, 14.5);
    const qreal radius = 12.5;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    disc.addEllipse(centre, 2, 2);
    const QConicalGradient sheen = discSheen(centre);
    p.setPen(QPen(QColor(0x7a, 0x85, 0x92), 1));
    p.setBrush(sheen);
    p.drawPath(disc);
    p.setPen(QPen(QColor(0x8a, 0x95, 0xa2, 170), 1));
    p.setBrush(QColor(0xb9, 0xc2, 0xcc, 150));
    p.drawEllipse(centre, 5, 5);
    drawDownBadge(p);
}

// A blue disc with a white question mark.
void drawHelp(QPainter &p)
{
    const QPointF centre(16, 16);
    QRadialGradient shade(QPointF(12, 10), 22);
    shade.setColorAt(0, Palette::sea.lighter(130));
    shade.setColorAt(1, Palette::navy);
    p.setPen(QPen(Palette::navy.darker(130), 1));
    p.setBrush(shade);
    p.drawEllipse(centre, 14, 14);
    p.fillPath(textOutline(QStringLiteral("?"), true, QPointF(11.2, 23.5), 9.6), Palette::paper);
}

// A green disc with a white tick: the file is here already.
void drawAccept(QPainter &p)
{
    const QPointF centre(16, 16);
    QRadialGradient shade(QPointF(12, 10), 22);
    shade.setColorAt(0, go.lighter(140));
    shade.setColorAt(1, go.darker(120));
    p.setPen(QPen(go.darker(150), 1));
    p.setBrush(shade);
    p.drawEllipse(centre, 14, 14);
    drawTick(p, QPointF(16, 16.6), 15, 3.6);
}

} // namespace

QList<Picture> iconPictures()
{
    return {
        {QStringLiteral("Crystal_Clear_app_kscd.png"), QSize(128, 128), drawWindowIcon},
        {QStringLiteral("32x32/accept.png"), QSize(32, 32), drawAccept},
        {QStringLiteral("32x32/cd_down.png"), QSize(32, 32), drawCdDown},
        {QStringLiteral("32x32/down.png"), QSize(32, 32), drawDown},
        {QStringLiteral("32x32/folder.png"), QSize(32, 32), drawFolder},
        {QStringLiteral("32x32/folder_add.png"), QSize(32, 32), drawFolderAdd},
        {QStringLiteral("32x32/help.png"), QSize(32, 32), drawHelp},
        {QStringLiteral("32x32/note_add.png"), QSize(32, 32), drawNoteAdd},
        {QStringLiteral("32x32/note_edit.png"), QSize(32, 32), drawNoteEdit},
        {QStringLiteral("32x32/note_remove.png"), QSize(32, 32), drawNoteRemove},
        {QStringLiteral("32x32/printer.png"), QSize(32, 32), drawPrinter},
        {QStringLiteral("32x32/shopping_cart_accept.png"), QSize(32, 32), drawShoppingCartAccept},
        {QStringLiteral("32x32/shopping_cart_down.png"), QSize(32, 32), drawShoppingCartDown},
        {QStringLiteral("32x32/sound.png"), QSize(32, 32), drawSound},
    };
}
