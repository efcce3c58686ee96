// The three pictures of the CD label sheet: a letter-size sheet with its two round labels, the
// labels that will be printed shaded. The positions are those the label printer prints at.

#include <QLinearGradient>
#include <QPainter>

#include "tools/drawpictures/drawings.h"

namespace {

enum Shaded { Upper = 1, Lower = 2 };

// Sheet and labels in inches, as on the sheet the label printer is laid out for.
const qreal sheetWidth = 8.5, sheetHeight = 11;
const qreal labelDiameter = 4.625, holeDiameter = 1.625;
const qreal labelLeft = 1.9375, upperTop = 0.6875, lowerTop = 5.6875;

void drawSheet(QPainter &p, int shaded)
{
    const qreal scale = 118.0 / sheetHeight;
    const QSizeF sheet(sheetWidth * scale, sheetHeight * scale);
    const QPointF origin((128 - sheet.width()) / 2, 4);
    const QRectF paper(origin, sheet);

    // A soft shadow, then the sheet.
    for (int i = 3; i >= 1; --i)
        p.fillRect(paper.translated(i * 0.7, i), QColor(0, 0, 0, 22));
    p.setPen(QPen(Palette::outline, 1));
    p.setBrush(Palette::paper);
    p.drawRect(paper.adjusted(0.5, 0.5, -0.5, -0.5));

    for (int label : {Upper, Lower}) {
        const qreal top = label == Upper ? upperTop : lowerTop;
        const QRectF disc(origin + QPointF(labelLeft, top) * scale, QSizeF(labelDiameter, labelDiameter) * scale);
        const QPointF centre = disc.center();
        const qreal hole = holeDiameter * scale / 2;
        QPainterPath ring;
        ring.addEllipse(disc);
        ring.addEllipse(centre, hole, hole);
        if (shaded & label) {
            QLinearGradient fill(disc.topLeft(), disc.bottomRight());
            fill.setColorAt(0, Palette::sea.lighter(115));
            fill.setColorAt(1, Palette::navy);
            p.fillPath(ring, fill);
            p.setPen(QPen(Palette::navy.darker(130), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(ring);
            // Lines standing for the printed header above the hole and the track list below it.
            p.setPen(QPen(QColor(255, 255, 255, 220), 2.2, Qt::SolidLine, Qt::RoundCap));
            const qreal r = disc.width() / 2;
            p.drawLine(QPointF(centre.x() - r * 0.36, centre.y() - r * 0.66),
                       QPointF(centre.x() + r * 0.36, centre.y() - r * 0.66));
            p.drawLine(QPointF(centre.x() - r * 0.24, centre.y() - r * 0.50),
                       QPointF(centre.x() + r * 0.24, centre.y() - r * 0.50));
            p.setPen(QPen(QColor(255, 255, 255, 170), 1.6, Qt::SolidLine, Qt::RoundCap));
            for (qreal y : {0.52, 0.66})
                p.drawLine(QPointF(centre.x() - r * 0.42 * (1.1 - y), centre.y() + r * y),
                           QPointF(centre.x() + r * 0.42 * (1.1 - y), centre.y() + r * y));
        } else {
            // An unprinted label: only its cut line shows on the white sheet.
            p.setPen(QPen(Palette::outline, 1.2, Qt::DashLine));
            p.setBrush(QColor(0xf6, 0xf7, 0xf9));
            p.drawPath(ring);
        }
    }
}

} // namespace

QList<Picture> labelSheetPictures()
{
    const QSize size(128, 128);
    return {
        {QStringLiteral("cd_label_sheet_upper.png"), size, [](QPainter &p) { drawSheet(p, Upper); }},
        {QStringLiteral("cd_label_sheet_lower.png"), size, [](QPainter &p) { drawSheet(p, Lower); }},
        {QStringLiteral("cd_label_sheet_both.png"), size, [](QPainter &p) { drawSheet(p, Upper | Lower); }},
    };
}
