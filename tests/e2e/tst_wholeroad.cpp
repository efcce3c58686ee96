#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "app/medialibraryfolder.h"
#include "app/tunelark2.h"
#include "jobs/toolsearchpath.h"
#include "tests/app/windowtesting.h"
#include "tests/e2e/shots.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/ftpstore.h"
#include "tests/support/medialibraryfixture.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/pdfpages.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/tonefile.h"
#include "tests/support/xserver.h"
#include "ui/labelprintdialog.h"
#include "ui/tltableview.h"
#include "ui/tltreewidget.h"

namespace {

const QString test = QStringLiteral("wholeroad");

using dialogtesting::child;
using windowtesting::midiSong;

// A second of a loud tone beside the piano's one note.
QByteArray oggSong(int note)
{
    fixture::OggSong song;
    song.midiTrack = fixture::SmfTrack()
                         .event(0, fixture::bytes({ 0x90, note, 0x50 }))
                         .event(480, fixture::bytes({ 0x80, note, 0x40 }))
                         .endOfTrack()
                         .bytes();
    return fixture::oggSong(song);
}

// A cover as the store ships it: a JPEG picture.
QByteArray coverPicture(const QColor &colour)
{
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Liberation Sans"), 40, QFont::Bold));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Blue"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

// A Keyharbor album whose songs carry their audio beside the piano's MIDI stream.
QByteArray oggAlbum()
{
    fixture::AlbumPackageWriter package;
    package.folder("vk/").folder("vk/Catalog/").folder("vk/Jazz/");
    package.file("vk/Catalog/10234 Blue.khl", "");
    package.file("vk/Jazz/Moon River~1.ogg", oggSong(0x3C));
    package.file("vk/Jazz/Night Train~2.ogg", oggSong(0x3E));
    package.file("vk/Jazz/cover10234.jpg", coverPicture(QColor(0x20, 0x40, 0x90)));
    return package.gzip();
}

QString shotName(int number, const QString &what)
{
    return QStringLiteral("%1-%2").arg(number, 2, 10, QLatin1Char('0')).arg(what);
}

// The account's folders, made before the application starts so that every part of it, the script
// host too, reads the settings of this home.
struct Account
{
    QTemporaryDir home;

    QString path(const QString &name) const { return home.filePath(name); }
    QString data(const QString &name = QString()) const { return path(QStringLiteral("Music/Tunelark/") + name); }
    QString mediaLibrary(const QString &name = QString()) const
    {
        return path(QStringLiteral("Music/iTunes/iTunes Music/") + name);
    }
};

fixture::XServer *theDisplay = nullptr;
Account *theAccount = nullptr;

} // namespace

// One person's road through the program, in a real window on an X display of its own: the first
// start, import, browsing, a playlist filled by dragging songs, the sync to the media library, the
// store, printing, and quitting. Each step leaves a picture of the screen in the shots folder;
// the steps run in order and build on each other.
class TestWholeRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void startsWithTheWelcomeScreen();
    void importsAlbumsAndGeneralMidiFiles();
    void browsesTheLibrary();
    void fillsAPlaylistByDraggingSongs();
    void syncsToTheMediaLibrary();
    void downloadsFromTheStore();
    void printsALabelAndAnInsert();
    void quitsAfterAsking();

private:
    // What the person does at the window's prompts: each message box is shown for real, pictured
    // and answered with the next answer (Cancel when none is left).
    QMessageBox::StandardButton answerBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
        const QString &text, Qt::TextFormat format, QMessageBox::StandardButtons buttons);
    Qt::DropAction dropOnPlaylist(QDrag *drag, Qt::DropActions offered);
    void picture(const QString &what);
    void activateWindow();
    void waitForPaint();
    void click(QAbstractItemView *view, const QModelIndex &index, Qt::KeyboardModifiers modifiers = {});
    void clickMediaBar(const QString &text);
    QTreeWidgetItem *mediaBarItem(const QString &text) const;
    QStringList column(const QAbstractItemModel *model, int column = 0) const;
    QStringList boxTitles() const;

    Account &account = *theAccount;
    fixture::XServer &display = *theDisplay;
    QTemporaryDir files;
    std::unique_ptr<fixture::FtpStore> store;
    std::unique_ptr<Tunelark2> window;
    int shots = 0;
    struct Box
    {
        QString title;
        QString text;
    };
    QList<Box> boxes;
    QList<QMessageBox::StandardButton> answers;
    QStringList filesToOpen;
    QString playlistToDropOn;
    int drops = 0;
    QStringList pdfs;
};

void TestWholeRoad::initTestCase()
{
    QVERIFY(shots::prepare(test));
    QVERIFY(files.isValid());
    QVERIFY(!addToolsToSearchPath().isEmpty());

    // What the person brings: packages of each kind and General MIDI files on disk...
    QVERIFY(fixture::writeFile(files.filePath("Blue.bin"), oggAlbum()));
    QVERIFY(fixture::writeFile(files.filePath("Rags.bin"),
        fixture::keyharborAlbum(
            "20345", "Evening Rags", "Ragtime", { "Maple Leaf", "Easy Winners" }, midiSong(QByteArray(), 0x40))));
    QVERIFY(fixture::writeFile(files.filePath("Late.bin"),
        fixture::duotrackAlbum(
            "Late Show", "The Trio", "Soul", "DT-42", { "Train", "Rain" }, midiSong(QByteArray(), 0x43))));
    QVERIFY(fixture::writeFile(files.filePath("Minuet.mid"), midiSong("Minuet in G", 0x45)));
    QVERIFY(fixture::writeFile(files.filePath("Waltz.mid"), midiSong("Waltz of the Hours", 0x47)));
    // ...and a store with one album to download.
    QVERIFY(QDir().mkpath(files.filePath("store/shop")));
    QVERIFY(fixture::writeFile(files.filePath("store/shop/Night.bin"),
        fixture::keyharborAlbum("30456", "Night Songs", "Blues", { "Late Hour" }, midiSong(QByteArray(), 0x48))));
    store = std::make_unique<fixture::FtpStore>(files.filePath("store"));
    QVERIFY2(store->start(), qPrintable(store->errorString()));

    // The store's account is given before the first start; no keyring runs here, so the password
    // is read from the settings.
    QSettings settings;
    settings.setValue("store/url", store->url("/shop/").toString());
    settings.setValue("store/username", store->user());
    settings.setValue("store/password", store->password());
}

void TestWholeRoad::cleanupTestCase()
{
    window.reset();
    store.reset();
    qInfo("pictures and printed pages: %s", qPrintable(shots::folder(test)));
}

void TestWholeRoad::init()
{
    // Each step starts where the person's last one left the window: in front, taking the keys.
    if (window)
        activateWindow();
}

void TestWholeRoad::picture(const QString &what)
{
    waitForPaint();
    const QImage screen = display.screenshot();
    QVERIFY(shots::save(test, screen, shotName(++shots, what)));
    // A window that stopped painting would leave one flat colour.
    if (window && window->isVisible())
        QVERIFY2(shots::colours(screen, window->geometry()) > 30, qPrintable(what));
}

// Without a window manager nothing gives the window back the keyboard after a box closes; the
// actions that work on the focused view need it.
void TestWholeRoad::activateWindow()
{
    QApplication::setActiveWindow(window.get());
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
}

void TestWholeRoad::waitForPaint()
{
    // The X server shows what the program painted once its requests are through.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(40);
    }
}

QMessageBox::StandardButton TestWholeRoad::answerBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
    const QString &text, Qt::TextFormat format, QMessageBox::StandardButtons buttons)
{
    boxes << Box { title, text };
    QMessageBox box(icon, title, QString(), buttons, parent);
    box.setTextFormat(format);
    box.setText(text);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        qWarning("the box \"%s\" never showed", qPrintable(title));
    QString name = (title.trimmed().isEmpty() ? text : title).toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    picture(QStringLiteral("box-") + name.left(24).chopped(name.endsWith(QLatin1Char('-')) ? 1 : 0));
    box.hide();
    activateWindow();
    return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
}

// The person lets go of the dragged songs over the playlist's item in the media bar.
Qt::DropAction TestWholeRoad::dropOnPlaylist(QDrag *drag, Qt::DropActions offered)
{
    ++drops;
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    const QPoint at = bar->visualItemRect(mediaBarItem(playlistToDropOn)).center();
    QDragEnterEvent enter(at, offered, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar->viewport(), &enter);
    QDragMoveEvent move(at, offered, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar->viewport(), &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(at, offered, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(bar->viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

void TestWholeRoad::click(QAbstractItemView *view, const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

QTreeWidgetItem *TestWholeRoad::mediaBarItem(const QString &text) const
{
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    QTreeWidgetItem *item = bar->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    if (!item)
        qFatal("no media bar item %s", qPrintable(text));
    return item;
}

void TestWholeRoad::clickMediaBar(const QString &text)
{
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, bar->visualItemRect(mediaBarItem(text)).center());
}

QStringList TestWholeRoad::column(const QAbstractItemModel *model, int column) const
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// What the boxes asked, each by its title (by its text when the title is blank).
QStringList TestWholeRoad::boxTitles() const
{
    QStringList titles;
    for (const Box &box : boxes)
        titles << (box.title.trimmed().isEmpty() ? box.text : box.title);
    return titles;
}

void TestWholeRoad::startsWithTheWelcomeScreen()
{
    // As the program's own start does it.
    QCOMPARE(MediaLibraryFolder::prepareOnFirstStart(), account.mediaLibrary().chopped(1));

    window = std::make_unique<Tunelark2>();
    Tunelark2::Prompts person;
    person.messageBox = [this](QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                            Qt::TextFormat format, QMessageBox::StandardButtons buttons) {
        return answerBox(icon, parent, title, text, format, buttons);
    };
    person.openFileNames = [this](QWidget *, const QString &, const QString &, const QString &) {
        return std::exchange(filesToOpen, QStringList());
    };
    person.openFileName = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
    person.getText = [](QWidget *, const QString &, const QString &, bool *ok) {
        *ok = true;
        return QStringLiteral("Evening");
    };
    person.drag = [this](QDrag *drag, Qt::DropActions offered) { return dropOnPlaylist(drag, offered); };
    person.printDialog = [this](QPrinter &printer, QWidget *, const QString &title) {
        const QString pdf = shots::folder(test) + QLatin1Char('/') +
            (title.contains(QLatin1String("Label")) ? QLatin1String("label.pdf") : QLatin1String("insert.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        pdfs << pdf;
        return true;
    };
    window->setPrompts(person);
    window->setGeometry(0, 0, 1100, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QDialog *welcome = nullptr;
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        if (dialog->windowTitle() == QLatin1String("Welcome") && dialog->isVisible())
            welcome = dialog;
    }
    QVERIFY(welcome);
    QVERIFY(QTest::qWaitForWindowExposed(welcome));
    picture(QStringLiteral("welcome"));

    // The person reads it and closes it, keeping it for the next start.
    QVERIFY(welcome->findChild<QCheckBox *>()->isChecked());
    welcome->close();
    activateWindow();
    for (const char *folder : { "Download", "Library", "SongLibrary", "WavLibrary" })
        QVERIFY2(QFileInfo(account.data(folder)).isDir(), folder);
    QVERIFY(QFileInfo(account.mediaLibrary()).isDir());
    QCOMPARE(QSettings().value("folder/itunes").toString(), account.mediaLibrary().chopped(1));
    picture(QStringLiteral("empty-library"));
}

void TestWholeRoad::importsAlbumsAndGeneralMidiFiles()
{
    for (const char *name : { "Blue.bin", "Rags.bin", "Late.bin", "Minuet.mid", "Waltz.mid" })
        filesToOpen << files.filePath(QLatin1String(name));
    child<QAction>(window.get(), "actionImport_to_Library")->trigger();

    QVERIFY2(boxes.isEmpty(), qPrintable(boxTitles().join(", ")));
    QCOMPARE(fixture::filesBelow(account.data("Library")), (QStringList { "Blue.lbin", "Late.lbin", "Rags.lbin" }));
    QCOMPARE(fixture::filesBelow(account.data("SongLibrary")), (QStringList { "Minuet.mid", "Waltz.mid" }));
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    QCOMPARE(column(albums->model()), (QStringList { "Blue", "Late", "Rags" }));
    QCOMPARE(column(albums->model(), 1), (QStringList { "Blue", "Late Show", "Evening Rags" }));
    picture(QStringLiteral("imported"));
}

void TestWholeRoad::browsesTheLibrary()
{
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    auto *songs = child<TLTableView>(window.get(), "SongTable");
    click(albums, albums->model()->index(0, 1));
    QCOMPARE(column(songs->model()), (QStringList { "Moon River", "Night Train" }));
    picture(QStringLiteral("album-songs"));
    click(albums, albums->model()->index(1, 1));
    QCOMPARE(column(songs->model()), (QStringList { "Train", "Rain" }));
    QCOMPARE(column(songs->model(), 1), (QStringList { "The Trio", "The Trio" }));
    picture(QStringLiteral("duotrack-songs"));

    clickMediaBar(QStringLiteral("General MIDI"));
    auto *pages = child<QStackedWidget>(window.get(), "stackedWidget");
    auto *midi = child<TLTableView>(window.get(), "playlistView");
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("playlistsPage"));
    QCOMPARE(column(midi->model()), (QStringList { "Minuet in G", "Waltz of the Hours" }));
    picture(QStringLiteral("general-midi"));
    clickMediaBar(QStringLiteral("Music Albums"));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("libraryMusicPage"));
}

void TestWholeRoad::fillsAPlaylistByDraggingSongs()
{
    child<QAction>(window.get(), "actionAdd_Playlist")->trigger();
    playlistToDropOn = QStringLiteral("Evening");
    QVERIFY(mediaBarItem(playlistToDropOn));

    // Both songs of the first album, pressed and dragged out of the song table with the mouse...
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    auto *songs = child<TLTableView>(window.get(), "SongTable");
    click(albums, albums->model()->index(0, 1));
    click(songs, songs->model()->index(0, 0));
    click(songs, songs->model()->index(1, 0), Qt::ShiftModifier);
    const auto drag = [](QAbstractItemView *view, const QModelIndex &index) {
        const QPoint from = view->visualRect(index).center();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + QPoint(step * QApplication::startDragDistance(), step * 2);
            QMouseEvent move(
                QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from);
    };
    drag(songs, songs->model()->index(1, 0));
    QCOMPARE(drops, 1);
    // ...a copy, so the album keeps its songs.
    QCOMPARE(column(songs->model()), (QStringList { "Moon River", "Night Train" }));

    // ...and a General MIDI song after them.
    clickMediaBar(QStringLiteral("General MIDI"));
    auto *list = child<TLTableView>(window.get(), "playlistView");
    click(list, list->model()->index(1, 0));
    drag(list, list->model()->index(1, 0));
    QCOMPARE(drops, 2);

    clickMediaBar(playlistToDropOn);
    QCOMPARE(column(list->model()), (QStringList { "Moon River", "Night Train", "Waltz of the Hours" }));
    picture(QStringLiteral("playlist"));
}

void TestWholeRoad::syncsToTheMediaLibrary()
{
    // The Duotrack album's recordings already lie in the media library, where the user keeps them.
    for (const char *title : { "Train", "Rain" })
        QVERIFY(QDir().mkpath(account.mediaLibrary("The Trio/Late Show")) &&
            fixture::writeToneFile(
                account.mediaLibrary(QStringLiteral("The Trio/Late Show/%1.wav").arg(title)), 1.0, 44100, 2));

    // The playlist shown in the media bar...
    auto *bar = child<TLTreeWidget>(window.get(), "MediaBar");
    bar->setFocus();
    answers << QMessageBox::Ok << QMessageBox::Ok;
    child<QAction>(window.get(), "actionSync_iTunes")->trigger();
    QCOMPARE(boxTitles(), (QStringList { "Sync Playlist?", "Info!" }));
    QCOMPARE(boxes.last().text, QStringLiteral("Synchronization is complete!"));

    // ...then the Duotrack album chosen in the album table (each host run costs half a second, so
    // the road syncs no more than it needs).
    clickMediaBar(QStringLiteral("Music Albums"));
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    click(albums, albums->model()->index(1, 1));
    boxes.clear();
    answers << QMessageBox::Ok << QMessageBox::Ok;
    child<QAction>(window.get(), "actionSync_iTunes")->trigger();
    QCOMPARE(boxTitles(), (QStringList { "Sync Album?", "Info!" }));
    QCOMPARE(boxes.last().text, QStringLiteral("Synchronization is complete!"));
    boxes.clear();

    const QJsonObject contents = fixture::libraryContents(account.mediaLibrary().chopped(1));
    QStringList playlists;
    for (const QJsonValue &playlist : contents.value("playlists").toArray())
        playlists << playlist.toObject().value("name").toString() + QLatin1Char('/') +
                QString::number(playlist.toObject().value("tracks").toArray().size());
    playlists.sort();
    QCOMPARE(playlists, (QStringList { "DT-42 - Late Show/2", "Evening/3" }));
    QCOMPARE(fixture::playlistEntries(account.mediaLibrary("Evening.m3u8")).size(), 3);
    picture(QStringLiteral("synced"));
}

void TestWholeRoad::downloadsFromTheStore()
{
    child<QAction>(window.get(), "actionCheck_For_Downloads")->trigger();
    auto *table = child<QTableWidget>(window.get(), "downloadTableWidget");
    QVERIFY2(boxes.isEmpty(), qPrintable(boxTitles().join(", ")));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Night.bin"));
    picture(QStringLiteral("downloads"));

    click(table, table->model()->index(0, 1));
    child<QAction>(window.get(), "actionDownload_selected_item_s_from_Keyharbor_Store")->trigger();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxTitles().join(", ")));
    QCOMPARE(fixture::filesBelow(account.data("Download")), QStringList { "Night.bin" });
    QVERIFY(QFileInfo::exists(account.data("Library/Night.lbin")));
    // The tick of a file already fetched shows at the next look.
    child<QAction>(window.get(), "actionCheck_For_Downloads")->trigger();
    QVERIFY(!table->item(0, 0)->icon().isNull());
    picture(QStringLiteral("downloaded"));
    clickMediaBar(QStringLiteral("Music Albums"));
    QCOMPARE(column(child<QTableView>(window.get(), "AlbumTable")->model()),
        (QStringList { "Blue", "Late", "Night", "Rags" }));
}

void TestWholeRoad::printsALabelAndAnInsert()
{
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    click(albums, albums->model()->index(0, 1));
    albums->setFocus();
    Tunelark2::Prompts position;
    position.runDialog = [this](QDialog *dialog) {
        // The position question shown as it is, then both labels of the sheet chosen.
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            qWarning("the label position dialog never showed");
        picture(QStringLiteral("label-position"));
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        buttons.value(2)->click();
        activateWindow();
        return dialog->result();
    };
    window->setPrompts(position);
    child<QAction>(window.get(), "actionPrintCdLabel")->trigger();
    child<QAction>(window.get(), "actionPrintCdInsert")->trigger();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxTitles().join(", ")));
    QCOMPARE(pdfs.size(), 2);

    for (const QString &pdf : std::as_const(pdfs)) {
        QCOMPARE(fixture::pdfPageCount(pdf), 1);
        QVERIFY(!fixture::pdfWordBoxes(fixture::pdfWords(pdf), QStringLiteral("Blue")).isEmpty());
        QVERIFY(!fixture::pdfWordBoxes(fixture::pdfWords(pdf), QStringLiteral("River")).isEmpty());
        // The cover and the logo.
        QVERIFY(fixture::pdfImageCount(pdf) >= 2);
        const QString png = pdf.chopped(4);
        QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"), { "-r", "100", "-png", "-singlefile", pdf, png }), 0);
        QVERIFY(QFileInfo::exists(png + QLatin1String(".png")));
    }
}

void TestWholeRoad::quitsAfterAsking()
{
    // Ctrl+Q, as the File menu says; Cancel keeps the window.
    answers << QMessageBox::Cancel;
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(boxTitles(), QStringList { "Quit Tunelark?" });
    QVERIFY(window->isVisible());

    answers << QMessageBox::Ok;
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(boxTitles(), (QStringList { "Quit Tunelark?", "Quit Tunelark?" }));
    QVERIFY(!window->isVisible());
    // Nothing is left on the screen, so the program's event loop would end here.
    QStringList visible;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            visible << widget->windowTitle();
    }
    QCOMPARE(visible, QStringList());
    picture(QStringLiteral("quit"));
}

// The X display and the account come first: the application connects to the one and reads the
// settings of the other from its first moment.
int main(int argc, char **argv)
{
    fixture::XServer display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.errorString()));
        return 1;
    }
    Account account;
    if (!account.home.isValid())
        return 1;
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("HOME", QFile::encodeName(account.home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(account.path(QStringLiteral(".config"))));
    for (const char *name : { "XDG_MUSIC_DIR", "XDG_DATA_HOME", "TUNELARK_MEDIA_LIBRARY" })
        qunsetenv(name);
    theDisplay = &display;
    theAccount = &account;

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
    TestWholeRoad road;
    return QTest::qExec(&road, argc, argv);
}

#include "tst_wholeroad.moc"
