#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include "tools/drawpictures/picturebook.h"

class QPainter;

// The groups of pictures, one drawing file each.
QList<Picture> logoPictures();
QList<Picture> labelSheetPictures();
QList<Picture> iconPictures();

// The colours every drawing shares, so that the icons, the logo and the sheets look like one set.
namespace Palette {
const QColor navy(0x1f, 0x35, 0x58);
const QColor sea(0x1f, 0x8f, 0xa8);
const QColor foam(0x8f, 0xd3, 0xe0);
const QColor ink(0x2b, 0x2f, 0x36);
const QColor paper(0xff, 0xff, 0xff);
const QColor outline(0x9a, 0xa3, 0xae);
}

// The maker's emblem, piano keys in the harbour's water, in a square of side 520 with its
// top-left corner at the origin: the logo's mark, also worn by the window icon.
void drawEmblem(QPainter &painter);

// The one type face of the drawings, installed with the fonts the project already needs.
QFont drawingFont(bool bold);

// The outline of a text in the drawing font, scaled so that its ink is inkWidth wide, its ink
// starting at baselineLeft's x and its baseline at baselineLeft's y. letterSpacing is in percent
// of the font's normal spacing (100 is normal).
QPainterPath textOutline(const QString &text, bool bold, const QPointF &baselineLeft, qreal inkWidth,
                         qreal letterSpacing = 100);

