/*
 * Drives the main window's CD label and case-insert printing through its actions, then checks the
 * PDF pages that come out. build makes the window with the person's prompts and a printDialog
 * prompt that records every call. Unless that call's index is listed as cancelled, the prompt
 * points the printer at a numbered PDF in a temporary folder. Each test focuses a view, selects
 * albums or playlists, triggers an action, and reads the PDFs back for word text, word boxes, page
 * counts and image counts. init must run before build, because build uses the pdfs folder and the
 * person that init renews.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "app/tunelark2.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/pdfpages.h"
#include "tests/support/songlist.h"
#include "ui/labelprintdialog.h"

using dialogtesting::child;

namespace {

// A cover picture as the store ships it: a JPEG.
QByteArray coverJpeg(const QColor &colour)
{
    // Draws a 240-pixel square of the given colour with a white circle in its middle, so the
    // pictures differ only by colour. The JPEG bytes become named files inside the album packages
    // made in init.
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(60, 60, 120, 120));
    // The painter is ended before save, so the circle is in the image that gets encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// One call of the print-dialog prompt: the widget it was given as parent, the dialog title, and
// the PDF path chosen for it. A cancelled call keeps its path, but no file is ever written there.
struct PrintDialogCall
{
    QWidget *parent;
    QString title;
    QString pdf;
};

// The words of a page, joined by blanks in reading order.
QString pageText(const QString &pdf)
{
    // Joining with blanks lets tests look for titles of several words, such as "Alpha Songs", with
    // a single contains().
    QStringList words;
    for (const fixture::PdfWord &word : fixture::pdfWords(pdf))
        words << word.text;
    return words.join(' ');
}

// The label sheet's two labels lie above and below the middle of a letter page (11 inches).
const qreal middleOfSheet = 5.5 * 72;

} // namespace

// Each private slot is one test case, and each _data slot feeds rows to the test of the same name.
// The fields hold per-test state that init rebuilds and cleanup tears down.
class TestTunelark2Printing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void insertsForThreeAlbums();
    void coverFoundByCatalogDigits_data();
    void coverFoundByCatalogDigits();
    void labelPosition_data();
    void labelPosition();
    void labelPositionCancelled();
    void focusElsewherePrintsNothing_data();
    void focusElsewherePrintsNothing();
    void noAlbumSelected();
    void unreadableAlbumSkipped();
    void cancelledPrintDialogSkipsOnlyThatAlbum();
    void albumKeyNamingNoFolder_data();
    void albumKeyNamingNoFolder();
    void playlists_data();
    void playlists();
    void lookAtIt();

private:
    Tunelark2 &build();
    void focus(const char *view);
    void selectAlbums(const QStringList &keys);
    void print(const char *action);

    // A scratch home, made fresh in init and dropped last in cleanup, after the data folder that
    // lies inside it.
    std::unique_ptr<windowtesting::ScratchHome> home;
    std::unique_ptr<windowtesting::DataFolder> data;
    // Records the message boxes and dialogs the window runs. Its inDialog hook lets a test press a
    // button of a dialog while that dialog is open.
    windowtesting::Person person;
    std::unique_ptr<Tunelark2> window;
    // Every call of the print-dialog prompt in order, cancelled or not. A call's index is also the
    // number in its PDF's name.
    QList<PrintDialogCall> printDialogs;
    // Print dialogs, counted from 0, that the person cancels.
    QList<int> cancelledPrintDialogs;
    // Renewed in init, so that page-0.pdf written by one test is never read by the next.
    std::unique_ptr<QTemporaryDir> pdfs;
};

void TestTunelark2Printing::initTestCase()
{
    // The whole run needs pdftotext on the path; a failure in initTestCase skips every test case.
    QVERIFY(!QStandardPaths::findExecutable("pdftotext").isEmpty());
}

void TestTunelark2Printing::init()
{
    home = std::make_unique<windowtesting::ScratchHome>();
    QVERIFY(home->isValid());
    pdfs = std::make_unique<QTemporaryDir>();
    QVERIFY(pdfs->isValid());
    // The welcome-screen setting is set to 0 before build makes any window.
    QSettings().setValue("generaloptions/showwelcomescreen", 0);
    data = std::make_unique<windowtesting::DataFolder>(home->filePath("Data"));
    // Alpha has catalogue DG-2041 and two pictures, and Beta has catalogue 12 and none. Gamma,
    // made by the duotrack writer, carries a plain cover.jpg. These three feed
    // coverFoundByCatalogDigits. Every addPackage must return a non-empty result.
    QVERIFY(!data->addPackage("Alpha.lbin", fixture::keyharborAlbum("DG-2041", "Alpha Songs", "Jazz",
                                                                    {"Moon River", "Misty"}, "data",
                                                                    {{"cover2041.jpg", coverJpeg(Qt::darkBlue)},
                                                                     {"back2041.jpg", coverJpeg(Qt::darkRed)}}))
                 .isEmpty());
    QVERIFY(!data->addPackage("Beta.lbin", fixture::keyharborAlbum("12", "Beta Songs", "Pop", {"Sunrise"})).isEmpty());
    QVERIFY(!data->addPackage("Gamma.lbin", fixture::duotrackAlbum("Gamma Live", "The Trio", "Blues", "LIVE",
                                                                   {"Opening", "Encore"}, "data",
                                                                   {{"cover.jpg", coverJpeg(Qt::darkGreen)}}))
                 .isEmpty());
    // Not an album package at all: its album has no songs.
    QVERIFY(!data->addPackage("Broken.lbin", "no package").isEmpty());
    // Reset so that dialogsRun, boxes and the inDialog hook of the previous test do not carry
    // over.
    person = windowtesting::Person();
    printDialogs.clear();
    // Cleared, so a test that lists no cancelled dialogs cancels none.
    cancelledPrintDialogs.clear();
}

void TestTunelark2Printing::cleanup()
{
    // The window goes first, then the deleteLater objects it left are flushed, so nothing of it
    // remains when the folders are removed.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    data.reset();
    home.reset();
}

Tunelark2 &TestTunelark2Printing::build()
{
    // Prompts are set in two calls: first the person's, then a Prompts holding only printDialog.
    // The tests read both the person's records and printDialogs afterwards, so they expect both
    // sets to be in force.
    window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    Tunelark2::Prompts printing;
    // The index is taken before appending, so the first call gets page-0.pdf, the second
    // page-1.pdf, and so on. A cancelled call is recorded, then returns false before the printer
    // is given an output file. Nothing is written at its path, which
    // cancelledPrintDialogSkipsOnlyThatAlbum checks.
    printing.printDialog = [this](QPrinter &printer, QWidget *parent, const QString &title) {
        const int call = printDialogs.size();
        const QString pdf = pdfs->filePath(QStringLiteral("page-%1.pdf").arg(call));
        printDialogs << PrintDialogCall{parent, title, pdf};
        if (cancelledPrintDialogs.contains(call))
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    window->setPrompts(printing);
    window->show();
    // A widget in an inactive window does not report focus, so focus() would fail. If activation
    // never comes, qFatal stops the whole test binary.
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        qFatal("the window did not become active");
    return *window;
}

void TestTunelark2Printing::focus(const char *view)
{
    // The print actions act on whichever view holds keyboard focus, as focusElsewherePrintsNothing
    // relies on.
    QWidget *widget = child<QWidget>(window.get(), view);
    widget->setFocus();
    QVERIFY(widget->hasFocus());
}

void TestTunelark2Printing::selectAlbums(const QStringList &keys)
{
    QTableView *albums = child<QTableView>(window.get(), "AlbumTable");
    // The selection is cleared first, and then each row whose first column equals a key is
    // selected as a whole row. A key with no row is skipped. An empty key matches only a row whose
    // key is empty, as in albumKeyNamingNoFolder.
    albums->clearSelection();
    for (int row = 0; row < albums->model()->rowCount(); ++row) {
        const QModelIndex index = albums->model()->index(row, 0);
        if (keys.contains(index.data().toString()))
            albums->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TestTunelark2Printing::print(const char *action)
{
    // The tests check results right after this returns, so they rely on the action's work being
    // done within trigger.
    child<QAction>(window.get(), action)->trigger();
}

void TestTunelark2Printing::insertsForThreeAlbums()
{
    Tunelark2 &w = build();
    focus("AlbumTable");
    selectAlbums({"Alpha", "Beta", "Gamma"});
    print("actionPrintCdInsert");

    // Each album its own dialog and its own page, titled by its album; the insert asks no position.
    QVERIFY(person.dialogsRun.isEmpty());
    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(printDialogs.size(), 3);
    const QStringList albums{"Alpha Songs", "Beta Songs", "Gamma Live"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(printDialogs[i].parent, &w);
        QCOMPARE(printDialogs[i].title, QStringLiteral("Print CD Case Insert"));
        QCOMPARE(fixture::pdfPageCount(printDialogs[i].pdf), 1);
        QVERIFY2(pageText(printDialogs[i].pdf).contains(albums[i]), qPrintable(pageText(printDialogs[i].pdf)));
        // Each page is also checked for the absence of the other two titles, so one page carrying
        // every album would fail.
        for (int other = 0; other < 3; ++other) {
            if (other != i)
                QVERIFY(!pageText(printDialogs[i].pdf).contains(albums[other]));
        }
    }
    // The pictures stay in the albums' folders; the song list shows the last album printed.
    QCOMPARE(fixture::filesBelow(data->songLibrary()),
             (QStringList{"Alpha", "Alpha/back2041.jpg", "Alpha/cover2041.jpg", "Beta", "Gamma", "Gamma/cover.jpg"}));
    QCOMPARE(fixture::titles(windowtesting::Probe(w).albumSongModel()), (QStringList{"Opening", "Encore"}));
}

void TestTunelark2Printing::coverFoundByCatalogDigits_data()
{
    // Each row gives an album key and the number of images expected in its single PDF.
    QTest::addColumn<QString>("album");
    QTest::addColumn<int>("pictures");

    // The logo and its transparency mask are on every insert; the cover joins them when the
    // album's folder has the picture.
    QTest::newRow("DG-2041 finds cover2041.jpg") << "Alpha" << 3;
    QTest::newRow("12 has no cover12.jpg") << "Beta" << 2;
    QTest::newRow("no digits: cover.jpg") << "Gamma" << 3;
}

void TestTunelark2Printing::coverFoundByCatalogDigits()
{
    QFETCH(QString, album);
    QFETCH(int, pictures);
    build();
    focus("AlbumTable");
    selectAlbums({album});
    print("actionPrintCdInsert");

    QCOMPARE(printDialogs.size(), 1);
    QCOMPARE(fixture::pdfImageCount(printDialogs.first().pdf), pictures);
}

void TestTunelark2Printing::labelPosition_data()
{
    // button is the index, in findChildren order, of the push button clicked in the position
    // dialog: 0 gives the upper label, 1 the lower, 2 both.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("lower");

    QTest::newRow("upper label") << 0 << true << false;
    QTest::newRow("lower label") << 1 << false << true;
    QTest::newRow("both labels") << 2 << true << true;
}

void TestTunelark2Printing::labelPosition()
{
    QFETCH(int, button);
    QFETCH(bool, upper);
    QFETCH(bool, lower);
    Tunelark2 &w = build();
    focus("AlbumTable");
    selectAlbums({"Alpha", "Beta"});
    bool positionDialog = false;
    QWidget *parent = nullptr;
    int printedBefore = -1;
    // The hook records whether the dialog is a LabelPrintDialog, its parent, and how many print
    // dialogs ran before it, then clicks the chosen button. printedBefore starts at -1, so the
    // check against 0 also fails if the hook never ran.
    person.inDialog = [&](QDialog *dialog) {
        positionDialog = qobject_cast<LabelPrintDialog *>(dialog);
        parent = dialog->parentWidget();
        printedBefore = printDialogs.size();
        dialog->findChildren<QPushButton *>().at(button)->click();
    };
    print("actionPrintCdLabel");

    // One question for all albums, asked before anything is printed.
    QCOMPARE(person.dialogsRun.size(), 1);
    QVERIFY(positionDialog);
    QCOMPARE(parent, &w);
    QCOMPARE(printedBefore, 0);
    QCOMPARE(printDialogs.size(), 2);
    const QStringList firstWords{"Alpha", "Beta"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(printDialogs[i].title, QStringLiteral("Print CD Label"));
        // Only the boxes of the album's key word are taken: Alpha on the first page, Beta on the
        // second. A label printed in both positions gives boxes on both sides of the middle.
        const QList<QRectF> titles = fixture::pdfWordBoxes(fixture::pdfWords(printDialogs[i].pdf), firstWords[i]);
        bool onUpper = false;
        bool onLower = false;
        // A box whose top is above 396 points (5.5 inches at 72 points each) counts for the upper
        // label; any other counts for the lower one.
        for (const QRectF &box : titles)
            (box.top() < middleOfSheet ? onUpper : onLower) = true;
        QCOMPARE(onUpper, upper);
        QCOMPARE(onLower, lower);
    }
}

// No inDialog hook is set, and the test expects the label action then to print nothing and to
// create no Alpha folder in the song library.
void TestTunelark2Printing::labelPositionCancelled()
{
    build();
    focus("AlbumTable");
    selectAlbums({"Alpha"});
    print("actionPrintCdLabel");

    QCOMPARE(person.dialogsRun.size(), 1);
    QVERIFY(printDialogs.isEmpty());
    // Insert printing leaves Alpha's pictures in this folder, as insertsForThreeAlbums checks, so
    // its absence shows that nothing was prepared.
    QVERIFY(!QFileInfo::exists(data->songLibrary() + "/Alpha"));
}

void TestTunelark2Printing::focusElsewherePrintsNothing_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("album's songs") << "SongTable";
    QTest::newRow("General MIDI or playlist songs") << "playlistView";
    QTest::newRow("downloads") << "downloadTableWidget";
}

void TestTunelark2Printing::focusElsewherePrintsNothing()
{
    // Alpha is selected in the album table, but focus is moved to another view before both actions
    // run.
    QFETCH(QString, view);
    build();
    selectAlbums({"Alpha"});
    focus(view.toLatin1().constData());
    print("actionPrintCdLabel");
    print("actionPrintCdInsert");

    QVERIFY(person.dialogsRun.isEmpty());
    QVERIFY(printDialogs.isEmpty());
    QVERIFY(person.boxes.isEmpty());
}

// With nothing selected, the label action still asks for the position, so dialogsRun reaches 1.
// The insert action asks nothing and leaves it at 1, and neither action prints.
void TestTunelark2Printing::noAlbumSelected()
{
    build();
    focus("AlbumTable");
    print("actionPrintCdLabel");
    QCOMPARE(person.dialogsRun.size(), 1);
    print("actionPrintCdInsert");
    QCOMPARE(person.dialogsRun.size(), 1);
    QVERIFY(printDialogs.isEmpty());
}

// An album whose package cannot be read has no first song, which used to be read all the same.
void TestTunelark2Printing::unreadableAlbumSkipped()
{
    // Broken holds plain text, so only Beta prints and only Beta's folder appears in the song
    // library.
    build();
    focus("AlbumTable");
    selectAlbums({"Beta", "Broken"});
    print("actionPrintCdInsert");

    QCOMPARE(printDialogs.size(), 1);
    QVERIFY(pageText(printDialogs.first().pdf).contains("Beta Songs"));
    QCOMPARE(fixture::filesBelow(data->songLibrary()), QStringList{"Beta"});
}

void TestTunelark2Printing::cancelledPrintDialogSkipsOnlyThatAlbum()
{
    build();
    focus("AlbumTable");
    selectAlbums({"Alpha", "Beta", "Gamma"});
    // Only the second dialog, index 1 (Beta), is cancelled. The third still runs and prints Gamma.
    cancelledPrintDialogs << 1;
    print("actionPrintCdInsert");

    QCOMPARE(printDialogs.size(), 3);
    QVERIFY(QFileInfo::exists(printDialogs[0].pdf));
    QVERIFY(!QFileInfo::exists(printDialogs[1].pdf));
    QVERIFY(pageText(printDialogs[2].pdf).contains("Gamma Live"));
}

// The key is the file name without ".lbin": ".lbin" gives the empty key, and "...lbin" gives "..".
void TestTunelark2Printing::albumKeyNamingNoFolder_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("key");
    QTest::newRow("empty key: the song library itself") << ".lbin" << "";
    QTest::newRow("the folder above the song library") << "...lbin" << "..";
}

// Such an album used to have its pictures written into the song library or the data folder.
void TestTunelark2Printing::albumKeyNamingNoFolder()
{
    QFETCH(QString, fileName);
    QFETCH(QString, key);
    // The package's catalogue 2041 matches the cover2041.jpg it carries, so a cover would normally
    // be found.
    QVERIFY(!data->addPackage(fileName, fixture::keyharborAlbum("2041", "Odd Songs", "Jazz", {"Moon River"}, "data",
                                                                {{"cover2041.jpg", coverJpeg(Qt::darkBlue)}}))
                 .isEmpty());
    const QStringList before = fixture::filesBelow(data->path());
    build();
    focus("AlbumTable");
    selectAlbums({key});
    print("actionPrintCdInsert");

    // One Warning box, the page still printed, and 2 images: the logo and its mask, without the
    // cover.
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().title, QStringLiteral("Warning"));
    QCOMPARE(printDialogs.size(), 1);
    QVERIFY(pageText(printDialogs.first().pdf).contains("Odd Songs"));
    QCOMPARE(fixture::pdfImageCount(printDialogs.first().pdf), 2);
    QStringList after = fixture::filesBelow(data->path());
    // These two folders are dropped from the after list, so only other new entries under the data
    // folder would break the comparison.
    after.removeAll("WavLibrary");
    after.removeAll("Download");
    QCOMPARE(after, before);
}

void TestTunelark2Printing::playlists_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialogTitle");
    QTest::newRow("label") << "actionPrintCdLabel" << "Print CD Label";
    QTest::newRow("insert") << "actionPrintCdInsert" << "Print CD Case Insert";
}

void TestTunelark2Printing::playlists()
{
    QFETCH(QString, action);
    QFETCH(QString, dialogTitle);
    Tunelark2 &w = build();
    windowtesting::Probe probe(w);
    probe.addPlaylist("Road Trip");
    probe.addPlaylist("Empty");
    // Selecting album row 0 (Alpha) fills the album song model. Its two songs, Moon River and
    // Misty, are then dropped on Road Trip, which gives the 2 rows checked below.
    probe.albumSelected(probe.albumModel().index(0, 0));
    auto *bar = child<TLTreeWidget>(&w, "MediaBar");
    // Emitting the tree's own drop signal adds each song the way a drag onto the playlist would.
    for (const QVariant &song : probe.songInfos(&probe.albumSongModel()))
        emit bar->songDroppedOnPlaylist("Road Trip", song);
    QCOMPARE(probe.playlists().value("Road Trip")->rowCount(), 2);

    // The playlists and the LIBRARY item, which prints nothing.
    bar->findItems("LIBRARY", Qt::MatchExactly).value(0)->setSelected(true);
    // An empty MatchContains search with MatchRecursive matches every item, so this walks the
    // whole tree and selects each child of PLAYLISTS.
    for (QTreeWidgetItem *item : bar->findItems("", Qt::MatchContains | Qt::MatchRecursive)) {
        if (item->parent() && item->parent()->text(0) == "PLAYLISTS")
            item->setSelected(true);
    }
    focus("MediaBar");
    // Button 2 asks for both labels, as in labelPosition_data; it matters only for the label
    // action, which asks for a position.
    person.inDialog = [](QDialog *dialog) { dialog->findChildren<QPushButton *>().at(2)->click(); };
    child<QAction>(&w, action.toLatin1().constData())->trigger();

    QCOMPARE(printDialogs.size(), 2);
    QCOMPARE(printDialogs[0].title, dialogTitle);
    // The tree lists them sorted; each page keeps its playlist's name as its title.
    const QString empty = pageText(printDialogs[0].pdf);
    const QString roadTrip = pageText(printDialogs[1].pdf);
    QVERIFY2(empty.contains("Empty"), qPrintable(empty));
    QVERIFY2(roadTrip.contains("Road Trip"), qPrintable(roadTrip));
    QVERIFY(roadTrip.contains("Moon River") && roadTrip.contains("Misty"));
    QVERIFY(!roadTrip.contains("Alpha Songs"));
    QVERIFY(!empty.contains("Moon River"));
}

void TestTunelark2Printing::lookAtIt()
{
    // Prints one insert and one label for Alpha, so a person can look at the pages. Without the
    // environment folder, only the count of two dialogs is checked.
    build();
    focus("AlbumTable");
    selectAlbums({"Alpha"});
    print("actionPrintCdInsert");
    person.inDialog = [](QDialog *dialog) { dialog->findChildren<QPushButton *>().at(2)->click(); };
    print("actionPrintCdLabel");
    QCOMPARE(printDialogs.size(), 2);

    // When TUNELARK_GRAB_DIR names a folder, the two pages go there as pictures for a person.
    const QString folder = qEnvironmentVariable("TUNELARK_GRAB_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(QDir().mkpath(folder));
    const QStringList names{"tunelark2-print-insert", "tunelark2-print-label"};
    for (int i = 0; i < 2; ++i) {
        QProcess pdftoppm;
        // Renders each PDF at 60 dpi into one PNG. -singlefile keeps a page number out of the
        // name, and the .png extension is added to the given base.
        pdftoppm.start(QStandardPaths::findExecutable("pdftoppm"),
                       {"-png", "-r", "60", "-singlefile", printDialogs[i].pdf, QDir(folder).filePath(names[i])});
        // Each page gets up to a minute, so a hung pdftoppm fails the test instead of blocking it.
        QVERIFY(pdftoppm.waitForFinished(60000));
        QCOMPARE(pdftoppm.exitCode(), 0);
    }
}

QTEST_MAIN(TestTunelark2Printing)
#include "tst_tunelark2printing.moc"
