#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <QtGlobal>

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

// Whether the icon shows the compiled-in picture of that name, at the picture's own size.
inline bool iconShows(const QIcon &icon, const QString &resource)
{
    const QImage picture(resource);
    return !icon.isNull() && samePicture(icon.pixmap(picture.size()).toImage(), picture);
}

} // namespace fixture
