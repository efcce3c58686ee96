#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <algorithm>

// Comparing pictures that went through Qt's painting or pixmap paths. Those paths premultiply
// alpha with code that differs from one CPU to the next (SIMD or plain), so a picture can come
// back with a channel off by one level here and there: the same picture, not a byte-equal one.
namespace fixture {

// The mean difference of all channels of all pixels, 0 to 255; two pictures of different sizes
// differ by 255.
inline double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i)
            sum += qAbs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 4);
}

// Whether the two are the same picture: same size, and every premultiplied channel of every pixel
// within two levels. Compared premultiplied, since unpremultiplying a faint pixel magnifies a
// one-level drift of its colour many times over.
inline bool samePicture(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 4; ++i) {
            if (qAbs(int(p[i]) - int(q[i])) > 2)
                return false;
        }
    }
    return true;
}

// Where the picture shows whole inside the area of the larger one, as painted over whatever lies
// beneath: the top-left corner of the first place at which every pixel the picture covers fully
// is within two levels of the larger one's, or (-1, -1) where there is none. Its see-through
// pixels take what lies beneath and are not compared.
inline QPoint placeOf(const QImage &picture, const QImage &in, const QRect &area)
{
    const QImage needle = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage haystack = in.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect inside = area.intersected(haystack.rect());
    QList<QPoint> opaque;
    for (int y = 0; y < needle.height(); ++y) {
        for (int x = 0; x < needle.width(); ++x) {
            if (qAlpha(needle.pixel(x, y)) == 255)
                opaque << QPoint(x, y);
        }
    }
    const auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (int top = inside.top(); !opaque.isEmpty() && top + needle.height() <= inside.bottom() + 1; ++top) {
        for (int left = inside.left(); left + needle.width() <= inside.right() + 1; ++left) {
            const QPoint at(left, top);
            if (std::all_of(opaque.cbegin(), opaque.cend(),
                    [&](const QPoint &p) { return near(needle.pixel(p), haystack.pixel(at + p)); }))
                return at;
        }
    }
    return QPoint(-1, -1);
}

// Whether the icon shows the compiled-in picture of that name, at the picture's own size.
inline bool iconShows(const QIcon &icon, const QString &resource)
{
    const QImage picture(resource);
    return !icon.isNull() && samePicture(icon.pixmap(picture.size()).toImage(), picture);
}

} // namespace fixture
