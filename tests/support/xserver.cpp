/*
 * Runs an Xvfb server as a child process and looks at it over xcb. start launches the server,
 * reads the display number it prints on its standard output and proves a client can connect. Each
 * later query opens a short-lived connection of its own through connectTo, which also yields the
 * root window, and every reply is freed through owned. The destructor stops the server: terminate
 * first, kill if it lingers.
 */
#include "tests/support/xserver.h"

#include <QDeadlineTimer>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace fixture {

namespace {

struct ConnectionCloser
{
    // Lets a Connection close its display when it leaves scope, on every return path.
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

Connection connectTo(const QString &display, xcb_window_t *root)
{
    // xcb_connect hands back a connection object even when it fails, so only
    // xcb_connection_has_error tells a refused display; both cases give an empty Connection.
    Connection connection(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get()))
        return Connection();
    *root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    // root holds the first screen's root window, the only screen the server is started with.
    return connection;
}

// Each reply freed with the C library, as xcb hands them out.
template <typename T> std::unique_ptr<T, decltype(&free)> owned(T *reply)
{
    // xcb allocates its replies with malloc, so free is their matching release; a null reply stays
    // null.
    return std::unique_ptr<T, decltype(&free)>(reply, &free);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // With only_if_exists 0 the server creates the atom if needed, so a name always gets an atom
    // when the request succeeds.
    auto reply = owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString textProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    // Asks for up to 4096 32-bit units, 16 KiB, from the property's start, of any type.
    auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    // A missing property comes back with format 0 and yields an empty string, as does any
    // non-8-bit property.
    if (!reply || reply->format != 8)
        return QString();
    return QString::fromUtf8(
        static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

} // namespace

XServer::XServer(const QSize &screen)
    : size(screen)
{
}

XServer::~XServer()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Polite stop first, with 5 s to end; then SIGKILL and 3 s more.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool XServer::start()
{
    // The server writes the display number it took to the descriptor given, here its output.
    const QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") };
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: the server gets SIGTERM when the test process dies,
    // even without this destructor.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(QStringLiteral("Xvfb"), arguments);
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("Xvfb does not start: ") + process.errorString();
        return false;
    }
    QByteArray number;
    const QDeadlineTimer deadline(30000);
    // Ends on the newline that closes the display number, at 30 s, or when the server exits first.
    while (!number.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        // At least 1 ms, since an expired deadline reports 0 remaining.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        number += process.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        error = QStringLiteral("Xvfb named no display");
        return false;
    }
    // The server prints e.g. "12\n", giving ":12".
    display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    xcb_window_t root;
    // The temporary connection is closed again at once; its success is the proof the server takes
    // clients.
    if (!connectTo(display, &root)) {
        error = QStringLiteral("the display %1 takes no clients").arg(display);
        return false;
    }
    return true;
}

QString XServer::errorString() const
{
    return error;
}

QString XServer::name() const
{
    return display;
}

QList<XWindow> XServer::topLevelWindows() const
{
    xcb_window_t root;
    const Connection connection = connectTo(display, &root);
    if (!connection)
        return {};
    xcb_connection_t *c = connection.get();
    // The tree lists the root's children in stacking order, bottom first.
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    QList<XWindow> windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XWindow window;
        window.id = children[i];
        auto attributes = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        // A window gone between the tree query and these requests is skipped.
        if (!attributes || !geometry)
            continue;
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        window.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        window.title = textProperty(c, children[i], netName);
        // Falls back to WM_NAME when _NET_WM_NAME is unset or not 8-bit text.
        if (window.title.isEmpty())
            window.title = textProperty(c, children[i], XCB_ATOM_WM_NAME);
        // WM_CLASS holds two NUL-terminated strings; the split drops the empty piece after the
        // last NUL.
        window.windowClass =
            textProperty(c, children[i], XCB_ATOM_WM_CLASS).split(QLatin1Char('\0'), Qt::SkipEmptyParts);
        windows << window;
    }
    return windows;
}

XWindow XServer::viewableWindow(const QString &titleStart) const
{
    // Lists the windows afresh on each call and takes the first match in bottom-to-top order.
    for (const XWindow &window : topLevelWindows()) {
        if (window.viewable && window.title.startsWith(titleStart))
            return window;
    }
    return XWindow();
}

QImage XServer::screenshot() const
{
    xcb_window_t root;
    const Connection connection = connectTo(display, &root);
    if (!connection)
        return QImage();
    xcb_connection_t *c = connection.get();
    // A plane mask of all ones over the whole root window, size as given to the server.
    auto reply = owned(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, size.width(), size.height(), ~0u), nullptr));
    // A 24-bit screen comes as 32 bits a pixel, blue first: what QImage calls RGB32 on this machine.
    if (!reply || reply->depth != 24 || xcb_get_image_data_length(reply.get()) < size.width() * size.height() * 4)
        return QImage();
    // The length check above guards this wrap: 1280×800 needs 4096000 bytes.
    const QImage shown(
        xcb_get_image_data(reply.get()), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    // The wrapped image points into the reply, freed at return, so a deep copy is returned.
    return shown.copy();
}

} // namespace fixture
