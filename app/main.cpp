#include <QApplication>

#include <malloc.h>

#include "app/medialibraryfolder.h"
#include "app/tunelark2.h"
#include "jobs/toolsearchpath.h"

int main(int argc, char **argv)
{
    // Long songs free and take back large blocks all the time; keeping 4 MiB at the top of the
    // heap spares the system from handing those pages back and faulting them in again.
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(help);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
    // The desktop matches the window to its menu entry, tunelark.desktop, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("tunelark"));
    // The bundled stand-ins for platform programs are found by their bare names.
    addToolsToSearchPath();

    MediaLibraryFolder::prepareOnFirstStart();

    Tunelark2 window;
    window.show();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
