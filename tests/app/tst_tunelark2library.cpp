/*
 * Qt Test cases that drive the Tunelark2 main window against a temporary data folder. Each case
 * fills that folder with album packages (.lbin) and MIDI files, then builds the window, which
 * reads the library while it starts. The case then checks the album table, the per-album song
 * table and the General MIDI list through the probe's models. Deletion cases answer the window's
 * message boxes from person.answers, in order, and read back what each box showed from
 * person.boxes. The listing-cache cases edit or replace the cache file between two builds, then
 * check which rows the second start shows and what the cache holds afterwards.
 */
#include <QAbstractItemView>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/tunelark2.h"
#include "engine/midifile/midifileparser.h"
#include "engine/package/albumarchive.h"
#include "engine/package/listingcache.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/songlist.h"
#include "tests/support/watchdog.h"

using dialogtesting::child;
using windowtesting::Box;
using windowtesting::DataFolder;
using windowtesting::Probe;

namespace {

// The buttons every delete question must offer: the user can answer album by album, or settle all
// remaining albums with one answer.
const QMessageBox::StandardButtons oneByOne =
    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll;

// The texts of a model's rows, column by column.
QList<QStringList> rowTexts(const QAbstractItemModel &model)
{
    // One list per row, in model order, holding each cell's display text; an empty cell becomes
    // "".
    QList<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

// The first-column text of every row; in the album model this is the album key.
QStringList column0(const QAbstractItemModel &model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.index(row, 0).data().toString();
    return keys;
}

// The song record a row carries under SongInfoRole, as a map; a row with no record gives an
// invalid variant and so an empty map.
QVariantMap record(const QAbstractItemModel &model, int row)
{
    return model.index(row, 0).data(TLSongModel::SongInfoRole).toMap();
}

// What a box shows once its rich text is laid out.
QString shownText(const QString &html)
{
    // Laying out the HTML turns tags into formatting and entities back into characters, so only
    // what the user reads is left to compare.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Creates any missing parent folders, so one call can make a file deep below the song library.
// Because of &&, nothing is written when mkpath fails, and false comes back if either step fails.
bool makeFile(const QString &path, const QByteArray &bytes = "kept")
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && fixture::writeFile(path, bytes);
}

// Package bytes for an album with the given catalog number and title, genre "Pop", and one song
// per entry of songs ("One" by default).
QByteArray album(const QByteArray &catalog, const QByteArray &title, const QList<QByteArray> &songs = {"One"})
{
    return fixture::keyharborAlbum(catalog, title, "Pop", songs);
}

// Data rows keep the answers as ints; each is cast back to a StandardButton, in the same order,
// for person.answers.
QList<QMessageBox::StandardButton> buttons(const QList<int> &answers)
{
    QList<QMessageBox::StandardButton> out;
    for (int answer : answers)
        out << QMessageBox::StandardButton(answer);
    return out;
}

} // namespace

// Each private slot is one test case; a slot with a _data twin runs once per row that twin adds.
// window, data, home, probe and person come from WindowTest.
class TestTunelark2Library : public windowtesting::WindowTest
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so startTest runs once for
    // each case.
    void init();
    // Called after every case and data row, even when a check has failed.
    void cleanup();

    void albumTable();
    void packagePastTheBoundsBesideAGoodOne_data();
    void packagePastTheBoundsBesideAGoodOne();
    void albumKey_data();
    void albumKey();
    void readingProgress();
    void clickFillsTheSongs();
    void songRecords_data();
    void songRecords();
    void albumWithoutPackageObject();
    void generalMidiList();
    void songInfos();
    void replacedPackageIsReadAgain_data();
    void replacedPackageIsReadAgain();
    void keptListingAnswersTheNextStart_data();
    void keptListingAnswersTheNextStart();
    void packageObjectOfAGoneFileIsDropped();
    void deleteAlbums_data();
    void deleteAlbums();
    void readOnlyPackageIsKept();
    void noFolderAboveTheAlbumIsRemoved();
    void linksAreRemovedNotFollowed();
    void removeDirectoryTreeOfNothing();
    void hostileAlbumKeys_data();
    void hostileAlbumKeys();
    void markupIsShownAsText_data();
    void markupIsShownAsText();
    void dataFolderInAnyScript();
    void lookAtIt();

private:
    // Tests that call this a second time stand for a later start of the program reading the same
    // files.
    Tunelark2 &build() { return buildWindow(); }
    // Looked up by object name on each call, so it always refers to the window the latest build
    // made.
    QTableView *albumView() { return child<QTableView>(window.get(), "AlbumTable"); }
    // Selects the album rows of those keys and deletes them as Edit > Delete does in the album table.
    void deleteAlbumsOf(const QStringList &keys);
};

void TestTunelark2Library::init()
{
    startTest();
}

void TestTunelark2Library::cleanup()
{
    endTest();
}

void TestTunelark2Library::deleteAlbumsOf(const QStringList &keys)
{
    QTableView *table = albumView();
    // Cleared first so that only the rows whose keys are in keys get deleted.
    table->clearSelection();
    // Rows are matched on their column-0 text, so a key that no row shows selects nothing. Rows
    // widens each pick to the whole row, which selectedRows needs later.
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (keys.contains(table->model()->index(row, 0).data().toString()))
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The table can only take focus once its window is shown and active. Without this step
    // setFocus has no effect and the hasFocus check fails.
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    table->setFocus();
    QVERIFY(table->hasFocus());
    // Triggered directly rather than through a key press; each question it asks takes the next
    // answer from person.answers.
    child<QAction>(window.get(), "actionDelete")->trigger();
}

void TestTunelark2Library::albumTable()
{
    // fill provides the base library, which includes the packages Best.Of.lbin and Live.LBIN.
    QVERIFY(data->fill());
    // Only names ending in .lbin become rows. The junk in zebra.lbin still gets a row, but
    // notes.txt is left out even though it holds a real album, and so is the folder named
    // Folder.lbin.
    QVERIFY(!data->addPackage("zebra.lbin", "not an album package").isEmpty());
    QVERIFY(!data->addPackage("Zulu.lbin", album("30001", "Zulu Nights")).isEmpty());
    QVERIFY(!data->addPackage("notes.txt", album("30002", "Not An Album")).isEmpty());
    QVERIFY(QDir().mkpath(data->library() + "/Folder.lbin"));
    build();
    const QList<QStringList> expected{
        {"Best.Of", "Greatest Hits", "", "Jazz", "3", "Keyharbor"},
        {"Live", "Live at the Quay", "The Harbour Band", "Pop", "2", "Duotrack"},
        {"Zulu", "Zulu Nights", "", "Pop", "1", "Keyharbor"},
        // A file that is no package is listed all the same, with what its reader makes of it.
        {"zebra", "", "", "", "0", "Keyharbor"},
    };
    // "Zulu" sorts before "zebra", as it does when keys are compared case by case in code-point
    // order.
    QCOMPARE(rowTexts(probe->albumModel()), expected);
    for (int row = 0; row < probe->albumModel().rowCount(); ++row) {
        for (int column = 0; column < 6; ++column) {
            QStandardItem *item = probe->albumModel().item(row, column);
            // 33 is Qt::ItemIsSelectable | Qt::ItemIsEnabled, so album cells can be picked but not
            // edited or dragged.
            QCOMPARE(int(item->flags()), 33);
            // Only column 4, the song count, is centred.
            QCOMPARE(item->textAlignment(), column == 4 ? Qt::Alignment(Qt::AlignCenter) : Qt::Alignment());
        }
    }
    // Every listed key has a package object, including the unreadable zebra.
    QCOMPARE(probe->albumPackages().keys(), (QStringList{"Best.Of", "Live", "Zulu", "zebra"}));
    // No album is chosen when the window starts, so the song table is empty.
    QVERIFY(probe->albumSongModel().rowCount() == 0);
}

void TestTunelark2Library::packagePastTheBoundsBesideAGoodOne_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 1 MiB of line feeds. It packs to very little, so the file on disk is small while its
    // unpacked size is large.
    const QByteArray lineFeeds(1 << 20, '\n');
    fixture::AlbumPackageWriter manyMembers;
    manyMembers.file("sync/CDTITLE", "Past\nBounds\n");
    // 150 members of 1 MiB each come to 150 MiB unpacked.
    for (int i = 0; i < 150; ++i)
        manyMembers.file("sync/disc" + QByteArray::number(i) + "/CDSONGS", lineFeeds);
    fixture::AlbumPackageWriter manySongs;
    manySongs.folder("vk/").folder("vk/Pop/");
    // 10001 empty song files under vk/Pop/, each named in the "title~n.mid" form.
    for (int i = 0; i < 10001; ++i)
        manySongs.file("vk/Pop/Song " + QByteArray::number(i) + "~1.mid", QByteArray());
    // 150 members of 1 MiB of line feeds, 161 KB packed, used to end every start with bad_alloc.
    QTest::newRow("many members") << manyMembers.gzip();
    // A single member holding 1 Mi lines.
    QTest::newRow("many lines") << fixture::AlbumPackageWriter().file("sync/CDSONGS", lineFeeds).gzip();
    // A single member of 32 MiB (32 << 20 bytes) with no line breaks.
    QTest::newRow("one huge member")
        << fixture::AlbumPackageWriter().file("sync/CDSONGS", QByteArray(32 << 20, 'x')).gzip();
    QTest::newRow("many songs") << manySongs.gzip();
}

// Listed as an unreadable package is: a row with nothing but its key, no songs, and the albums
// around it as they are.
void TestTunelark2Library::packagePastTheBoundsBesideAGoodOne()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!data->addPackage("Alpha.lbin", album("30001", "Alpha Nights", { "One", "Two" })).isEmpty());
    // "Past" sorts between Alpha and Zulu, so the expected rows show that its neighbours on both
    // sides are read in full.
    QVERIFY(!data->addPackage("Past.lbin", bytes).isEmpty());
    QVERIFY(!data->addPackage("Zulu.lbin", album("30002", "Zulu Nights")).isEmpty());
    build();
    const QList<QStringList> expected {
        { "Alpha", "Alpha Nights", "", "Pop", "2", "Keyharbor" },
        { "Past", "", "", "", "0", "Keyharbor" },
        { "Zulu", "Zulu Nights", "", "Pop", "1", "Keyharbor" },
    };
    QCOMPARE(rowTexts(probe->albumModel()), expected);
    // The refused album gives no songs. Choosing Alpha afterwards still gives both of its songs,
    // so the refusal left nothing behind.
    probe->albumSelected(probe->albumModel().index(1, 0));
    QCOMPARE(probe->albumSongModel().rowCount(), 0);
    probe->albumSelected(probe->albumModel().index(0, 0));
    QCOMPARE(probe->albumSongModel().rowCount(), 2);

    // Nothing is kept of it: the next start reads it again, and finds it past the bounds again.
    ListingCache cache;
    // The cache holds exactly the two readable packages.
    QVERIFY(cache.load(QFile::encodeName(probe->listingCacheFile()).toStdString()));
    QCOMPARE(cache.size(), size_t(2));
    build();
    QCOMPARE(rowTexts(probe->albumModel()), expected);
}

void TestTunelark2Library::albumKey_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("key");
    // The key is the file name with its final ".lbin" removed, matched in any case: "a.b.c.Lbin"
    // gives "a.b.c".
    QTest::newRow("dot inside the name") << "Best.Of.lbin" << "Best.Of";
    QTest::newRow("extension in capitals") << "Live.LBIN" << "Live";
    QTest::newRow("extension in mixed case") << "a.b.c.Lbin" << "a.b.c";
    QTest::newRow("spaces") << "Sunday Best.lbin" << "Sunday Best";
}

void TestTunelark2Library::albumKey()
{
    QFETCH(QString, fileName);
    QFETCH(QString, key);
    QVERIFY(!data->addPackage(fileName, album("40001", "Keyed", {"First", "Second"})).isEmpty());
    build();
    QCOMPARE(column0(probe->albumModel()), QStringList{key});
    QCOMPARE(probe->albumPackages().keys(), QStringList{key});
    // Column 3 is clicked on purpose: any cell of a row chooses its album.
    probe->albumSelected(probe->albumModel().index(0, 3));
    QCOMPARE(probe->albumSongModel().rowCount(), 2);
    // Each song record names its album by that same key.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(record(probe->albumSongModel(), row).value("sourceFileBase").toString(), key);
}

void TestTunelark2Library::readingProgress()
{
    for (const char *name : {"A.lbin", "B.lbin", "C.lbin"})
        QVERIFY(!data->addPackage(name, album("50001", name)).isEmpty());
    QVERIFY(!data->addMidi("One.mid").isEmpty());
    QVERIFY(!data->addMidi("Two.mid").isEmpty());

    // Every time the loads let events through, what the progress dialog shows.
    QStringList seen;
    // A zero-interval timer fires each time the event loop runs. During build, that happens only
    // where the loading lets events through.
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, [&seen] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            // The text holds the label, the range, the value, and 1 when the dialog is
            // window-modal, shows at once (minimumDuration 0) and is parented to the main window.
            const QString text = QStringLiteral("%1 %2..%3 %4 %5")
                                     .arg(dialog->labelText().trimmed())
                                     .arg(dialog->minimum())
                                     .arg(dialog->maximum())
                                     .arg(dialog->value())
                                     .arg(dialog->windowModality() == Qt::WindowModal && dialog->minimumDuration() == 0
                                              && qobject_cast<Tunelark2 *>(dialog->parentWidget()));
            // Only labels exactly 80 characters long before trimming are recorded. A reading
            // identical to the previous one is skipped, so each step appears once.
            if (dialog->labelText().size() == 80 && (seen.isEmpty() || seen.last() != text))
                seen << text;
        }
    });
    watcher.start();
    build();
    watcher.stop();
    // Three packages give the range 0..4 with values 1 to 3; two MIDI files give 0..3 with values
    // 1 and 2. The maximum is one more than the number of items.
    QCOMPARE(seen, (QStringList{"Reading album information ... 0..4 1 1", "Reading album information ... 0..4 2 1",
                                "Reading album information ... 0..4 3 1",
                                "Reading general midi information ... 0..3 1 1",
                                "Reading general midi information ... 0..3 2 1"}));
    // Once build returns, no progress dialog is left visible.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(widget) || !widget->isVisible());
}

void TestTunelark2Library::clickFillsTheSongs()
{
    QVERIFY(data->fill());
    Tunelark2 &w = build();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *table = albumView();
    QTableView *songs = child<QTableView>(&w, "SongTable");
    // A real click on the viewport goes through the view's own selection. Row 1, column 2 is a
    // cell of the Live album.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 2)).center());
    QCOMPARE(fixture::titles(*songs->model()), (QStringList{"Opening", "Encore"}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    QCOMPARE(fixture::titles(*songs->model()), (QStringList{"Moon River", "Night and Day", "Misty"}));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            QCOMPARE(int(probe->albumSongModel().item(row, column)->flags()), 37);
    }
    // The song table's column 2 shows the album key.
    QCOMPARE(songs->model()->index(0, 2).data().toString(), QStringLiteral("Best.Of"));
}

void TestTunelark2Library::songRecords_data()
{
    QTest::addColumn<int>("albumRow");
    QTest::addColumn<int>("index");
    // The package's path is the library folder's, set in the test.
    QTest::addColumn<QVariantMap>("expected");
    // index is the song's 0-based position, and fileName ends in "~" plus its 1-based position, so
    // index 2 gives "Misty~3.mid". The value of "type" differs between the two package kinds (2
    // and 3).
    QTest::newRow("Keyharbor album: no artist")
        << 0 << 2
        << QVariantMap{{"album", "Greatest Hits"}, {"artist", ""}, {"catalogId", "12345"}, {"fileName", "Misty~3.mid"},
                       {"genre", "Jazz"}, {"index", 2}, {"infoType", "bin"}, {"sourceFileBase", "Best.Of"},
                       {"sourceFilePath", "Best.Of.lbin"}, {"title", "Misty"}, {"type", 2}};
    QTest::newRow("Duotrack album: its artist")
        << 1 << 0
        << QVariantMap{{"album", "Live at the Quay"}, {"artist", "The Harbour Band"}, {"catalogId", "DT-7"},
                       {"fileName", "Opening~1.mid"}, {"genre", "Pop"}, {"index", 0}, {"infoType", "bin"},
                       {"sourceFileBase", "Live"}, {"sourceFilePath", "Live.LBIN"}, {"title", "Opening"},
                       {"type", 3}};
}

void TestTunelark2Library::songRecords()
{
    QFETCH(int, albumRow);
    QFETCH(int, index);
    QFETCH(QVariantMap, expected);
    QVERIFY(data->fill());
    build();
    // The temporary library folder is only known at run time, so the path is completed here.
    expected["sourceFilePath"] = data->library() + '/' + expected["sourceFilePath"].toString();
    probe->albumSelected(probe->albumModel().index(albumRow, 0));
    const QVariantMap got = record(probe->albumSongModel(), index);
    QCOMPARE(got, expected);
    // QVariant equality can match numbers of different types, so the int type of index and type is
    // checked separately.
    QCOMPARE(got.value("index").typeId(), QMetaType::Int);
    QCOMPARE(got.value("type").typeId(), QMetaType::Int);
    // The record as the package object gives it, asked directly.
    AlbumArchive *archive = probe->albumPackages().value(expected["sourceFileBase"].toString());
    // The record stored in the model is exactly what makeBinSongInfo builds from the archive and
    // position.
    QCOMPARE(probe->makeBinSongInfo(archive, index).toMap(), expected);
}

void TestTunelark2Library::albumWithoutPackageObject()
{
    QVERIFY(data->fill());
    build();
    probe->albumSelected(probe->albumModel().index(0, 0));
    QCOMPARE(probe->albumSongModel().rowCount(), 3);
    // This row's key has no package object. Choosing it, at row 2 after the two albums, must empty
    // the table rather than keep Best.Of's three songs.
    probe->albumModel().appendRow(new QStandardItem("Nowhere"));
    probe->albumSelected(probe->albumModel().index(2, 0));
    QCOMPARE(probe->albumSongModel().rowCount(), 0);
    // An invalid index empties the table as well.
    probe->albumSelected(QModelIndex());
    QCOMPARE(probe->albumSongModel().rowCount(), 0);
}

void TestTunelark2Library::generalMidiList()
{
    QVERIFY(data->fill());
    // A file that is not valid MIDI is still listed, with its base name as the title.
    QVERIFY(fixture::writeFile(data->songLibrary() + "/Broken.mid", "not a MIDI file"));
    QVERIFY(!data->addMidi("LOUD.MID", "Loud Song").isEmpty());
    QVERIFY(!data->addMidi("apple.mid", "Apple Jam").isEmpty());
    // MIDI files inside album folders and files that are not .mid stay out of the list; "LOUD.MID"
    // shows that the extension is matched in any case.
    QVERIFY(makeFile(data->songLibrary() + "/Best.Of/Inner.mid", windowtesting::midiSong("Inside an album")));
    QVERIFY(makeFile(data->songLibrary() + "/notes.txt"));
    Tunelark2 &w = build();
    // Rows follow file names in code-point order (Broken, LOUD, Minuet, My, apple). The title
    // comes from the file when it carries one, otherwise from the base name.
    QCOMPARE(fixture::titles(probe->generalMidiModel()),
             (QStringList{"Broken", "Loud Song", "Minuet in G", "My", "Apple Jam"}));
    for (int column = 0; column < 3; ++column)
        QCOMPARE(int(probe->generalMidiModel().item(0, column)->flags()), 37);

    const QString path = data->songLibrary() + "/My.Song.mid";
    // The base name and title stop at the first dot, so "My.Song.mid" gives "My".
    const QVariantMap expected{{"artist", ""},           {"fileName", "My.Song.mid"}, {"infoType", "midi"},
                               {"sourceFileBase", "My"}, {"sourceFilePath", path},    {"title", "My"}};
    QCOMPARE(record(probe->generalMidiModel(), 3), expected);
    // Parsing the file directly and passing the reader to makeMidiSongInfo must give the same
    // record the list holds.
    CMidiFileParser reader(path);
    reader.parse();
    QCOMPARE(probe->makeMidiSongInfo(&reader).toMap(), expected);
    QCOMPARE(record(probe->generalMidiModel(), 2).value("title").toString(), QStringLiteral("Minuet in G"));

    // "General MIDI" in the media bar shows the list.
    QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
    // Child 1 of the first top-level item is the General MIDI entry. Emitting itemClicked as the
    // tree would switches the playlist view to generalMidiModel.
    QTreeWidgetItem *generalMidi = bar->topLevelItem(0)->child(1);
    emit bar->itemClicked(generalMidi, 0);
    QCOMPARE(child<QTableView>(&w, "playlistView")->model(), &probe->generalMidiModel());
}

void TestTunelark2Library::songInfos()
{
    build();
    TLSongModel songs;
    // An empty model gives an empty list.
    QCOMPARE(probe->songInfos(&songs), QVariantList());
    const QVariantList records = fixture::songRecords({"First", "Second"});
    songs.appendSong(records[0], Qt::ItemIsEnabled);
    // A row without a record yields an invalid QVariant in its place rather than being skipped, so
    // positions in the result match rows.
    songs.appendRow(new QStandardItem("no record"));
    songs.appendSong(records[1], Qt::ItemIsEnabled);
    const QVariantList got = probe->songInfos(&songs);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0], records[0]);
    QVERIFY(!got[1].isValid());
    QCOMPARE(got[2], records[1]);
}

void TestTunelark2Library::replacedPackageIsReadAgain_data()
{
    QTest::addColumn<bool>("sameSize");
    QTest::newRow("another size") << false;
    QTest::newRow("same size, later time") << true;
}

// An album replaced under the same name used to show the old album until the program restarted.
void TestTunelark2Library::replacedPackageIsReadAgain()
{
    QFETCH(bool, sameSize);
    const QString path = data->addPackage("Best.Of.lbin", album("11111", "First Edition", {"Old Song"}));
    QVERIFY(!data->addPackage("Other.lbin", album("22222", "Untouched")).isEmpty());
    build();
    AlbumArchive *untouched = probe->albumPackages().value("Other");
    // The old time is taken so the new one can be set 5 seconds later. In the same-size row, that
    // later time is the only sign of the change.
    const QDateTime before = QFileInfo(path).lastModified();
    const QByteArray replacement = sameSize ? album("11112", "First Edition", {"New Song"})
                                            : album("33333", "Second Edition", {"New Song", "Bonus"});
    // Checks that each row really tests what it claims: sizes match only in the sameSize row.
    QCOMPARE(replacement.size() == QFileInfo(path).size(), sameSize);
    QVERIFY(fixture::writeFile(path, replacement));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime));
    file.close();

    // The library is listed again without building a new window.
    probe->loadAlbumLibrary();
    probe->albumSelected(probe->albumModel().index(0, 0));
    QCOMPARE(fixture::titles(probe->albumSongModel()).first(), QStringLiteral("New Song"));
    // The count column shows 1 for the same-size replacement and 2 for the other one.
    QCOMPARE(probe->albumModel().index(0, 4).data().toString(), QString::number(sameSize ? 1 : 2));
    // The album whose file stayed the same keeps its object and what it read.
    QCOMPARE(probe->albumPackages().value("Other"), untouched);
}

void TestTunelark2Library::keptListingAnswersTheNextStart_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<bool>("keptAfter");
    // The cache is forged to yield "Kept Title". Seeing it in the row proves the listing came from
    // the cache and not from the package.
    const QStringList fromCache { "Best", "Kept Title", "", "Pop", "2", "Keyharbor" };
    const QStringList fromPackage { "Best", "Real Title", "", "Pop", "2", "Keyharbor" };
    // Only an untouched package may be answered from the cache. Every other row must show the real
    // title read from the file.
    QTest::newRow("package unchanged") << "none" << fromCache << true;
    QTest::newRow("rewritten, same size, its time put back") << "rewritten" << fromPackage << true;
    QTest::newRow("replaced by another file") << "replaced" << fromPackage << true;
    QTest::newRow("cache damaged") << "damaged" << fromPackage << true;
    QTest::newRow("cache cut short") << "cut" << fromPackage << true;
    // The start waited for ever for a writer to the pipe.
    QTest::newRow("a pipe in the cache's place") << "pipe" << fromPackage << true;
    QTest::newRow("a link to a pipe in the cache's place") << "link to a pipe" << fromPackage << true;
    // Listed as an unreadable package is, and nothing kept of it, rather than the album it was.
    QTest::newRow("garbled in place, same size, its time put back")
        << "garbled" << QStringList { "Best", "", "", "", "0", "Keyharbor" } << false;
}

// A start read every package in full, each time: a package read before now costs a look at its
// file, and what was kept of it never stands for a file that changed or a cache that broke.
void TestTunelark2Library::keptListingAnswersTheNextStart()
{
    QFETCH(QString, change);
    QFETCH(QStringList, row);
    QFETCH(bool, keptAfter);
    const QString path = data->addPackage("Best.lbin", album("11111", "Real Title", { "One", "Two" }));
    QVERIFY(!path.isEmpty());
    build();
    const QString cacheFile = probe->listingCacheFile();
    QVERIFY(QFileInfo(cacheFile).isFile());
    // The window is dropped before the cache is edited, so the next build is a new start.
    window.reset();

    // What the cache says of the file as it is now stands in for it: here, another title.
    const std::string packagePath = QFile::encodeName(path).toStdString();
    // The package's current stamp, together with its path, is what the cache is looked up by.
    PackageStamp stamp;
    QVERIFY(stampPackage(packagePath, stamp));
    ListingCache cache;
    QVERIFY(cache.load(QFile::encodeName(cacheFile).toStdString()));
    const AlbumArchive::Listing *kept = cache.find(packagePath, stamp);
    QVERIFY(kept);
    AlbumArchive::Listing forged = *kept;
    // Renaming the catalog member changes the title the kept listing yields: "11111 Real Title"
    // becomes "11111 Kept Title".
    for (auto &member : forged.members) {
        if (member.second == "vk/Catalog/11111 Real Title.khl")
            member.second = "vk/Catalog/11111 Kept Title.khl";
    }
    cache.put(packagePath, stamp, forged);
    QVERIFY(cache.save(QFile::encodeName(cacheFile).toStdString()));

    if (change == "rewritten" || change == "garbled") {
        struct stat before;
        // Taken before the rewrite so the modification time can be put back exactly.
        QVERIFY(::stat(packagePath.c_str(), &before) == 0);
        // The change time moves in the kernel's clock ticks.
        QTest::qWait(20);
        QByteArray bytes = fixture::readFile(path);
        // Past the gzip header, so that the reader finds a package and then a stream it cannot
        // inflate.
        if (change == "garbled")
            bytes.replace(10, bytes.size() - 10, QByteArray(bytes.size() - 10, '\xff'));
        // Written in place, the same file and size: a file written anew, whatever it holds, is
        // read anew.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Written over in place without truncating, with the same length, so the path keeps the
        // same file and size.
        QCOMPARE(file.write(bytes), QFileInfo(path).size());
        file.close();
        // To the nanosecond, as a copy that keeps times puts it back: only the change time tells.
        const timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
        QVERIFY(utimensat(AT_FDCWD, packagePath.c_str(), times, 0) == 0);
    } else if (change == "replaced") {
        QVERIFY(fixture::writeFile(path + ".new", album("11111", "Real Title", { "One", "Two" })));
        // rename puts a different file, with identical content, at the same path.
        QVERIFY(std::rename(QFile::encodeName(path + ".new").constData(), packagePath.c_str()) == 0);
    } else if (change == "damaged" || change == "cut") {
        QByteArray bytes = fixture::readFile(cacheFile);
        if (change == "cut")
            bytes.chop(1);
        else
            bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 1);
        QVERIFY(fixture::writeFile(cacheFile, bytes));
    } else if (change == "pipe" || change == "link to a pipe") {
        QVERIFY(QFile::remove(cacheFile));
        // writeLeftover puts whatever the row names (a pipe, or a link to one) where the cache
        // file was.
        QVERIFY(fixture::writeLeftover(cacheFile, change));
    }

    {
        // Scoped so the watchdog covers only the second build.
        const fixture::Watchdog watchdog("the window's start", 60);
        build();
    }
    QCOMPARE(rowTexts(probe->albumModel()), QList<QStringList> { row });
    // What was read afresh is what the cache keeps now.
    QVERIFY(stampPackage(packagePath, stamp));
    ListingCache after;
    QVERIFY(after.load(QFile::encodeName(cacheFile).toStdString()));
    QCOMPARE(after.find(packagePath, stamp) != nullptr, keptAfter);
    // A refused package leaves nothing in the cache; every other row leaves exactly its one fresh
    // entry.
    QCOMPARE(after.size(), size_t(keptAfter ? 1 : 0));
}

void TestTunelark2Library::packageObjectOfAGoneFileIsDropped()
{
    QVERIFY(data->fill());
    build();
    QVERIFY(QFile::remove(data->library() + "/Live.LBIN"));
    // Listing again after the file is gone drops both its row and its package object.
    probe->loadAlbumLibrary();
    QCOMPARE(probe->albumPackages().keys(), QStringList{"Best.Of"});
    QCOMPARE(column0(probe->albumModel()), QStringList{"Best.Of"});
}

void TestTunelark2Library::deleteAlbums_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("stillSelected");
    // Columns: the answers in order, the number of questions expected, the keys left, and the keys
    // still selected. Yes to All at once means one question and all three deleted.
    QTest::newRow("Yes to All at the first") << QList<int>{QMessageBox::YesToAll} << 1 << QStringList()
                                             << QStringList();
    QTest::newRow("No to All at the first")
        << QList<int>{QMessageBox::NoToAll} << 1 << QStringList{"A", "B", "C"} << QStringList{"A", "B", "C"};
    // Questions come in key order A, B, C, so answering No first keeps only A.
    QTest::newRow("No, Yes, Yes") << QList<int>{QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes} << 3
                                  << QStringList{"A"} << QStringList();
    // No to All after one Yes stops the questions: A goes, while B and C stay and remain selected.
    QTest::newRow("Yes, then No to All") << QList<int>{QMessageBox::Yes, QMessageBox::NoToAll} << 2
                                         << QStringList{"B", "C"} << QStringList{"B", "C"};
    // NoButton stands for a box closed without an answer. It acts as No and keeps A; B is then
    // kept by No and C deleted by Yes.
    QTest::newRow("box closed counts as No") << QList<int>{QMessageBox::NoButton, QMessageBox::No, QMessageBox::Yes}
                                             << 3 << QStringList{"A", "B"} << QStringList();
}

void TestTunelark2Library::deleteAlbums()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, stillSelected);
    const QStringList keys{"A", "B", "C"};
    for (const QString &key : keys) {
        QVERIFY(!data->addPackage(key + ".lbin", album("6000" + key.toLatin1(), "Album " + key.toLatin1())).isEmpty());
        // Each album gets a song folder holding a song, a hidden file and a subfolder, plus a
        // folder in the wav library.
        QVERIFY(makeFile(data->songLibrary() + '/' + key + "/One~1.mid"));
        QVERIFY(makeFile(data->songLibrary() + '/' + key + "/.hidden"));
        QVERIFY(makeFile(data->songLibrary() + '/' + key + "/covers/cover6000.jpg"));
        QVERIFY(makeFile(data->wavLibrary() + '/' + key + "/One.wav"));
    }
    // Other is never selected and must survive every row.
    QVERIFY(!data->addPackage("Other.lbin", album("7000", "Not Selected")).isEmpty());
    build();
    // Showing album A's songs first lets the end of the test check that the song table is emptied.
    probe->albumSelected(probe->albumModel().index(0, 0));
    person.answers = buttons(answers);
    deleteAlbumsOf(keys);

    QCOMPARE(person.boxes.size(), questions);
    for (int i = 0; i < questions; ++i) {
        const Box &box = person.boxes[i];
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.parent, window.get());
        QCOMPARE(box.title, QString());
        QCOMPARE(box.buttons, oneByOne);
    }
    // The first question names album A with its title in bold, kept on one line.
    QCOMPARE(person.boxes.first().text, QStringLiteral("<nobr>Delete A: <b>Album A</b> ?</nobr>"));

    // The remaining albums stay in key order, followed by Other.
    QCOMPARE(column0(probe->albumModel()), kept + QStringList{"Other"});
    QCOMPARE(probe->albumPackages().keys(), kept + QStringList{"Other"});
    QStringList selected;
    for (const QModelIndex &index : albumView()->selectionModel()->selectedRows(0))
        selected << index.data().toString();
    selected.sort();
    QCOMPARE(selected, stillSelected);
    for (const QString &key : keys) {
        const bool gone = !kept.contains(key);
        QCOMPARE(QFileInfo::exists(data->library() + '/' + key + ".lbin"), !gone);
        // The whole song folder goes, hidden file and subfolder included, while the wav folder is
        // left.
        QCOMPARE(QFileInfo::exists(data->songLibrary() + '/' + key), !gone);
        // The converted songs stay.
        QVERIFY(QFileInfo::exists(data->wavLibrary() + '/' + key + "/One.wav"));
    }
    // After any deletion the song table is empty, even in the row where A, the album shown, was
    // kept.
    if (kept.size() < keys.size())
        QCOMPARE(probe->albumSongModel().rowCount(), 0);
}

void TestTunelark2Library::readOnlyPackageIsKept()
{
    for (const char *key : {"A", "B", "C"})
        QVERIFY(!data->addPackage(QString(key) + ".lbin", album("80000", key)).isEmpty());
    const QString locked = data->library() + "/B.lbin";
    // Owner, group and others may only read B.lbin.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    build();
    person.answers = {QMessageBox::YesToAll};
    deleteAlbumsOf({"A", "B", "C"});
    // One Yes to All question, then one warning for B.
    QCOMPARE(person.boxes.size(), 2);
    const Box &warning = person.boxes[1];
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Error"));
    QCOMPARE(warning.text, QStringLiteral("Unable to delete B?"));
    QCOMPARE(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Only B stays listed, it keeps its package object, and no row is left selected.
    QCOMPARE(column0(probe->albumModel()), QStringList{"B"});
    QVERIFY(albumView()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(QFileInfo::exists(locked));
    QVERIFY(!QFileInfo::exists(data->library() + "/A.lbin"));
    QVERIFY(!QFileInfo::exists(data->library() + "/C.lbin"));
    QVERIFY(probe->albumPackages().contains("B"));
}

// Deleting the only album used to remove SongLibrary with it, and every emptied folder above.
void TestTunelark2Library::noFolderAboveTheAlbumIsRemoved()
{
    const QString nested = home->filePath("Deep/Er/Data");
    // The data folder is set in the settings before the build, so the window reads this nested
    // folder.
    QSettings().setValue("folder/tunelark", nested);
    DataFolder deep(nested);
    QVERIFY(!deep.addPackage("Only.lbin", album("90000", "Only Album")).isEmpty());
    QVERIFY(makeFile(deep.songLibrary() + "/Only/Song~1.mid"));
    build();
    person.answers = {QMessageBox::Yes};
    deleteAlbumsOf({"Only"});
    QCOMPARE(person.boxes.size(), 1);
    // Only the album's own folder goes; SongLibrary, though now empty, stays along with every
    // folder above it.
    QVERIFY(!QFileInfo::exists(deep.songLibrary() + "/Only"));
    QVERIFY(QFileInfo(deep.songLibrary()).isDir());
    QVERIFY(QFileInfo(deep.library()).isDir());
    QVERIFY(QFileInfo(nested).isDir());
    QVERIFY(QFileInfo(home->filePath("Deep/Er")).isDir());
}

void TestTunelark2Library::linksAreRemovedNotFollowed()
{
    const QString outside = home->filePath("Outside");
    QVERIFY(makeFile(outside + "/folder/precious.txt"));
    QVERIFY(makeFile(outside + "/single.txt"));
    QVERIFY(makeFile(outside + "/linked album/song.mid"));
    QVERIFY(!data->addPackage("Linked.lbin", album("91000", "Linked")).isEmpty());
    QVERIFY(!data->addPackage("Pointer.lbin", album("92000", "Pointer")).isEmpty());
    const QString folder = data->songLibrary() + "/Linked";
    QVERIFY(makeFile(folder + "/Song~1.mid"));
    // Three links inside the album folder: one to a folder, one to a file, and one to a path that
    // does not exist.
    QVERIFY(QFile::link(outside + "/folder", folder + "/to folder"));
    QVERIFY(QFile::link(outside + "/single.txt", folder + "/to file"));
    QVERIFY(QFile::link(outside + "/nothing", folder + "/dangling"));
    // An album folder that is itself a link into another place.
    QVERIFY(QFile::link(outside + "/linked album", data->songLibrary() + "/Pointer"));
    build();
    person.answers = {QMessageBox::YesToAll};
    deleteAlbumsOf({"Linked", "Pointer"});
    // A single Yes to All answers the questions for both albums.
    QCOMPARE(person.boxes.size(), 1);
    // The album folder is gone, and no link is left in its place.
    QVERIFY(!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink());
    QVERIFY(!QFileInfo(data->songLibrary() + "/Pointer").isSymLink());
    // Everything outside is still there, so the links themselves were removed and their targets
    // left untouched.
    QCOMPARE(fixture::filesBelow(outside),
             (QStringList{"folder", "folder/precious.txt", "linked album", "linked album/song.mid", "single.txt"}));
}

void TestTunelark2Library::removeDirectoryTreeOfNothing()
{
    build();
    // A missing path gives false.
    QVERIFY(!probe->removeDirectoryTree(data->songLibrary() + "/Missing"));
    QVERIFY(makeFile(data->songLibrary() + "/Plain.txt"));
    // A plain file gives false and is not removed.
    QVERIFY(!probe->removeDirectoryTree(data->songLibrary() + "/Plain.txt"));
    QVERIFY(QFileInfo::exists(data->songLibrary() + "/Plain.txt"));
}

void TestTunelark2Library::hostileAlbumKeys_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("key");
    // The key is the name without ".lbin": ".lbin" gives "", "..lbin" gives "." and "...lbin"
    // gives "..".
    QTest::newRow("empty key") << ".lbin" << "";
    QTest::newRow("the library itself") << "..lbin" << ".";
    QTest::newRow("the folder above") << "...lbin" << "..";
}

// A package named so that its key named SongLibrary or the data folder used to have them deleted.
void TestTunelark2Library::hostileAlbumKeys()
{
    QFETCH(QString, fileName);
    QFETCH(QString, key);
    const QString package = data->addPackage(fileName, album("93000", "Hostile"));
    QVERIFY(!package.isEmpty());
    QVERIFY(makeFile(data->songLibrary() + "/Keep/Song~1.mid"));
    QVERIFY(makeFile(data->path() + "/keep.txt"));
    build();
    QCOMPARE(column0(probe->albumModel()), QStringList{key});
    QCOMPARE(probe->albumModel().index(0, 1).data().toString(), QStringLiteral("Hostile"));

    person.answers = {QMessageBox::Yes};
    // deleteAlbumsOf matches on the column-0 text, so even the empty key selects its row.
    deleteAlbumsOf({key});
    // The question, then a warning refusing to remove the folder.
    QCOMPARE(person.boxes.size(), 2);
    const Box &refusal = person.boxes[1];
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QCOMPARE(refusal.title, QStringLiteral("Warning"));
    QVERIFY2(refusal.text.contains(QStringLiteral("\"%1\" cannot name a folder of the library").arg(key)),
             qPrintable(refusal.text));
    // The package file and its row are removed; only the folder removal is refused, so the files
    // under SongLibrary and the data folder stay.
    QVERIFY(!QFileInfo::exists(package));
    QVERIFY(QFileInfo::exists(data->songLibrary() + "/Keep/Song~1.mid"));
    QVERIFY(QFileInfo::exists(data->path() + "/keep.txt"));
    QCOMPARE(probe->albumModel().rowCount(), 0);
}

void TestTunelark2Library::markupIsShownAsText_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");
    // Expected plain text: markup in a title or key shows as literal characters, and "&" shows as
    // itself.
    QTest::newRow("album title") << "album" << "Delete Bold: <b>Loud</b> & clear ?";
    QTest::newRow("album key") << "key" << "Delete <b>Tilt: Tilted ?";
    QTest::newRow("General MIDI title") << "midi" << "Delete <b>Shout</b> ?";
}

// A title holding markup used to change what the question showed.
void TestTunelark2Library::markupIsShownAsText()
{
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QVERIFY(!data->addPackage("Bold.lbin", fixture::duotrackAlbum("<b>Loud</b> & clear", "", "", "", {"One"}))
                 .isEmpty());
    QVERIFY(!data->addPackage("<b>Tilt.lbin", album("95000", "Tilted")).isEmpty());
    QVERIFY(!data->addMidi("Shout.mid", "<b>Shout</b>").isEmpty());
    Tunelark2 &w = build();
    // Answered No, so nothing is deleted; only the question's text matters here.
    person.answers = {QMessageBox::No};
    // For the MIDI row, the General MIDI list is shown and the playlist view takes focus, so the
    // same Delete action asks about that list's first song.
    if (what == "midi") {
        QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
        emit bar->itemClicked(bar->topLevelItem(0)->child(1), 0);
        auto *view = child<QTableView>(&w, "playlistView");
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        view->selectRow(0);
        view->setFocus();
        child<QAction>(&w, "actionDelete")->trigger();
    } else {
        deleteAlbumsOf({what == "album" ? "Bold" : "<b>Tilt"});
    }
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(shownText(person.boxes.first().text), shown);
}

// Package paths used to reach the reader in Latin-1, which no such folder name survives.
void TestTunelark2Library::dataFolderInAnyScript()
{
    // Greek and CJK folder names, which Latin-1 cannot hold.
    const QString folder = home->filePath(QStringLiteral("Ωδή/曲/Data"));
    DataFolder faraway(folder);
    QVERIFY(faraway.fill());
    build();
    QCOMPARE(rowTexts(probe->albumModel()).value(0),
             (QStringList{"Best.Of", "Greatest Hits", "", "Jazz", "3", "Keyharbor"}));
    probe->albumSelected(probe->albumModel().index(1, 0));
    QCOMPARE(fixture::titles(probe->albumSongModel()), (QStringList{"Opening", "Encore"}));
    QCOMPARE(record(probe->albumSongModel(), 0).value("sourceFilePath").toString(), folder + "/Library/Live.LBIN");
    AlbumArchive *archive = probe->albumPackages().value("Live");
    const QString out = folder + "/SongLibrary/Live";
    // extractSong takes the locally encoded path. Position 1 writes "Encore~2.mid", and 0 comes
    // back as the result.
    QCOMPARE(archive->extractSong(1, QFile::encodeName(out).constData()), 0);
    QVERIFY(QFileInfo::exists(out + "/Encore~2.mid"));
    QCOMPARE(fixture::titles(probe->generalMidiModel()), (QStringList{"Minuet in G", "My"}));
}

void TestTunelark2Library::lookAtIt()
{
    QVERIFY(data->fill());
    Tunelark2 &w = build();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Row 1 is selected in the view and chosen through the probe, so the picture shows Live with
    // its songs.
    albumView()->selectRow(1);
    probe->albumSelected(probe->albumModel().index(1, 0));
    QCoreApplication::processEvents();
    // The grabbed picture has the window's size.
    QCOMPARE(dialogtesting::grab(&w, "tunelark2-library").size(), w.size());
    QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
    emit bar->itemClicked(bar->topLevelItem(0)->child(1), 0);
    QCoreApplication::processEvents();
    // A second picture, taken once the General MIDI list is showing.
    dialogtesting::grab(&w, "tunelark2-general-midi");
}

// QTEST_MAIN creates the application and runs every slot. The .moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestTunelark2Library)
#include "tst_tunelark2library.moc"
