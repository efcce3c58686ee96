#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <functional>

#include "tests/support/imagecompare.h"

Q_DECLARE_METATYPE(std::function<QImage(const QImage &)>)

// The picture comparison of the window and dialog tests allows for a level of drift here and
// there, so it must be shown to still tell a wrong picture from the right one.
class TestImageCompare : public QObject
{
    Q_OBJECT

private slots:
    void samePicture_data();
    void samePicture();
    void placeOf_data();
    void placeOf();
};

namespace {

using Change = std::function<QImage(const QImage &)>;

const QString picture = QStringLiteral(":/images/32x32/note_add.png");

// The picture as Qt's pixmaps hold it, so that a change stays exactly what it says.
QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Moves one channel of the pixel by that many levels, down where it can, staying a valid
// premultiplied pixel (no colour above its alpha).
void moveChannel(QImage &image, int x, int y, int channel, int levels)
{
    uchar *pixel = image.scanLine(y) + 4 * x;
    const int alpha = pixel[3];
    const int value = pixel[channel];
    pixel[channel] = uchar(value >= levels ? value - levels : qMin(value + levels, channel == 3 ? 255 : alpha));
}

// The n-th pixel of that alpha in reading order.
QPoint pixelOfAlpha(const QImage &image, int alpha, int n)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == alpha && n-- == 0)
                return QPoint(x, y);
        }
    }
    qFatal("the picture has too few pixels of alpha %d", alpha);
    return QPoint();
}

} // namespace

void TestImageCompare::samePicture_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("same");

    QTest::newRow("one level off on a few pixels") << Change([](const QImage &original) {
        QImage image = premultiplied(original);
        for (int n = 0; n < 8; ++n) {
            const QPoint at = pixelOfAlpha(image, 255, 7 * n);
            moveChannel(image, at.x(), at.y(), n % 3, 1);
        }
        return image;
    }) << true;
    QTest::newRow("three levels off on one pixel") << Change([](const QImage &original) {
        QImage image = premultiplied(original);
        const QPoint at = pixelOfAlpha(image, 255, 0);
        moveChannel(image, at.x(), at.y(), 1, 3);
        return image;
    }) << false;
    QTest::newRow("another picture of the same size")
        << Change([](const QImage &) { return QImage(QStringLiteral(":/images/32x32/note_remove.png")); }) << false;
    QTest::newRow("another size") << Change([](const QImage &original) {
        return original.scaled(original.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }) << false;
    // Premultiplied, a see-through pixel is black whatever its colour: only its alpha tells.
    QTest::newRow("one see-through pixel made opaque black") << Change([](const QImage &original) {
        QImage image = premultiplied(original);
        const QPoint at = pixelOfAlpha(image, 0, 0);
        image.setPixel(at, qRgba(0, 0, 0, 255));
        return image;
    }) << false;
    QTest::newRow("opaque where it was see-through")
        << Change([](const QImage &original) { return original.convertToFormat(QImage::Format_RGB32); }) << false;
}

void TestImageCompare::samePicture()
{
    QFETCH(Change, change);
    QFETCH(bool, same);
    const QImage original(picture);
    QCOMPARE(original.size(), QSize(32, 32));
    QVERIFY(original.hasAlphaChannel());
    const QImage candidate = change(original);
    QVERIFY(!candidate.isNull());

    QCOMPARE(fixture::samePicture(candidate, original), same);
    QCOMPARE(fixture::samePicture(original, candidate), same);
    QCOMPARE(fixture::iconShows(QIcon(QPixmap::fromImage(candidate)), picture), same);
}

void TestImageCompare::placeOf_data()
{
    QTest::addColumn<QRect>("area");
    // How many levels one opaque pixel of the painted picture is moved by.
    QTest::addColumn<int>("levels");
    QTest::addColumn<QPoint>("found");

    const QPoint painted(21, 13);
    const QPoint none(-1, -1);
    QTest::newRow("searched all over") << QRect(0, 0, 80, 60) << 0 << painted;
    QTest::newRow("searched just where it lies") << QRect(painted, QSize(32, 32)) << 0 << painted;
    QTest::newRow("two levels off on one pixel") << QRect(0, 0, 80, 60) << 2 << painted;
    QTest::newRow("three levels off on one pixel") << QRect(0, 0, 80, 60) << 3 << none;
    QTest::newRow("cut by the area's edge") << QRect(0, 0, 40, 60) << 0 << none;
}

// The picture painted over a background of its own colour, as a button paints its icon.
void TestImageCompare::placeOf()
{
    QFETCH(QRect, area);
    QFETCH(int, levels);
    QFETCH(QPoint, found);
    const QImage original(picture);
    QImage canvas(80, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(qRgb(200, 180, 90));
    {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(21, 13), original);
    }
    const QPoint moved = QPoint(21, 13) + pixelOfAlpha(premultiplied(original), 255, 0);
    moveChannel(canvas, moved.x(), moved.y(), 0, levels);

    QCOMPARE(fixture::placeOf(original, canvas, area), found);
}

QTEST_MAIN(TestImageCompare)
#include "tst_imagecompare.moc"
