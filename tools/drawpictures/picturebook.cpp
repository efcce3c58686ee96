/*
 * Gathers the drawings into one list sorted by name, paints each onto a transparent antialiased
 * image, and turns that list into PNG files plus a resource listing. writeAll is the path a plain
 * run takes: it checks the fonts, then for each picture renders it, encodes it to PNG in memory
 * and writes it through a save file, and writes images.qrc last from the same list. contactSheet
 * renders the same pictures again for viewing only and writes nothing. Every method is static and
 * no state is kept between calls.
 */
#include "tools/drawpictures/picturebook.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

#include "tools/drawpictures/drawings.h"

QList<Picture> PictureBook::pictures()
{
    QList<Picture> all;
    all << logoPictures() << labelSheetPictures() << iconPictures();
    // Sorting by name gives the same order on every run, so images.qrc and the --list output stay
    // identical when no drawing has changed.
    std::sort(all.begin(), all.end(), [](const Picture &a, const Picture &b) { return a.name < b.name; });
    return all;
}

QImage PictureBook::render(const Picture &picture)
{
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared to transparent before anything is
    // drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    picture.draw(painter);
    // The painter is ended before the conversion so that all drawing has reached the image.
    painter.end();
    // Stored straight, not premultiplied: PNG keeps unassociated alpha.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray PictureBook::resourceFile(const QList<Picture> &pictures)
{
    QByteArray text = "<!-- Written by tools/drawpictures: change the drawings, not this file. -->\n"
                      "<RCC>\n    <qresource prefix=\"/images\">\n";
    for (const Picture &picture : pictures) {
        const QByteArray name = picture.name.toUtf8();
        // The alias equals the file name, so a picture kept at images/<name> is found as
        // ":/images/<name>".
        text += "        <file alias=\"" + name + "\">images/" + name + "</file>\n";
    }
    text += "    </qresource>\n</RCC>\n";
    return text;
}

static bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed or short write leaves any earlier
    // file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = path + ": " + file.errorString();
        return false;
    }
    return true;
}

bool PictureBook::writeAll(const QString &resourcesDir, QString *error)
{
    // The fonts are checked before anything is written, so a machine lacking them writes no file
    // at all.
    if (!fontsAvailable(error))
        return false;
    const QList<Picture> all = pictures();
    const QDir root(resourcesDir);
    for (const Picture &picture : all) {
        const QString path = root.filePath("images/" + picture.name);
        // mkpath also succeeds when the folder already exists; a name containing '/' gets its
        // subfolder made here.
        if (!QDir().mkpath(QFileInfo(path).path())) {
            *error = path + ": cannot make its folder";
            return false;
        }
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // Encoding into memory first means a picture that cannot be encoded leaves its file on
            // disk untouched.
            if (!render(picture).save(&buffer, "PNG")) {
                *error = path + ": cannot encode the picture";
                return false;
            }
        }
        if (!writeFile(path, png, error))
            return false;
    }
    // images.qrc is written only after every picture succeeded; a failure partway leaves the
    // earlier pictures written and the old resource file in place.
    return writeFile(root.filePath("images.qrc"), resourceFile(all), error);
}

bool PictureBook::fontsAvailable(QString *error)
{
    for (bool bold : {false, true}) {
        const QFont font = drawingFont(bold);
        const QFontInfo info(font);
        // QFontInfo reports the font actually matched, so a substituted family or a missing bold
        // face shows up as a mismatch here.
        if (info.family() != font.family() || info.bold() != bold) {
            *error = "the font " + font.family() + (bold ? " Bold" : "") + " is not installed (found "
                     + info.family() + ")";
            return false;
        }
    }
    return true;
}

QImage PictureBook::contactSheet(const QList<Picture> &pictures)
{
    const int rowWidth = 1000, margin = 12;
    QList<QImage> rendered;
    int height = margin;
    for (const Picture &picture : pictures) {
        QImage image = render(picture);
        if (image.width() > 400)
            image = image.scaledToWidth(400, Qt::SmoothTransformation);
        rendered << image;
        // Each row is at least 64 pixels high so the 64-pixel copy fits, e.g. a 32x32 icon's row
        // takes 64 + 12 = 76 pixels.
        height += qMax(image.height(), 64) + margin;
    }
    // Two panels side by side, light then dark, each rowWidth wide; the same rows are drawn on
    // both.
    QImage sheet(rowWidth * 2, height, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    painter.fillRect(QRect(0, 0, rowWidth, height), QColor(0xef, 0xf0, 0xf1));
    painter.fillRect(QRect(rowWidth, 0, rowWidth, height), QColor(0x31, 0x36, 0x3b));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int ground = 0; ground < 2; ++ground) {
        int y = margin;
        for (const QImage &image : rendered) {
            int x = ground * rowWidth + margin;
            painter.drawImage(x, y, image);
            x += image.width() + margin;
            // The sizes the window uses: 64 for buttons, 32 and 16 for icons, 28 high in a tool bar.
            for (const QSize &size : {QSize(64, 64), QSize(32, 32), QSize(16, 16)}) {
                // Smaller copies are drawn only for square pictures wider than the target, e.g. a
                // 128x128 icon gets 64, 32 and 16, a 64x64 one only 32 and 16.
                if (image.width() <= size.width() || image.width() != image.height())
                    continue;
                painter.drawImage(QRect(QPoint(x, y), size), image);
                x += size.width() + margin;
            }
            // A picture that is not square gets a copy 28 pixels high and one 200 pixels wide
            // instead.
            if (image.width() != image.height()) {
                const QImage bar = image.scaledToHeight(28, Qt::SmoothTransformation);
                painter.drawImage(x, y, bar);
                x += bar.width() + margin;
                painter.drawImage(x, y, image.scaledToWidth(200, Qt::SmoothTransformation));
            }
            y += qMax(image.height(), 64) + margin;
        }
    }
    return sheet;
}
