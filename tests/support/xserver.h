#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// A real X display for the tests that drive the program as a person sees it: Debian's Xvfb on a
// display number it picks itself, with a 24-bit screen. The server stops with this object, and
// with the test process when that dies.
//
//     fixture::XServer display;
//     QVERIFY2(display.start(), qPrintable(display.errorString()));
//     qputenv("DISPLAY", display.name().toLocal8Bit());
namespace fixture {

// A window directly below the root window, as the X server knows it.
struct XWindow
{
    quint32 id = 0;
    QString title;
    QRect geometry;
    bool viewable = false;
    // WM_CLASS: the instance name and the class name, by which desktops match a menu entry.
    QStringList windowClass;
};

class XServer
{
public:
    explicit XServer(const QSize &screen = QSize(1280, 800));
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // Starts the server and waits until it takes clients; false with errorString() set.
    bool start();
    QString errorString() const;

    // ":N", for DISPLAY.
    QString name() const;

    // The windows of every client, bottom to top; empty when the display cannot be reached.
    QList<XWindow> topLevelWindows() const;
    // The first viewable one whose title begins with the text.
    XWindow viewableWindow(const QString &titleStart) const;
    // What the screen shows, every window on it; a null image when it cannot be read.
    QImage screenshot() const;

private:
    QSize size;
    QString display;
    QString error;
    QProcess process;
};

} // namespace fixture
