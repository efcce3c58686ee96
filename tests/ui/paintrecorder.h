#pragma once

#include <QFont>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>

class QPaintEngine;

// A page that keeps what is painted on it instead of pixels: every text item, picture, line and
// rectangle in the painter's coordinates, with the transform and clip in force. Fonts are sized
// at the given resolution, as on a printer.
class PaintRecorder : public QPaintDevice
{
public:
    struct Op
    {
        enum Kind { Text, Pixmap, Line, Rect };
        Kind kind;
        QString text;      // Text
        QFont font;        // Text
        QPointF point;     // Text: start of the baseline
        QRectF rect;       // Pixmap: target; Rect
        QSize pixmapSize;  // Pixmap
        QLineF line;       // Line
        QTransform transform;
        bool clipped = false;
        QRectF clip; // in the painter's coordinates, when clipped
    };

    explicit PaintRecorder(int resolution, const QSizeF &pageInches = QSizeF(8.5, 11));
    ~PaintRecorder() override;

    QPaintEngine *paintEngine() const override;
    int resolution() const { return m_resolution; }

    QList<Op> ops;
    QList<Op> ofKind(Op::Kind kind) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int m_resolution;
    QSizeF m_pageInches;
    std::unique_ptr<QPaintEngine> m_engine;
};
