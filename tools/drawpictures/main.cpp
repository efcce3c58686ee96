// drawpictures: draws the compiled-in pictures.
//
//   drawpictures RESOURCES_DIR        writes RESOURCES_DIR/images/... and RESOURCES_DIR/images.qrc
//   drawpictures --list               prints each picture's resource name and size
//   drawpictures --preview FILE.png   draws a contact sheet of every picture, to look at them
//
// Run it on the source tree's resources folder after changing a drawing and commit what it wrote.

#include <QGuiApplication>
#include <QTextStream>

#include "tools/drawpictures/picturebook.h"

int main(int argc, char **argv)
{
    // Drawing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == QLatin1String("--preview")) {
        if (!PictureBook::contactSheet(PictureBook::pictures()).save(args.last(), "PNG")) {
            err << "drawpictures: cannot write " << args.last() << '\n';
            return 1;
        }
        return 0;
    }
    if (args.size() != 1) {
        err << "usage: drawpictures RESOURCES_DIR | --list | --preview FILE.png\n";
        return 2;
    }
    if (args.first() == QLatin1String("--list")) {
        for (const Picture &picture : PictureBook::pictures())
            out << ":/images/" << picture.name << ' ' << picture.size.width() << 'x' << picture.size.height()
                << '\n';
        return 0;
    }
    QString error;
    if (!PictureBook::writeAll(args.first(), &error)) {
        err << "drawpictures: " << error << '\n';
        return 1;
    }
    return 0;
}
