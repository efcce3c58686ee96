// screenshots: takes the help page's pictures from the running window.
//
//   screenshots RESOURCES_DIR    writes RESOURCES_DIR/help/<picture>.png
//
// The window is started offscreen on a data folder of its own, filled with a few made-up albums
// and General MIDI files, so the pictures show a library in use once the window reads one. Run it
// again after the window changes and look at what it wrote before committing it.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>

#include "app/tunelark2.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/smfbuilder.h"

namespace {

// Makes Library and SongLibrary under the data folder, then writes three album files and two song
// files; the && chain stops at the first failed write and returns false. The two .mid files are
// written with no bytes.
bool fillLibrary(const QString &dataFolder)
{
    const QString library = dataFolder + "/Library/", songs = dataFolder + "/SongLibrary/";
    if (!QDir().mkpath(library) || !QDir().mkpath(songs))
        return false;
    return fixture::writeFile(library + "10234.lbin",
                     fixture::keyharborAlbum("10234", "Blue Evenings", "Jazz",
                                             {"Moonlight Harbour", "Evening Tide", "Blue Lanterns", "Slow Boats",
                                              "Night Ferry"}))
        && fixture::writeFile(library + "10871.lbin",
                     fixture::keyharborAlbum("10871", "Parlour Classics", "Classical",
                                             {"Gymnopedie No 1", "Clair de Lune", "Spring Waltz", "The Swan"}))
        && fixture::writeFile(library + "DT-2041.lbin",
                     fixture::duotrackAlbum("Harbour Lights", "The Quayside Trio", "Jazz", "DT-2041",
                                            {"Harbour Lights", "Tide Tables", "Lantern Waltz"}))
        && fixture::writeFile(songs + "Greensleeves.mid", QByteArray()) && fixture::writeFile(songs + "Minuet in G.mid", QByteArray());
}

// A red arrow with a white rim, from tail to tip.
void drawArrow(QImage &image, QPointF tail, QPointF tip)
{
    // The painter ends when p goes out of scope at the end of the call, so the image is complete
    // on return.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shaft runs from the tip back to the tail, so its angle points backwards and the barbs at
    // plus and minus 28 degrees lie behind the tip. With the tail at tip + (34, 44), y pointing
    // down, the angle is about 308 degrees and the barbs 14 pixels long run at about 336 and 280.
    const QLineF shaft(tip, tail);
    const qreal angle = shaft.angle();
    QLineF left = QLineF::fromPolar(14, angle + 28).translated(tip);
    QLineF right = QLineF::fromPolar(14, angle - 28).translated(tip);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(left.p2());
    head.lineTo(right.p2());
    head.closeSubpath();
    // The body starts 10 pixels behind the tip so its round cap stays inside the head rather than
    // blunting its point.
    const QLineF body(QLineF::fromPolar(10, angle).translated(tip).p2(), tail);
    // The white pass is 7 pixels wide and the red one 4 wide on top of it, leaving a white rim of
    // 1.5 pixels on each side.
    for (const auto &[colour, extra] : {std::pair<QColor, qreal>{Qt::white, 3}, {QColor(0xd8, 0x1e, 0x1e), 0}}) {
        p.setPen(QPen(colour, 4 + extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(colour);
        p.drawLine(body);
        p.drawPath(head);
    }
}

QRect geometryIn(QWidget *widget, QWidget *window)
{
    // Gives the widget's rectangle in the window's coordinates, the ones window.grab takes; mapTo
    // requires the window to be an ancestor of the widget.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

class Photographer
{
public:
    Photographer(Tunelark2 &window, const QString &folder)
        : window(window)
        , folder(folder)
    {
    }

    // The tool bar's buttons with what lies under them, an arrow pointing at one of them.
    bool toolBarButton(const QString &name, const QString &actionText)
    {
        QToolBar *bar = window.findChild<QToolBar *>();
        QWidget *button = nullptr, *last = nullptr;
        // last ends as the final tool button in the bar's order and fixes the right edge of the
        // grab; button is the widget of the action whose text matches exactly.
        for (QAction *action : bar->actions()) {
            QWidget *widget = bar->widgetForAction(action);
            if (qobject_cast<QToolButton *>(widget))
                last = widget;
            if (action->text() == actionText)
                button = widget;
        }
        if (!button || !last)
            return fail(name + ": no tool bar button " + actionText);
        window.statusBar()->clearMessage();
        const QRect barArea = geometryIn(bar, &window);
        // The area starts at the window's top-left, reaches 16 pixels past the last button and 56
        // below the bar, room for an arrow whose tail lies 44 below its tip.
        const QRect area(0, 0, geometryIn(last, &window).right() + 16, barArea.bottom() + 56);
        QImage image = window.grab(area).toImage();
        const QRect target = geometryIn(button, &window);
        // Because the area starts at (0, 0), window coordinates are also image coordinates here;
        // the tip sits 2 pixels inside the button's bottom edge.
        const QPointF tip(target.center().x() + 2, target.bottom() - 2);
        drawArrow(image, tip + QPointF(34, 44), tip);
        return save(name, image);
    }

    // The foot of the media bar with its two buttons, the Add Playlist button pointed at.
    bool addPlaylistButton()
    {
        QPushButton *add = window.findChild<QPushButton *>("addPlaylistPushButton");
        QWidget *column = window.findChild<QWidget *>("layoutWidget");
        window.statusBar()->clearMessage();
        const QRect button = geometryIn(add, &window);
        const QRect columnArea = geometryIn(column, &window);
        // Starting 100 pixels above the button takes in the other button at the foot of the media
        // bar.
        const int top = button.top() - 100;
        const QRect area(0, top, columnArea.right() + 40, button.bottom() + 12 - top);
        QImage image = window.grab(area).toImage();
        // The area starts at x = 0 but not at y = 0, so only its top is subtracted to turn window
        // coordinates into image coordinates.
        const QPointF tip(button.left() - area.left() + 3, button.center().y() - area.top());
        drawArrow(image, tip + QPointF(-46, -40), tip);
        return save("add_playlist.png", image);
    }

    // What the window says when a sync has reached the media library in full.
    bool syncComplete()
    {
        QMessageBox box(QMessageBox::Information, QObject::tr("Info!"), QObject::tr("Synchronization is complete!"),
                        QMessageBox::Ok, &window);
        // show() rather than exec() lets the code go on; processEvents lets the box lay itself out
        // and paint before it is grabbed.
        box.show();
        QCoreApplication::processEvents();
        const QImage image = box.grab().toImage();
        box.close();
        return save("itunes_example_album.png", image);
    }

private:
    bool save(const QString &name, const QImage &image)
    {
        const QString path = QDir(folder).filePath(name);
        if (!image.save(path, "PNG"))
            return fail(path + ": cannot write");
        // One line per written picture, its path and size, for checking what a run produced.
        QTextStream(stdout) << path << ' ' << image.width() << 'x' << image.height() << '\n';
        return true;
    }

    bool fail(const QString &message)
    {
        QTextStream(stderr) << "screenshots: " << message << '\n';
        return false;
    }

    // Held by reference, so a Photographer must not outlive the window it photographs.
    Tunelark2 &window;
    QString folder;
};

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        QTextStream(stderr) << "usage: screenshots RESOURCES_DIR\n";
        return 2;
    }
    const QString helpFolder = QDir(args.first()).filePath("help");
    if (!QDir().mkpath(helpFolder)) {
        QTextStream(stderr) << "screenshots: cannot make " << helpFolder << '\n';
        return 1;
    }

    // A home, settings and data folder of the tool's own: the user's are never touched.
    QTemporaryDir scratch;
    // The temporary folder is removed when scratch is destroyed at the end of main, taking the
    // home, settings and data written under it.
    qputenv("HOME", QFile::encodeName(scratch.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath("settings"));
    // The names are set before the first default-constructed QSettings, which takes its file from
    // them.
    QCoreApplication::setOrganizationName("Keyharbor");
    QCoreApplication::setApplicationName("Tunelark");
    const QString dataFolder = scratch.filePath("Tunelark");
    {
        // Scoped so the settings are written out when this object is destroyed, before the window
        // is built and reads them.
        QSettings settings;
        settings.setValue("folder/tunelark", dataFolder);
        settings.setValue("generaloptions/showwelcomescreen", 0);
        settings.setValue("generaloptions/confirmquit", 0);
    }
    if (!fillLibrary(dataFolder)) {
        QTextStream(stderr) << "screenshots: cannot write the albums into " << dataFolder << '\n';
        return 1;
    }

    Tunelark2 window;
    Tunelark2::Prompts prompts;
    // Adding a playlist below asks for a name through this prompt; it answers "Sunday Favourites"
    // with ok set, so no dialog is shown.
    prompts.getText = [](QWidget *, const QString &, const QString &, bool *ok) {
        *ok = true;
        return QStringLiteral("Sunday Favourites");
    };
    window.setPrompts(prompts);
    // A fixed size keeps the pictures the same size from run to run.
    window.resize(760, 560);
    window.show();
    QCoreApplication::processEvents();

    // The library as a person would leave it: the first album chosen, one playlist made.
    QTableView *albums = window.findChild<QTableView *>("AlbumTable");
    // Guarded for a library that came up empty. albumSelected is called by name, so it must be a
    // slot or invokable for the call to reach it.
    if (albums->model()->rowCount() > 0) {
        const QModelIndex first = albums->model()->index(0, 0);
        albums->selectRow(0);
        QMetaObject::invokeMethod(&window, "albumSelected", Q_ARG(QModelIndex, first));
    }
    window.findChild<QPushButton *>("addPlaylistPushButton")->click();
    QCoreApplication::processEvents();

    Photographer photographer(window, helpFolder);
    // The && chain stops at the first failure and the exit code becomes 1; pictures saved before
    // it stay written.
    const bool written = photographer.toolBarButton("check_downloads.png", "Check for Downloads ...")
        && photographer.toolBarButton("import_to_lib.png", "Import Keyharbor bin or General MIDI ...")
        && photographer.toolBarButton("sync.png", "Sync Album or Playlist to iTunes") && photographer.addPlaylistButton()
        && photographer.syncComplete();
    return written ? 0 : 1;
}
