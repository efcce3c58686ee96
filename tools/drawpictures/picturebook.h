#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// One compiled-in picture: where it lives under ":/images/", its size in pixels and the code that
// draws it. The painter handed to draw() covers the whole picture in pixels, antialiased, on a
// transparent canvas.
struct Picture {
    QString name;
    QSize size;
    std::function<void(QPainter &painter)> draw;
};

// Every picture of the program, and the files made from them.
class PictureBook
{
public:
    // Sorted by name. A new picture is one more entry in one of the drawing files' lists.
    static QList<Picture> pictures();

    static QImage render(const Picture &picture);

    // The resource file listing every picture under the prefix "/images", each file kept in
    // images/ beside the resource file.
    static QByteArray resourceFile(const QList<Picture> &pictures);

    // Writes images/<name> for every picture and images.qrc into resourcesDir.
    static bool writeAll(const QString &resourcesDir, QString *error);

    // A sheet for looking at the drawings: every picture at its own size (the large ones cut
    // down to 400 pixels wide) and at the sizes the window shows them, on a light and on a dark
    // ground.
    static QImage contactSheet(const QList<Picture> &pictures);

    // The font the drawings set their words in, checked to be the one installed, so that a
    // machine without it fails instead of drawing different letters.
    static bool fontsAvailable(QString *error);
};

