/*
 * Drives the Tunelark2 main window's playlist features the way a user would, through the MediaBar
 * tree, the stacked pages, the table views and the window's actions and buttons. Each test calls
 * build() to show and activate the window, then clicks, double-clicks, types or triggers actions,
 * and checks the visible widgets against the models that probe exposes. Answers are queued on
 * person before any step that asks a question, and the recorded text questions and message boxes
 * are compared afterwards. init fills the data folder before every test or data row, and cleanup
 * ends it. Each data-driven slot reads its columns with QFETCH in the order its _data twin
 * declares them.
 */
#include <QAction>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/tunelark2.h"
#include "tests/app/windowtesting.h"
#include "tests/support/songlist.h"
#include "ui/tltreewidget.h"

using dialogtesting::child;
using windowtesting::Box;
using windowtesting::DataFolder;
using windowtesting::Probe;

namespace {

// Collects the column-0 text of each direct child in display order, so one comparison checks both
// the names and their sort order; grandchildren are not visited.
QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// Returns the column-0 text of each fully selected row, sorted so the result does not depend on
// selection order; a view without a selection model gives an empty list.
QStringList selectedTitles(const QAbstractItemView *view)
{
    QStringList titles;
    if (!view->selectionModel())
        return titles;
    for (const QModelIndex &index : view->selectionModel()->selectedRows(0))
        titles << index.data().toString();
    titles.sort();
    return titles;
}

} // namespace

// Uses the window, probe, person and data members of the WindowTest base, which init and cleanup
// bracket with startTest and endTest.
class TestTunelark2Playlists : public windowtesting::WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addPlaylistAsks();
    void addPlaylistIgnores_data();
    void addPlaylistIgnores();
    void playlistsListedAlphabetically();
    void navigation_data();
    void navigation();
    void renameInPlace_data();
    void renameInPlace();
    void windowGoesWhileANameIsEdited();
    void removePlaylist_data();
    void removePlaylist();
    void dropsAppendInOrder();
    void selectAll_data();
    void selectAll();
    void selectNone();
    void deleteInPlaylistRemovesRowsOnly();
    void deleteInSongTableDoesNothing();
    void generalMidiDeletion_data();
    void generalMidiDeletion();
    void deletionFollowsTheShownList_data();
    void deletionFollowsTheShownList();

private:
    // The window shown and active, as a person meets it.
    Tunelark2 &build();
    // Looked up by object name on every call, never cached, so it always reaches the window
    // currently held in window.
    TLTreeWidget *bar() { return child<TLTreeWidget>(window.get(), "MediaBar"); }
    // Index 1 is the PLAYLISTS root; libraryItem treats index 0 as LIBRARY.
    QTreeWidgetItem *playlistsItem() { return bar()->topLevelItem(1); }
    QTreeWidgetItem *libraryItem(const QString &text);
    QTreeWidgetItem *playlistItem(const QString &name);
    QTableView *view(const char *name) { return child<QTableView>(window.get(), name); }
    QStackedWidget *pages() { return child<QStackedWidget>(window.get(), "stackedWidget"); }
    // The window shown and active, the widget holding the keyboard focus.
    void focus(QWidget *widget);
    // Sends a real mouse click to the viewport at the item's centre, so the window reacts through
    // its own event handling rather than through a direct setCurrentItem.
    void click(QTreeWidgetItem *item);
    // A playlist holding the General MIDI songs of those rows, in that order.
    void addPlaylistOf(const QString &name, const QList<int> &generalMidiRows);
};

// Runs before each test function and before each data row, so every row starts from a freshly
// filled data folder.
void TestTunelark2Playlists::init()
{
    startTest();
    QVERIFY(data->fill());
}

void TestTunelark2Playlists::cleanup()
{
    endTest();
}

// Activation matters because setFocus and key clicks only take effect in the active window; qFatal
// stops the whole run, since every later step would fail for the same reason.
Tunelark2 &TestTunelark2Playlists::build()
{
    buildWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        qFatal("the window never became active");
    return *window;
}

// The two root labels map to fixed positions; any other text is matched exactly anywhere in the
// tree, and the first hit is returned, or null when nothing matches, because QList::value gives a
// default for a missing index.
QTreeWidgetItem *TestTunelark2Playlists::libraryItem(const QString &text)
{
    if (text == QLatin1String("LIBRARY"))
        return bar()->topLevelItem(0);
    if (text == QLatin1String("PLAYLISTS"))
        return bar()->topLevelItem(1);
    const QList<QTreeWidgetItem *> found = bar()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

// Searches only the direct children of PLAYLISTS, so a library entry with the same text is never
// returned; null when no playlist has that name.
QTreeWidgetItem *TestTunelark2Playlists::playlistItem(const QString &name)
{
    QTreeWidgetItem *root = playlistsItem();
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->text(0) == name)
            return root->child(i);
    }
    return nullptr;
}

// A failing QVERIFY inside a helper returns from the helper only; the failure is still recorded
// against the running test.
void TestTunelark2Playlists::focus(QWidget *widget)
{
    widget->setFocus();
    QVERIFY(widget->hasFocus());
}

// The null check keeps visualItemRect from being called with a missing item.
void TestTunelark2Playlists::click(QTreeWidgetItem *item)
{
    QVERIFY(item);
    QTest::mouseClick(bar()->viewport(), Qt::LeftButton, {}, bar()->visualItemRect(item).center());
}

// Creates the playlist empty, then emits the media bar's drop signal once per row with that row's
// SongInfoRole value; rows may repeat, so {0, 1, 0} gives three entries in that order.
void TestTunelark2Playlists::addPlaylistOf(const QString &name, const QList<int> &generalMidiRows)
{
    probe->addPlaylist(name);
    for (int row : generalMidiRows) {
        emit bar()->songDroppedOnPlaylist(name, probe->generalMidiModel().index(row, 0).data(TLSongModel::SongInfoRole));
    }
}

// Checks the dialog's parent, title and label (padded to 80 characters with leftJustified), then
// that the new item is editable, neither selected nor current, and that the page stays at index 0.
void TestTunelark2Playlists::addPlaylistAsks()
{
    Tunelark2 &w = build();
    // The answer is queued before the trigger, since the question is asked while trigger() runs.
    person.texts << "Road Trip";
    child<QAction>(&w, "actionAdd_Playlist")->trigger();
    QCOMPARE(person.textQuestions.size(), 1);
    QCOMPARE(person.textQuestions.first().parent, &w);
    QCOMPARE(person.textQuestions.first().title, QStringLiteral("Add Playlist"));
    QCOMPARE(person.textQuestions.first().label, QStringLiteral("Enter a new Playlist name:").leftJustified(80));

    QCOMPARE(childTexts(playlistsItem()), QStringList{"Road Trip"});
    QTreeWidgetItem *item = playlistItem("Road Trip");
    QVERIFY(item->flags() & Qt::ItemIsEditable);
    QVERIFY(fixture::iconShows(item->icon(0), ":/images/32x32/note_edit.png"));
    QVERIFY(!item->isSelected());
    QVERIFY(bar()->currentItem() != item);
    QVERIFY(playlistsItem()->isExpanded() && bar()->topLevelItem(0)->isExpanded());
    QCOMPARE(pages()->currentIndex(), 0);
    // The new model starts empty and accepts both copy and move drops.
    QCOMPARE(probe->playlists().keys(), QStringList{"Road Trip"});
    QCOMPARE(probe->playlists().value("Road Trip")->rowCount(), 0);
    QCOMPARE(probe->playlists().value("Road Trip")->supportedDropActions(), Qt::CopyAction | Qt::MoveAction);

    // The button under the media bar asks the same.
    person.texts << "Sunday";
    child<QPushButton>(&w, "addPlaylistPushButton")->click();
    QCOMPARE(person.textQuestions.size(), 2);
    QCOMPARE(childTexts(playlistsItem()), (QStringList{"Road Trip", "Sunday"}));
}

// A row with no queued text stands for a cancelled question; the other row answers with an empty
// name.
void TestTunelark2Playlists::addPlaylistIgnores_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::newRow("cancelled") << QStringList();
    QTest::newRow("empty name") << QStringList{""};
}

// In both rows the question is still asked exactly once, yet no tree item and no model is added.
void TestTunelark2Playlists::addPlaylistIgnores()
{
    QFETCH(QStringList, typed);
    Tunelark2 &w = build();
    person.texts = typed;
    child<QAction>(&w, "actionAdd_Playlist")->trigger();
    QCOMPARE(person.textQuestions.size(), 1);
    QCOMPARE(playlistsItem()->childCount(), 0);
    QVERIFY(probe->playlists().isEmpty());
}

void TestTunelark2Playlists::playlistsListedAlphabetically()
{
    Tunelark2 &w = build();
    // Ordering is by code point, so "Zulu" ('Z' is 0x5A) comes before "alpha" ('a' is 0x61); the
    // model keys follow the same order as the tree, and "Alpha" and "alpha" get separate models.
    person.texts = QStringList{"Zulu", "Mid", "Alpha", "alpha", "Mid"};
    for (int i = 0; i < 5; ++i)
        child<QAction>(&w, "actionAdd_Playlist")->trigger();
    // Capitals first, and a second "Mid" is the first one.
    QCOMPARE(childTexts(playlistsItem()), (QStringList{"Alpha", "Mid", "Zulu", "alpha"}));
    QCOMPARE(probe->playlists().keys(), (QStringList{"Alpha", "Mid", "Zulu", "alpha"}));
    QVERIFY(probe->playlists().value("Alpha") != probe->playlists().value("alpha"));
}

// page is the object name of the page expected after the click; shown names the list expected in
// playlistView.
void TestTunelark2Playlists::navigation_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Music Albums") << "Music Albums" << "libraryMusicPage" << "General MIDI";
    QTest::newRow("Downloads") << "Downloads" << "libraryDownloadsPage" << "General MIDI";
    QTest::newRow("LIBRARY changes nothing") << "LIBRARY" << "playlistsPage" << "General MIDI";
    QTest::newRow("PLAYLISTS changes nothing") << "PLAYLISTS" << "playlistsPage" << "General MIDI";
    QTest::newRow("a playlist") << "Road Trip" << "playlistsPage" << "Road Trip";
    QTest::newRow("General MIDI") << "General MIDI" << "playlistsPage" << "General MIDI";
}

// Every row starts from the playlists page showing General MIDI, so the two root rows check that
// clicking LIBRARY or PLAYLISTS leaves that state unchanged.
void TestTunelark2Playlists::navigation()
{
    QFETCH(QString, item);
    QFETCH(QString, page);
    QFETCH(QString, shown);
    build();
    probe->addPlaylist("Road Trip");
    // The music page is shown at start, and playlistView has no model until a list is opened.
    QCOMPARE(pages()->currentWidget()->objectName(), QStringLiteral("libraryMusicPage"));
    QVERIFY(!view("playlistView")->model());
    click(libraryItem("Downloads"));
    click(libraryItem("General MIDI"));
    QCOMPARE(view("playlistView")->model(), &probe->generalMidiModel());

    click(libraryItem(item));
    QCOMPARE(pages()->currentWidget()->objectName(), page);
    // General MIDI is held by probe directly while every other name is looked up among the
    // playlists; the static_cast gives both branches of ?: one type.
    QAbstractItemModel *expected = shown == QLatin1String("General MIDI")
        ? static_cast<QAbstractItemModel *>(&probe->generalMidiModel())
        : probe->playlists().value(shown);
    QCOMPARE(view("playlistView")->model(), expected);
}

// names is the expected sorted list after the edit, and holder is the key expected to map to
// Alpha's original model; an empty text is kept and sorts first.
void TestTunelark2Playlists::renameInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("holder");
    QTest::newRow("a name that sorts last") << "Zulu" << false << QStringList{"Mid", "Zulu"} << "Zulu";
    QTest::newRow("left with Escape") << "Zulu" << true << QStringList{"Alpha", "Mid"} << "Alpha";
    QTest::newRow("the same text") << "Alpha" << false << QStringList{"Alpha", "Mid"} << "Alpha";
    QTest::newRow("an empty text") << "" << false << QStringList{"", "Mid"} << "";
    // Two playlists under one name could be told apart by nothing: the edit is undone.
    QTest::newRow("another playlist's name") << "Mid" << false << QStringList{"Alpha", "Mid"} << "Alpha";
}

void TestTunelark2Playlists::renameInPlace()
{
    QFETCH(QString, typed);
    QFETCH(bool, escape);
    QFETCH(QStringList, names);
    QFETCH(QString, holder);
    build();
    // Alpha holds General MIDI rows 0 and 1 and Mid holds row 1, so a rename that swapped or
    // merged the two models would show up in the checks below.
    addPlaylistOf("Alpha", {0, 1});
    addPlaylistOf("Mid", {1});
    TLSongModel *songs = probe->playlists().value("Alpha");
    TLSongModel *other = probe->playlists().value("Mid");
    click(playlistItem("Alpha"));
    QCOMPARE(view("playlistView")->model(), songs);

    QTreeWidgetItem *item = playlistItem("Alpha");
    // Double-clicking an editable item opens its line editor as a child of the viewport.
    QTest::mouseDClick(bar()->viewport(), Qt::LeftButton, {}, bar()->visualItemRect(item).center());
    QLineEdit *editor = bar()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(typed);
    QTest::keyClick(editor, escape ? Qt::Key_Escape : Qt::Key_Return);
    // The editor hands its text over once the key is through.
    QCoreApplication::processEvents();
    // After the key the editor is either destroyed or hidden.
    QVERIFY(!bar()->viewport()->findChild<QLineEdit *>() || !bar()->viewport()->findChild<QLineEdit *>()->isVisible());

    QCOMPARE(childTexts(playlistsItem()), names);
    QCOMPARE(probe->playlists().keys(), names);
    // The same model object survives under its new key, for example "Zulu" maps to songs, and the
    // view keeps showing it.
    QCOMPARE(probe->playlists().value(holder), songs);
    QCOMPARE(probe->playlists().value("Mid"), other);
    QCOMPARE(fixture::titles(*songs), (QStringList{"Minuet in G", "My"}));
    QCOMPARE(view("playlistView")->model(), songs);
}

// A window closed with a playlist's name still in its editor used to crash on its way out.
void TestTunelark2Playlists::windowGoesWhileANameIsEdited()
{
    build();
    probe->addPlaylist("Alpha");
    QTreeWidgetItem *item = playlistItem("Alpha");
    click(item);
    QTest::mouseDClick(bar()->viewport(), Qt::LeftButton, {}, bar()->visualItemRect(item).center());
    QLineEdit *editor = bar()->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    editor->setText("Beta");
    // probe is reset before window while the editor still holds uncommitted text; the test passes
    // when both resets complete.
    probe.reset();
    window.reset();
}

// In each confirmed row the first remaining playlist becomes the shown list and the current item,
// for example removing B from A, B, C leaves A shown and current.
void TestTunelark2Playlists::removePlaylist_data()
{
    QTest::addColumn<QString>("shownFirst");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("byDeleteKey");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("current");
    QTest::newRow("the shown one") << "B" << "B" << false << int(QMessageBox::Ok) << QStringList{"A", "C"} << "A"
                                   << "A";
    QTest::newRow("the first, while another is shown")
        << "C" << "A" << false << int(QMessageBox::Ok) << QStringList{"B", "C"} << "B" << "B";
    QTest::newRow("while the General MIDI list is shown")
        << "General MIDI" << "C" << false << int(QMessageBox::Ok) << QStringList{"A", "B"} << "A" << "A";
    QTest::newRow("through Edit > Delete in the media bar")
        << "B" << "B" << true << int(QMessageBox::Ok) << QStringList{"A", "C"} << "A" << "A";
    QTest::newRow("cancelled") << "B" << "B" << false << int(QMessageBox::Cancel) << QStringList{"A", "B", "C"}
                               << "B" << "B";
}

// The item to remove is made current without a click, so the shown list can differ from the one
// being removed.
void TestTunelark2Playlists::removePlaylist()
{
    QFETCH(QString, shownFirst);
    QFETCH(QString, removed);
    QFETCH(bool, byDeleteKey);
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    QFETCH(QString, shownAfter);
    QFETCH(QString, current);
    Tunelark2 &w = build();
    // Added as C, A, B but listed as A, B, C, each holding General MIDI row 0.
    for (const char *name : {"C", "A", "B"})
        addPlaylistOf(name, {0});
    click(libraryItem(shownFirst));
    // Recorded so the last check can confirm that deleting, confirmed or not, never switches
    // pages.
    const int page = pages()->currentIndex();
    // Chosen without being opened.
    bar()->setCurrentItem(playlistItem(removed));
    // The column holds an int, so it is cast back to the button type that person answers with.
    person.answers = {QMessageBox::StandardButton(answer)};
    if (byDeleteKey) {
        focus(bar());
        child<QAction>(&w, "actionDelete")->trigger();
    } else {
        child<QPushButton>(&w, "deletePlaylistPushButton")->click();
    }

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.parent, &w);
    QCOMPARE(box.title, QStringLiteral("Confirm delete of playlist"));
    QCOMPARE(box.text, QStringLiteral("Are you sure you want to delete %1?").arg(removed));
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);

    QCOMPARE(childTexts(playlistsItem()), left);
    QCOMPARE(probe->playlists().keys(), left);
    // The shown model and the current item are checked only after a confirmed delete; the
    // cancelled row relies on the name list and page checks.
    if (answer == QMessageBox::Ok) {
        QCOMPARE(view("playlistView")->model(), probe->playlists().value(shownAfter));
        QCOMPARE(bar()->currentItem(), playlistItem(current));
    }
    QCOMPARE(pages()->currentIndex(), page);
}

// Mix first gets General MIDI row 0 through the signal; selecting album row 0 then fills
// albumSongModel, whose songs are dragged.
void TestTunelark2Playlists::dropsAppendInOrder()
{
    build();
    probe->addPlaylist("Mix");
    probe->addPlaylist("Other");
    emit bar()->songDroppedOnPlaylist("Mix", probe->generalMidiModel().index(0, 0).data(TLSongModel::SongInfoRole));
    probe->albumSelected(probe->albumModel().index(0, 0));

    // Three songs dragged out of the album, dropped on the playlist's item.
    const QVariantList dragged = probe->songInfos(&probe->albumSongModel());
    // The payload carries the album songs in the order 2, 0, 1, to show that a drop keeps the
    // payload order rather than the album order.
    const auto payload = fixture::songListMime(fixture::songListPayload({dragged[2], dragged[0], dragged[1]}));
    QVERIFY(dialogtesting::dropAt(bar()->viewport(), bar()->visualItemRect(playlistItem("Mix")).center(),
                                  payload.get(), Qt::CopyAction));

    TLSongModel *mix = probe->playlists().value("Mix");
    QCOMPARE(fixture::titles(*mix), (QStringList{"Minuet in G", "Misty", "Moon River", "Night and Day"}));
    QCOMPARE(probe->songInfos(mix).mid(1), (QVariantList{dragged[2], dragged[0], dragged[1]}));
    // The dropped entry sits after the existing one (hence mid(1)), and every cell in the first
    // three columns carries the same flags value.
    for (int row = 0; row < mix->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column)
            QCOMPARE(int(mix->item(row, column)->flags()), 45);
    }
    QCOMPARE(probe->playlists().value("Other")->rowCount(), 0);
    // A name that no playlist has takes nothing.
    emit bar()->songDroppedOnPlaylist("Nobody", dragged[0]);
    QCOMPARE(probe->playlists().keys(), (QStringList{"Mix", "Other"}));
    QCOMPARE(mix->rowCount(), 4);
}

// selectedViews lists the tables expected to be fully selected after Select All; with the media
// bar focused, no table is selected.
void TestTunelark2Playlists::selectAll_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QStringList>("selectedViews");
    QTest::newRow("album table") << "AlbumTable" << QStringList{"AlbumTable"};
    QTest::newRow("song table") << "SongTable" << QStringList{"SongTable"};
    QTest::newRow("playlist view") << "playlistView" << QStringList{"playlistView"};
    QTest::newRow("media bar") << "MediaBar" << QStringList();
}

// Opening General MIDI first gives playlistView a model, and returning to Music Albums shows the
// tables again, so each table below has a model whose rows can be counted.
void TestTunelark2Playlists::selectAll()
{
    QFETCH(QString, focused);
    QFETCH(QStringList, selectedViews);
    Tunelark2 &w = build();
    probe->albumSelected(probe->albumModel().index(0, 0));
    click(libraryItem("General MIDI"));
    click(libraryItem("Music Albums"));
    focus(w.findChild<QWidget *>(focused));
    child<QAction>(&w, "actionSelect_All")->trigger();
    for (const char *name : {"AlbumTable", "SongTable", "playlistView"}) {
        QTableView *table = view(name);
        // The focused table should have every row selected; each other table, none.
        const int rows = selectedViews.contains(name) ? table->model()->rowCount() : 0;
        QCOMPARE(table->selectionModel()->selectedRows().size(), rows);
    }
}

// Only the focused table is cleared; AlbumTable keeps both of its rows selected.
void TestTunelark2Playlists::selectNone()
{
    Tunelark2 &w = build();
    probe->albumSelected(probe->albumModel().index(0, 0));
    view("AlbumTable")->selectAll();
    view("SongTable")->selectAll();
    focus(view("SongTable"));
    child<QAction>(&w, "actionSelect_None")->trigger();
    QVERIFY(view("SongTable")->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(view("AlbumTable")->selectionModel()->selectedRows().size(), 2);
    // The playlist view without a list has nothing to clear.
    focus(view("playlistView"));
    // With no list open there is nothing to clear, and the album selection stays as it was.
    child<QAction>(&w, "actionSelect_None")->trigger();
    QCOMPARE(view("AlbumTable")->selectionModel()->selectedRows().size(), 2);
}

// Mix holds rows 0, 1, 0; deleting its first two rows leaves the third, "Minuet in G", while Copy,
// the General MIDI list and the files on disk stay untouched.
void TestTunelark2Playlists::deleteInPlaylistRemovesRowsOnly()
{
    build();
    addPlaylistOf("Mix", {0, 1, 0});
    addPlaylistOf("Copy", {0, 1});
    click(playlistItem("Mix"));
    view("playlistView")->selectRow(0);
    view("playlistView")->selectionModel()->select(view("playlistView")->model()->index(1, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    focus(view("playlistView"));
    // The shortcut of Edit > Delete.
    QTest::keyClick(view("playlistView"), Qt::Key_Delete);
    // No confirmation is asked for removing playlist entries.
    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(fixture::titles(*probe->playlists().value("Mix")), QStringList{"Minuet in G"});
    QCOMPARE(fixture::titles(*probe->playlists().value("Copy")), (QStringList{"Minuet in G", "My"}));
    QCOMPARE(probe->generalMidiModel().rowCount(), 2);
    QVERIFY(QFileInfo::exists(data->songLibrary() + "/Minuet.mid"));
    QVERIFY(QFileInfo::exists(data->songLibrary() + "/My.Song.mid"));
}

// With the song table focused, Delete asks nothing and leaves the album's songs, the albums and
// the album file in place.
void TestTunelark2Playlists::deleteInSongTableDoesNothing()
{
    Tunelark2 &w = build();
    probe->albumSelected(probe->albumModel().index(0, 0));
    view("SongTable")->selectAll();
    focus(view("SongTable"));
    child<QAction>(&w, "actionDelete")->trigger();
    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(probe->albumSongModel().rowCount(), 3);
    QCOMPARE(probe->albumModel().rowCount(), 2);
    QVERIFY(QFileInfo::exists(data->library() + "/Best.Of.lbin"));
}

// One answer is queued per expected question: No, Yes, Yes keeps only A; YesToAll deletes all
// three after one question; Yes then NoToAll deletes A and keeps B and C selected.
void TestTunelark2Playlists::generalMidiDeletion_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("stillSelected");
    QTest::newRow("No, Yes, Yes") << QList<int>{QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes} << 3
                                  << QStringList{"A"} << QStringList();
    QTest::newRow("Yes to All at the first") << QList<int>{QMessageBox::YesToAll} << 1 << QStringList()
                                             << QStringList();
    QTest::newRow("No to All at the second") << QList<int>{QMessageBox::Yes, QMessageBox::NoToAll} << 2
                                             << QStringList{"B", "C"} << QStringList{"B", "C"};
}

void TestTunelark2Playlists::generalMidiDeletion()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, stillSelected);
    const QStringList songs{"A", "B", "C"};
    // Each file's content is its own name, and an empty returned path fails the test before the
    // window is built.
    for (const QString &song : songs)
        QVERIFY(!data->addMidi(song + ".mid", song.toLatin1()).isEmpty());
    Tunelark2 &w = build();
    click(libraryItem("General MIDI"));
    QTableView *list = view("playlistView");
    // A, B and C come first in the list; the standard songs stay unselected.
    for (int row = 0; row < 3; ++row)
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int answer : answers)
        person.answers << QMessageBox::StandardButton(answer);
    focus(list);
    child<QAction>(&w, "actionDelete")->trigger();

    QCOMPARE(person.boxes.size(), questions);
    for (int i = 0; i < questions; ++i) {
        const Box &box = person.boxes[i];
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.parent, &w);
        QCOMPARE(box.title, QStringLiteral("Confirm delete of midi"));
        // Questions come in row order, so box i names song i.
        QCOMPARE(box.text, QStringLiteral("<nobr>Delete <b>%1</b> ?</nobr>").arg(songs[i]));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll);
    }
    // Surviving added songs come first, followed by the two standard songs.
    QCOMPARE(fixture::titles(probe->generalMidiModel()), kept + QStringList({"Minuet in G", "My"}));
    QCOMPARE(selectedTitles(list), stillSelected);
    // A file exists exactly when its song is among those kept.
    for (const QString &song : songs)
        QCOMPARE(QFileInfo::exists(data->songLibrary() + '/' + song + ".mid"), kept.contains(song));
}

// filesDeleted depends only on the list shown in playlistView, never on what the media bar has
// chosen.
void TestTunelark2Playlists::deletionFollowsTheShownList_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("mediaBarSelection");
    QTest::addColumn<bool>("filesDeleted");
    QTest::newRow("General MIDI list, nothing chosen in the media bar") << "General MIDI" << "" << true;
    // With nothing chosen in the media bar a playlist's songs used to be deleted from the disk.
    QTest::newRow("playlist, nothing chosen in the media bar") << "Mix" << "" << false;
    QTest::newRow("playlist, General MIDI chosen in the media bar") << "Mix" << "General MIDI" << false;
    QTest::newRow("General MIDI list, a playlist chosen in the media bar") << "General MIDI" << "Mix" << true;
}

// The media bar's selection and current item are cleared after opening the list, so that the bar
// no longer matches what the view shows.
void TestTunelark2Playlists::deletionFollowsTheShownList()
{
    QFETCH(QString, shown);
    QFETCH(QString, mediaBarSelection);
    QFETCH(bool, filesDeleted);
    Tunelark2 &w = build();
    addPlaylistOf("Mix", {0, 1});
    click(shown == QLatin1String("Mix") ? playlistItem("Mix") : libraryItem(shown));
    bar()->clearSelection();
    bar()->setCurrentItem(nullptr);
    if (!mediaBarSelection.isEmpty())
        bar()->setCurrentItem(mediaBarSelection == QLatin1String("Mix") ? playlistItem("Mix")
                                                                         : libraryItem(mediaBarSelection));
    // Setting a current item here also selects it, which the count check confirms.
    QCOMPARE(bar()->selectedItems().size(), mediaBarSelection.isEmpty() ? 0 : 1);
    QTableView *list = view("playlistView");
    list->selectAll();
    // YesToAll lets a single question cover both songs when files are deleted.
    person.answers = {QMessageBox::YesToAll};
    focus(list);
    child<QAction>(&w, "actionDelete")->trigger();

    QCOMPARE(person.boxes.size(), filesDeleted ? 1 : 0);
    // Both rows leave the shown list in every case; only the file and General MIDI checks depend
    // on the shown list.
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(QFileInfo::exists(data->songLibrary() + "/Minuet.mid"), !filesDeleted);
    QCOMPARE(QFileInfo::exists(data->songLibrary() + "/My.Song.mid"), !filesDeleted);
    QCOMPARE(probe->generalMidiModel().rowCount(), filesDeleted ? 0 : 2);
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestTunelark2Playlists)
#include "tst_tunelark2playlists.moc"
