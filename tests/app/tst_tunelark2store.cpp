/*
 * Drives the main window's store and import actions against a local FTP server fixture. It checks
 * what lands in the Download, Library and SongLibrary folders, in the album table and in the
 * message boxes. initTestCase starts one shared server over a temporary tree with an empty folder
 * and a shop folder. Tests needing odd listings, slow rates or endless data start their own
 * FtpStore over their own folder. build writes the store address and account into the settings
 * before making the window. Check for Downloads must fill the download table before Download can
 * pick rows, and chooseFiles sets the chooser's answer before Import.
 */
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/tunelark2.h"
#include "tests/app/fakekeyring.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/ftpstore.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"
#include "ui/tlprogressdialog.h"
#include "ui/tltablewidget.h"

using dialogtesting::child;
using fixture::FtpStore;
using fixture::filesBelow;
using fixture::readFile;
using windowtesting::Box;

namespace {

// Every entry below the home folder but the program's own cache, which keeps the listings of the
// albums it read.
QStringList filesBelowHomeButCache(const QString &home)
{
    // The cache path is made relative to home, so it compares with the relative, sorted entries
    // filesBelow returns.
    const QString cache = QDir(home).relativeFilePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QStringList files = filesBelow(home);
    // An entry is dropped if it is the cache, lies inside it, or is a folder leading to it. With a
    // cache of .cache/app, both .cache and .cache/app/list go, while .cachex stays.
    files.erase(std::remove_if(files.begin(), files.end(),
                    [&cache](const QString &file) {
                        return cache.startsWith(file + QLatin1Char('/')) || file == cache ||
                            file.startsWith(cache + QLatin1Char('/'));
                    }),
        files.end());
    return files;
}

// Heading of every collected problem report; the tests append the report's HTML list after it.
const QString importProblems = QStringLiteral("Some files could not be added to the library:");

// The most memory the test process has held so far.
long peakMemoryKiB()
{
    // ru_maxrss is a high-water mark, in kibibytes on Linux. The difference of two readings shows
    // only how far the peak rose between them, never memory given back.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The texts of every two-bar progress dialog of the window, sampled whenever the interface
// processes its events while a slot waits for its job; the test may act on a dialog it sees.
class ProgressWatcher
{
public:
    // A zero-interval timer fires each time the event loop has handled its pending events, so
    // sampling happens only while the window processes events. A text is appended only when it
    // differs from the last one kept. With two dialogs open, their texts alternate, so both are
    // appended on each tick.
    explicit ProgressWatcher(QWidget *window)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, window] {
            for (TLProgressDialog *dialog : window->findChildren<TLProgressDialog *>()) {
                const QString text = labelText(dialog);
                if (texts.isEmpty() || texts.last() != text)
                    texts << text;
                if (onDialog)
                    onDialog(dialog, text);
            }
        });
        timer.start(0);
    }

    // Returns the first label, in findChildren order, that is neither bar caption, taken as the
    // dialog's message. Returns an empty string when every label is a caption.
    static QString labelText(TLProgressDialog *dialog)
    {
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text() != QLatin1String("Current:") && label->text() != QLatin1String("Overall:"))
                return label->text();
        }
        return QString();
    }

    // Successive distinct texts across all dialogs, in the order they were seen.
    QStringList texts;
    // Called on every tick for every open dialog with its current text, changed or not; tests use
    // it to cancel. Being optional, it is checked before each call.
    std::function<void(TLProgressDialog *, const QString &)> onDialog;

private:
    QTimer timer;
};

// Calls onValue at every value a two-bar progress dialog takes, as it takes it, with the dialog's
// text at that moment: unlike a sample, it sees each package's values while they are the last.
class ValueWatcher : public QObject
{
public:
    // Filtering every application event lets it spot a progress dialog the first time it is shown
    // and hook each of its bars. onValue then runs synchronously within the value change, not at a
    // later idle tick. onValue must be set before any dialog is shown, because calling an empty
    // std::function throws.
    ValueWatcher() { qApp->installEventFilter(this); }
    ~ValueWatcher() override { qApp->removeEventFilter(this); }

    std::function<void(TLProgressDialog *, const QString &)> onValue;

protected:
    // watchedDialogs keeps a dialog shown twice from being connected twice, which would call
    // onValue twice per change. Returning false lets every event go on to its object.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<TLProgressDialog *>(watched);
        if (event->type() == QEvent::Show && dialog && !watchedDialogs.contains(dialog)) {
            watchedDialogs << dialog;
            for (QProgressBar *bar : dialog->findChildren<QProgressBar *>()) {
                QObject::connect(bar, &QProgressBar::valueChanged, this,
                    [this, dialog] { onValue(dialog, ProgressWatcher::labelText(dialog)); });
            }
        }
        return false;
    }

private:
    QSet<TLProgressDialog *> watchedDialogs;
};

} // namespace

// One test per slot. The shared server and its tree live for the whole run, while home, person,
// window and the file-chooser record are renewed for each test.
class TestTunelark2Store : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void emptyStoreFolderShowsDownloadsPage();
    void listingWithTicksAndFolders();
    void listingFailure_data();
    void listingFailure();
    void downloadAndImport();
    void downloadAndImportFromUnixStore();
    void downloadReplacesExistingFile();
    void downloadWithNoRowSelected();
    void cancelDuringDownload_data();
    void cancelDuringDownload();
    void failedDownloadReportedOnceAndNotImported();
    void hostileNamesRefused();
    void namesTooLongLeftOut();
    void namesOfNoAlbumFolderRefused();
    void endlessListing_data();
    void endlessListing();
    void downloadBeyondListedSize();
    void runReports_data();
    void runReports();
    void missingStoreSettings_data();
    void missingStoreSettings();
    void refusedKeyringAskedOnce_data();
    void refusedKeyringAskedOnce();

    void importFilesAndPackages();
    void importNothingChosen();
    void importOnlyMidiFiles();
    void fileThatIsNoFileIsNotImported_data();
    void fileThatIsNoFileIsNotImported();
    void cancelDuringSecondPackage();
    void importFailuresReportedOnce();

private:
    // A window whose store folder is at that address, with the server's account.
    Tunelark2 &build(const FtpStore &server, const QUrl &folder);
    // Paths under the data folder of the scratch home, where the tests expect Download, Library
    // and SongLibrary.
    QString dataPath(const QString &name) const { return home->filePath("Music/Tunelark/" + name); }
    QStringList tableRow(int row) const;
    QStringList albumKeys() const;
    void chooseFiles(const QStringList &files);
    void downloadRows(const QList<int> &rows);

    // Declared before store, so it is destroyed after it: the served tree outlives the server,
    // which cleanupTestCase stops first in any case.
    QTemporaryDir storeRoot;
    std::unique_ptr<FtpStore> store;
    std::unique_ptr<windowtesting::ScratchHome> home;
    windowtesting::Person person;
    std::unique_ptr<Tunelark2> window;
    // One entry per call of the file-chooser prompt: "window" or "other" for its parent, then
    // caption, start folder and filter.
    QList<QStringList> fileDialogCalls;
    // Two small album packages with different catalogues and titles. They serve as contents both
    // on servers and in local folders, so downloads and imports can be compared byte for byte.
    QByteArray bestOf = fixture::keyharborAlbum("12345", "Best Of", "Jazz", {"Moon River"});
    QByteArray lateShow = fixture::keyharborAlbum("23456", "Late Show", "Jazz", {"Moon River"});
};

void TestTunelark2Store::initTestCase()
{
    QVERIFY(storeRoot.isValid());
    QDir root(storeRoot.path());
    QVERIFY(root.mkpath("empty"));
    QVERIFY(root.mkpath("shop/Albums"));
    QVERIFY(fixture::writeFile(root.filePath("shop/Best Of.bin"), bestOf));
    QVERIFY(fixture::writeFile(root.filePath("shop/Late Show.bin"), lateShow));
    // Marks that end a URL's path or change an FTP transfer, in the name of a real package.
    QVERIFY(fixture::writeFile(root.filePath("shop/Hits #1 100% ?;type=a.bin"),
                               fixture::keyharborAlbum("34567", "Hits", "Jazz", {"Moon River"})));
    // The shared server starts once, after its tree is complete; tests that need other behaviour
    // start their own.
    store = std::make_unique<FtpStore>(storeRoot.path());
    QVERIFY2(store->start(), qPrintable(store->errorString()));
}

void TestTunelark2Store::cleanupTestCase()
{
    store.reset();
}

void TestTunelark2Store::init()
{
    home = std::make_unique<windowtesting::ScratchHome>();
    QVERIFY(home->isValid());
    person = windowtesting::Person();
    fileDialogCalls.clear();
}

void TestTunelark2Store::cleanup()
{
    // The window goes first and its deferred deletions are flushed before the home folder it used
    // is removed.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    home.reset();
}

// The address, user and password are written and synced before the window is made, and the
// welcome-screen setting is set to 0. Unlike the printing tests, the window is not shown here.
Tunelark2 &TestTunelark2Store::build(const FtpStore &server, const QUrl &folder)
{
    QSettings settings;
    settings.setValue("generaloptions/showwelcomescreen", 0);
    settings.setValue("store/url", folder.toString());
    settings.setValue("store/username", server.user());
    settings.setValue("store/password", server.password());
    settings.sync();
    window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    return *window;
}

QStringList TestTunelark2Store::tableRow(int row) const
{
    auto *table = child<TLTableWidget>(window.get(), "downloadTableWidget");
    QStringList cells;
    for (int column = 0; column < 3; ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        cells << (item ? item->text() : QStringLiteral("<none>"));
    }
    return cells;
}

// The album keys the album table shows, in its order.
QStringList TestTunelark2Store::albumKeys() const
{
    const QAbstractItemModel *albums = child<QTableView>(window.get(), "AlbumTable")->model();
    QStringList keys;
    for (int row = 0; row < albums->rowCount(); ++row)
        keys << albums->index(row, 0).data().toString();
    return keys;
}

// Replaces only the openFileNames prompt. Each call is recorded and returns the given list, where
// an empty list stands for the person choosing nothing.
void TestTunelark2Store::chooseFiles(const QStringList &files)
{
    Tunelark2::Prompts chooser;
    chooser.openFileNames = [this, files](QWidget *parent, const QString &caption, const QString &folder,
                                          const QString &filter) {
        fileDialogCalls << QStringList{parent == window.get() ? "window" : "other", caption, folder, filter};
        return files;
    };
    window->setPrompts(chooser);
}

// Selects whole rows by index (none for an empty list) and triggers Download. The indexes refer to
// a listing made earlier by Check for Downloads.
void TestTunelark2Store::downloadRows(const QList<int> &rows)
{
    auto *table = child<TLTableWidget>(window.get(), "downloadTableWidget");
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    child<QAction>(window.get(), "actionDownload_selected_item_s_from_Keyharbor_Store")->trigger();
}

void TestTunelark2Store::emptyStoreFolderShowsDownloadsPage()
{
    // An empty store folder is no failure: no box, an empty table, and the Downloads page and its
    // tree item under LIBRARY become current.
    Tunelark2 &w = build(*store, store->url("/empty/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(child<TLTableWidget>(&w, "downloadTableWidget")->rowCount(), 0);
    QCOMPARE(child<QStackedWidget>(&w, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("libraryDownloadsPage"));
    QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
    QCOMPARE(bar->currentItem()->text(0), QStringLiteral("Downloads"));
    QCOMPARE(bar->currentItem()->parent()->text(0), QStringLiteral("LIBRARY"));
}

void TestTunelark2Store::listingWithTicksAndFolders()
{
    Tunelark2 &w = build(*store, store->url("/shop/"));
    // Best Of is already in the Download folder before the listing, so only its row is expected to
    // carry the tick.
    QVERIFY(fixture::writeFile(dataPath("Download/Best Of.bin"), bestOf));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    QVERIFY(person.boxes.isEmpty());
    auto *table = child<TLTableWidget>(&w, "downloadTableWidget");
    QCOMPARE(table->rowCount(), 4);
    const QString size = QString::number(bestOf.size());
    // The server's order; a folder shows as a file of size 0; only the file already downloaded has a tick.
    QCOMPARE(tableRow(0), (QStringList{"<none>", "Albums", "0"}));
    QCOMPARE(tableRow(1), (QStringList{"", "Best Of.bin", size}));
    QCOMPARE(tableRow(2).mid(0, 2), (QStringList{"<none>", "Hits #1 100% ?;type=a.bin"}));
    QCOMPARE(tableRow(3), (QStringList{"<none>", "Late Show.bin", QString::number(lateShow.size())}));
    const QTableWidgetItem *tick = table->item(1, 0);
    // The tick is a 16-pixel icon, centred in its cell.
    QCOMPARE(tick->icon().availableSizes().value(0).width(), 16);
    QCOMPARE(tick->textAlignment() & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
    QCOMPARE(child<QStackedWidget>(&w, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("libraryDownloadsPage"));
    // Listing imports nothing: the file already downloaded is not turned into a library album.
    QVERIFY(!QFile::exists(dataPath("Library/Best Of.lbin")));

    // Shown at a fixed size, so the grabbed picture of the table comes out alike on each run.
    w.resize(700, 500);
    w.show();
    QCoreApplication::processEvents();
    dialogtesting::grab(table, "tunelark2-downloads");
}

void TestTunelark2Store::listingFailure_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("serverDown");
    // A store of its own whose listing of an empty folder holds only these lines.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");

    // The shared server's address, with its port swapped for a closed one in listingFailure.
    QTest::newRow("server down") << "/shop/" << true << QStringList()
                                 << "A problem occurred connecting to the Keyharbor music store. Please ensure you are "
                                    "connected to the Internet and try again.";
    // A file's path given where a folder is expected.
    QTest::newRow("not a folder") << "/shop/Best Of.bin" << false << QStringList()
                                  << "A problem occurred while trying to connect to the Keyharbor music store.";
    QTest::newRow("no such folder") << "/closed/" << false << QStringList()
                                    << "A problem occurred while trying to connect to the Keyharbor music store. Error "
                                       "code = 9";
    // Such a listing used to fill the table with its lines, each sized by its third word.
    QTest::newRow("listing of no form the window reads")
        << "/" << false << QStringList { "Morning Songs.bin, 4366 bytes", "Best Of.bin, 16 bytes, new" }
        << "The listing of the Keyharbor music store's folder could not be read: none of its lines names a file or "
           "folder in the MS-DOS or Unix form that Tunelark reads.";
}

// Rows with listing lines use a server of their own over an empty folder that lists just those
// lines. The other rows use the shared server. Two rows, one holding Old.bin, are left in the
// table first, to see what a failed check does to them.
void TestTunelark2Store::listingFailure()
{
    QFETCH(QString, folder);
    QFETCH(bool, serverDown);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QTemporaryDir empty;
    FtpStore own(empty.path());
    for (const QString &line : lines)
        own.addListingLine(line);
    if (!lines.isEmpty())
        QVERIFY2(own.start(), qPrintable(own.errorString()));
    const FtpStore &server = lines.isEmpty() ? *store : own;
    QUrl address = server.url(folder);
    if (serverDown)
        address.setPort(fixture::closedPort());
    Tunelark2 &w = build(server, address);
    auto *table = child<TLTableWidget>(&w, "downloadTableWidget");
    // What an earlier listing left.
    table->setRowCount(2);
    table->setItem(0, 1, new QTableWidgetItem("Old.bin"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.parent, &w);
    QCOMPARE(box.title, QStringLiteral("Attention!"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The failed check clears the old items but keeps the row count. It leaves the music page
    // current instead of switching to Downloads.
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(!table->item(0, 1));
    QCOMPARE(child<QStackedWidget>(&w, "stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("libraryMusicPage"));
}

void TestTunelark2Store::downloadAndImport()
{
    Tunelark2 &w = build(*store, store->url("/shop/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    // The watcher starts after the listing, so its texts come from the download run alone.
    ProgressWatcher progress(&w);
    // Rows 1 and 2, in the server order shown by listingWithTicksAndFolders, are Best Of.bin and
    // the Hits package with URL marks in its name.
    downloadRows({1, 2});

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(filesBelow(dataPath("Download")), (QStringList{"Best Of.bin", "Hits #1 100% ?;type=a.bin"}));
    QCOMPARE(readFile(dataPath("Download/Best Of.bin")), bestOf);
    QCOMPARE(readFile(dataPath("Download/Hits #1 100% ?;type=a.bin")),
             readFile(storeRoot.filePath("shop/Hits #1 100% ?;type=a.bin")));
    // Each download becomes a library file of the same base name ending in .lbin, and its album
    // key is that base name, marks included.
    QCOMPARE(filesBelow(dataPath("Library")), (QStringList{"Best Of.lbin", "Hits #1 100% ?;type=a.lbin"}));
    QCOMPARE(albumKeys(), (QStringList{"Best Of", "Hits #1 100% ?;type=a"}));
    QVERIFY(progress.texts.filter("Downloading Best Of.bin ...").size() > 0);
    QVERIFY(progress.texts.filter("Importing Keyharbor album Best Of.bin ...").size() > 0);
    // The store's address carries the account's password: no text the window showed has it.
    QVERIFY(!progress.texts.join('\n').contains(store->passwordMark()));
    QVERIFY(!progress.texts.join('\n').contains(store->user()));
    // The dialogs are gone with the run.
    QVERIFY(w.findChildren<TLProgressDialog *>().isEmpty());
}

// A store on a server that lists in the Unix form used to show every file under a name from its
// group on and the owner as its size, and Download found no size to fetch by.
void TestTunelark2Store::downloadAndImportFromUnixStore()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("Albums"));
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), bestOf));
    // Two blanks inside the name must survive the blank-separated columns of the Unix listing.
    QVERIFY(fixture::writeFile(root.filePath("Late  Show.bin"), lateShow));
    // Listed with its year; the one written now with its time.
    QVERIFY(fixture::dateBack(root.filePath("Late  Show.bin")));
    // A symbolic link to Best Of.bin, which the test expects to be left out of the table.
    QVERIFY(QFile::link("Best Of.bin", root.filePath("Newest.bin")));
    FtpStore shop(root.path());
    // This server lists in Unix form instead of its default form.
    shop.setListing(FtpStore::UnixListing);
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    QVERIFY(person.boxes.isEmpty());
    // The folder with the size 0 of a folder; the link is no package of the store.
    QCOMPARE(child<TLTableWidget>(&w, "downloadTableWidget")->rowCount(), 3);
    QCOMPARE(tableRow(0), (QStringList { "<none>", "Albums", "0" }));
    QCOMPARE(tableRow(1), (QStringList { "<none>", "Best Of.bin", QString::number(bestOf.size()) }));
    QCOMPARE(tableRow(2), (QStringList { "<none>", "Late  Show.bin", QString::number(lateShow.size()) }));
    downloadRows({ 1, 2 });

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(filesBelow(dataPath("Download")), (QStringList { "Best Of.bin", "Late  Show.bin" }));
    QCOMPARE(readFile(dataPath("Download/Late  Show.bin")), lateShow);
    QCOMPARE(filesBelow(dataPath("Library")), (QStringList { "Best Of.lbin", "Late  Show.lbin" }));
    QCOMPARE(albumKeys(), (QStringList { "Best Of", "Late  Show" }));
}

void TestTunelark2Store::downloadReplacesExistingFile()
{
    Tunelark2 &w = build(*store, store->url("/shop/"));
    QVERIFY(fixture::writeFile(dataPath("Download/Best Of.bin"), "an earlier download"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    QCOMPARE(tableRow(1).first(), QString(""));
    downloadRows({1});

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(filesBelow(dataPath("Download")), QStringList{"Best Of.bin"});
    QCOMPARE(readFile(dataPath("Download/Best Of.bin")), bestOf);
    // The library copy equals the package byte for byte, so the import took the new download, not
    // the earlier text.
    QCOMPARE(readFile(dataPath("Library/Best Of.lbin")), bestOf);
}

void TestTunelark2Store::downloadWithNoRowSelected()
{
    Tunelark2 &w = build(*store, store->url("/shop/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    // Put there behind the window's back: only a reload of the album library shows it.
    QVERIFY(fixture::writeFile(dataPath("Library/Late Show.lbin"), lateShow));
    QVERIFY(albumKeys().isEmpty());
    // An empty selection downloads nothing, yet the album table is reloaded, as the Late Show key
    // shows afterwards.
    downloadRows({});

    QVERIFY(person.boxes.isEmpty());
    QVERIFY(filesBelow(dataPath("Download")).isEmpty());
    QCOMPARE(albumKeys(), QStringList{"Late Show"});
}

void TestTunelark2Store::cancelDuringDownload_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    // Escape used to hide the dialog and let the downloads run on, all three of them.
    QTest::newRow("Escape") << true;
}

void TestTunelark2Store::cancelDuringDownload()
{
    QFETCH(bool, escape);
    // 3 MiB at 256 KiB a second takes about 12 seconds, which leaves the watcher many ticks in
    // which to see B big.bin part-way through.
    const QByteArray big = fixture::storeFileBytes(3 * 1024 * 1024);
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("A small.bin"), bestOf));
    QVERIFY(fixture::writeFile(root.filePath("B big.bin"), big));
    QVERIFY(fixture::writeFile(root.filePath("C after.bin"), lateShow));
    FtpStore slow(root.path());
    slow.setRate(256 * 1024);
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));

    Tunelark2 &w = build(slow, slow.url("/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    QCOMPARE(child<TLTableWidget>(&w, "downloadTableWidget")->rowCount(), 3);
    ProgressWatcher progress(&w);
    bool cancelled = false;
    progress.onDialog = [&](TLProgressDialog *dialog, const QString &text) {
        // Acts once, on the first text that names B big.bin and also holds " of ", whichever
        // dialog shows it.
        if (!cancelled && text.contains("B big.bin ...") && text.contains(" of ")) {
            cancelled = true;
            if (escape) {
                // Escape must not hide the dialog: it is expected to be still visible right after
                // the key.
                QTest::keyClick(dialog, Qt::Key_Escape);
                QVERIFY(dialog->isVisible());
            } else {
                // Clicks every push button of the dialog, its Cancel button among them.
                for (QPushButton *button : dialog->findChildren<QPushButton *>())
                    button->click();
            }
        }
    };
    downloadRows({0, 1, 2});

    QVERIFY(cancelled);
    QVERIFY(person.boxes.isEmpty());
    // The partial file went; the file before it was imported, the one after it never fetched.
    QCOMPARE(filesBelow(dataPath("Download")), QStringList{"A small.bin"});
    QCOMPARE(filesBelow(dataPath("Library")), QStringList{"A small.lbin"});
    QCOMPARE(albumKeys(), QStringList{"A small"});
    // No text ever named C after.bin, so the run ended before that file was begun.
    QVERIFY(progress.texts.filter("C after.bin").isEmpty());
}

// A download that failed used to be handed on to the import like one that worked, and nobody was told.
void TestTunelark2Store::failedDownloadReportedOnceAndNotImported()
{
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Gone.bin"), lateShow));
    QVERIFY(fixture::writeFile(root.filePath("Kept.bin"), bestOf));
    FtpStore shop(root.path());
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    // An earlier file of the same name is placed before the listing, and the server's copy is
    // deleted after it. The row exists, but its fetch fails.
    QVERIFY(fixture::writeFile(dataPath("Download/Gone.bin"), "an earlier download"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    QVERIFY(QFile::remove(root.filePath("Gone.bin")));
    ProgressWatcher progress(&w);
    downloadRows({0, 1});

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Attention!"));
    QCOMPARE(box.text, importProblems
                           + "<ul><li><b>Gone.bin</b> could not be downloaded: Remote file not found (error code "
                             "78).</li></ul>");
    // The earlier file stays as it was: the failed download does not replace it.
    QCOMPARE(readFile(dataPath("Download/Gone.bin")), QByteArray("an earlier download"));
    QCOMPARE(filesBelow(dataPath("Library")), QStringList{"Kept.lbin"});
    // Neither the box nor any progress text may hold the server's passwordMark.
    QVERIFY(!(box.text + progress.texts.join('\n')).contains(shop.passwordMark()));
}

// Store file names used to become paths of the Download folder and parts of the address as they were.
void TestTunelark2Store::hostileNamesRefused()
{
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), bestOf));
    // Two awkward names that the server really has, and two hand-written listing lines: a path
    // reaching into the Library folder, and the parent folder.
    QVERIFY(fixture::writeFile(root.filePath("Evil\\Back.bin"), lateShow));
    QVERIFY(fixture::writeFile(root.filePath(QString("Evil") + QChar(0x1b) + ".bin"), lateShow));
    FtpStore shop(root.path());
    shop.addListingLine("01-02-20  03:04PM                   16 ../Library/Evil.lbin")
        .addListingLine("01-02-20  03:04PM       <DIR>          ..");
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    // The person's own album sits where ../Library/Evil.lbin would land if the store name were
    // used as a path below Download.
    QVERIFY(fixture::writeFile(dataPath("Library/Evil.lbin"), "the user's own album"));
    // Taken before the listing, so the only new entries allowed are Best Of's download and its
    // library file.
    const QStringList before = filesBelowHomeButCache(home->path());
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    // Shown, without a tick for what lies outside the Download folder.
    QCOMPARE(tableRow(0), (QStringList{"<none>", "Best Of.bin", QString::number(bestOf.size())}));
    QCOMPARE(tableRow(3), (QStringList{"<none>", "../Library/Evil.lbin", "16"}));
    QCOMPARE(tableRow(4), (QStringList{"<none>", "..", "0"}));
    auto *table = child<TLTableWidget>(&w, "downloadTableWidget");
    table->selectAll();
    child<QAction>(&w, "actionDownload_selected_item_s_from_Keyharbor_Store")->trigger();

    QCOMPARE(person.boxes.size(), 1);
    const QString refused = " was not downloaded: the store lists it under a name that cannot be a file of the "
                            "Download folder.";
    // Refusals are listed one item each, and only Best Of goes through; the person's album keeps
    // its bytes.
    QCOMPARE(person.boxes.first().text,
             importProblems + "<ul><li><b>Evil" + QChar(0x1b) + ".bin</b>" + refused + "</li><li><b>Evil\\Back.bin</b>"
                 + refused + "</li><li><b>../Library/Evil.lbin</b>" + refused + "</li><li><b>..</b>" + refused
                 + "</li></ul>");
    QStringList after = before;
    after << "Music/Tunelark/Download/Best Of.bin" << "Music/Tunelark/Library/Best Of.lbin";
    after.sort();
    QCOMPARE(filesBelowHomeButCache(home->path()), after);
    QCOMPARE(readFile(dataPath("Library/Evil.lbin")), QByteArray("the user's own album"));
}

// A store name of a mebibyte used to fill a row, and its download froze the window for many
// seconds while the progress label and dialog grew to millions of pixels.
void TestTunelark2Store::namesTooLongLeftOut()
{
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), bestOf));
    FtpStore shop(root.path());
    // fits is 125 copies of one character plus "x.bin". The longer listed name has one more copy,
    // and its row is expected to be left out.
    const QString fits = QString(125, QChar(0xE9)) + "x.bin";
    // A one-mebibyte name in Unix form and the longer name in MS-DOS form are both left out of the
    // table, while fits stays as row 1.
    shop.addListingLine("-rw-r--r-- 1 owner group 16 Dec 17 04:47 " + QString(1024 * 1024, 'a') + ".bin")
        .addListingLine("01-02-20  03:04PM                   16 " + QString(126, QChar(0xE9)) + ".bin")
        .addListingLine("01-02-20  03:04PM                   16 " + fits);
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(child<TLTableWidget>(&w, "downloadTableWidget")->rowCount(), 2);
    QCOMPARE(tableRow(0), (QStringList { "<none>", "Best Of.bin", QString::number(bestOf.size()) }));
    QCOMPARE(tableRow(1), (QStringList { "<none>", fits, "16" }));

    // Its library name is a byte longer: it used to be fetched whole, then refused at the rename.
    downloadRows({ 1 });
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().text,
        importProblems + "<ul><li><b>" + fits +
            "</b> was not downloaded: its name in the library would be longer than a file name may be.</li></ul>");
    // Download is read with hidden entries included, so no partial or temporary file of the
    // refused download remains.
    QCOMPARE(QDir(dataPath("Download")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// These used to be downloaded and imported as albums whose keys, "..", "." and "", name no
// folder: never synced, with no reason given, nor printed with their covers.
void TestTunelark2Store::namesOfNoAlbumFolderRefused()
{
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), bestOf));
    // Without ".bin", these names give the keys "..", "." and the empty string.
    for (const QString &name : QStringList { "...bin", "..bin", ".bin" })
        QVERIFY(fixture::writeFile(root.filePath(name), lateShow));
    FtpStore shop(root.path());
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    auto *table = child<TLTableWidget>(&w, "downloadTableWidget");
    QCOMPARE(table->rowCount(), 4);
    ProgressWatcher progress(&w);
    table->selectAll();
    child<QAction>(&w, "actionDownload_selected_item_s_from_Keyharbor_Store")->trigger();

    QCOMPARE(person.boxes.size(), 1);
    // The three refusals come in one box, and Best Of still downloads and imports.
    const QString refused = " was not downloaded: its name gives no album name that can be a folder of the library.";
    QCOMPARE(person.boxes.first().text,
        importProblems + "<ul><li><b>...bin</b>" + refused + "</li><li><b>..bin</b>" + refused +
            "</li><li><b>.bin</b>" + refused + "</li></ul>");
    // Not even fetched.
    QCOMPARE(progress.texts.filter(QRegularExpression("Downloading \\.")), QStringList());
    QCOMPARE(filesBelow(dataPath("Download")), QStringList { "Best Of.bin" });
    QCOMPARE(filesBelow(dataPath("Library")), QStringList { "Best Of.lbin" });
    QCOMPARE(albumKeys(), QStringList { "Best Of" });
}

void TestTunelark2Store::endlessListing_data()
{
    QTest::addColumn<bool>("cancel");
    // A listing without end used to be gathered in the interface thread, the window frozen, until
    // the memory ran out.
    QTest::newRow("refused at its limit") << false;
    QTest::newRow("cancelled") << true;
}

void TestTunelark2Store::endlessListing()
{
    QFETCH(bool, cancel);
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Best Of.bin"), bestOf));
    FtpStore shop(root.path());
    // The server keeps sending listing lines without end.
    shop.setEndlessListing();
    // Slow enough that a cancel comes long before the limit.
    if (cancel)
        shop.setRate(64 * 1024);
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    ProgressWatcher progress(&w);
    bool cancelled = false;
    // Presses Escape on the first dialog seen, once, and only in the cancel row.
    progress.onDialog = [&](TLProgressDialog *dialog, const QString &) {
        if (cancel && !cancelled) {
            cancelled = true;
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    };
    // The check must raise the memory peak by less than 64 MiB, which holds the 8 MB listing limit
    // with room to spare.
    const long before = peakMemoryKiB();
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();

    // The window went on with its events while the listing ran, under the busy dialog.
    QVERIFY(progress.texts.filter("Checking the Keyharbor music store for downloads ...").size() > 0);
    // The busy dialog is gone once the action returns, whether it was refused or cancelled.
    QVERIFY(w.findChildren<TLProgressDialog *>().isEmpty());
    QVERIFY2(peakMemoryKiB() - before < 64 * 1024, qPrintable(QString::number(peakMemoryKiB() - before)));
    // No row was filled from the partial listing.
    QVERIFY(!child<TLTableWidget>(&w, "downloadTableWidget")->item(0, 1));
    if (cancel) {
        QVERIFY(cancelled);
        QVERIFY(person.boxes.isEmpty());
        return;
    }
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().title, QStringLiteral("Attention!"));
    QCOMPARE(person.boxes.first().text,
        QStringLiteral("The Keyharbor music store sent a listing of more than 8 MB, far more than a store folder "
                       "holds, so it was not read. Please try again later."));
}

// A server that sent more than it listed used to fill the disk before the transfer failed.
void TestTunelark2Store::downloadBeyondListedSize()
{
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath("Endless.bin"), bestOf));
    QVERIFY(fixture::writeFile(root.filePath("Kept.bin"), lateShow));
    FtpStore shop(root.path());
    // Endless.bin is listed at bestOf's size, but the server sends it without end.
    shop.setEndlessFile("Endless.bin");
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
    QCOMPARE(tableRow(0), (QStringList { "<none>", "Endless.bin", QString::number(bestOf.size()) }));
    const long before = peakMemoryKiB();
    downloadRows({ 0, 1 });

    QCOMPARE(person.boxes.size(), 1);
    // The reported limit is the listed size plus 64 KiB, as the expected text builds it: a file
    // listed at 1000 bytes would give 66536. Kept.bin still goes through after the failure.
    QCOMPARE(person.boxes.first().text,
        importProblems +
            QStringLiteral("<ul><li><b>Endless.bin</b> could not be downloaded: The store sent more than the "
                           "%1 bytes expected of this file; nothing of it was kept.</li></ul>")
                .arg(bestOf.size() + 64 * 1024));
    QCOMPARE(filesBelow(dataPath("Download")), QStringList { "Kept.bin" });
    QCOMPARE(filesBelow(dataPath("Library")), QStringList { "Kept.lbin" });
    QVERIFY(peakMemoryKiB() - before < 64 * 1024);
}

void TestTunelark2Store::runReports_data()
{
    // fromStore picks download from the server or import through the chooser. inLibraryBefore
    // places an older Best Of in the library first. line is the single list item expected, and
    // library is the Library folder's expected contents.
    QTest::addColumn<bool>("fromStore");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("inLibraryBefore");
    // The line of the one message after the run.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("library");

    const QString again = " was not imported: the library holds an album of that name already. Delete that album "
                          "first to import this file in its place.";
    const QString noAlbum = " could not be imported: The file is no album package that the library can read, or it "
                            "holds no songs.";
    const QString notPlain = " was not downloaded: the store lists it under a name that cannot be a file of the "
                             "Download folder.";
    // Gzip data whose content is plain text rather than a tar archive.
    const QByteArray gzipText = fixture::gzipCompress("no tar archive in here\n");
    // Package-sized bytes that form no album, also used as the big store file in
    // cancelDuringDownload.
    QByteArray randomBytes = fixture::storeFileBytes(4096);

    // These used to pass without a word: the library kept its old copy, or took a useless file.
    QTest::newRow("album already in the library")
        << false << "Best Of.bin" << bestOf << true << "<b>Best Of.bin</b>" + again << QStringList { "Best Of.lbin" };
    QTest::newRow("downloaded album already in the library")
        << true << "Best Of.bin" << bestOf << true << "<b>Best Of.bin</b>" + again << QStringList { "Best Of.lbin" };
    QTest::newRow("random bytes") << false << "Noise.bin" << randomBytes << false << "<b>Noise.bin</b>" + noAlbum
                                  << QStringList();
    QTest::newRow("gzip without a tar archive")
        << false << "Packed.bin" << gzipText << false << "<b>Packed.bin</b>" + noAlbum << QStringList();
    // A zero-byte file on the server, listed and downloaded, then refused at import.
    QTest::newRow("empty store file") << true << "Empty.bin" << QByteArray() << false
                                      << "<b>Empty.bin</b> could not be imported: The file is empty." << QStringList();
    QTest::newRow("text file named as MIDI") << false << "Notes.mid" << QByteArray("just some notes\n") << false
                                             << "<b>Notes.mid</b> was not copied: it is no MIDI file that the library "
                                                "can read."
                                             << QStringList();
    QTest::newRow("store name ending in a blank")
        << true << "Spaced.bin " << bestOf << false << "<b>Spaced.bin </b>" + notPlain << QStringList();
    QTest::newRow("store name ending in a dot")
        << true << "Dotted.bin." << bestOf << false << "<b>Dotted.bin.</b>" + notPlain << QStringList();

    // These used to land in the library under a name the album table does not list, where the
    // window could neither show nor delete them.
    const QString zeroWidth = "Album.bin" + QString(QChar(0x200B));
    const QString notDownloaded = " was not downloaded: its name does not end in \".bin\", so the album table could "
                                  "not list it.";
    // The import reasons come HTML-escaped (&quot;), while the download reasons keep plain quotes,
    // so each text must match its own path.
    const QString notImported = " could not be imported: Its name does not end in &quot;.bin&quot;, so the album "
                                "table could not list it.";
    QTest::newRow("store name with a zero-width space after .bin")
        << true << zeroWidth << bestOf << false << "<b>" + zeroWidth + "</b>" + notPlain << QStringList();
    QTest::newRow("store name packed after .bin")
        << true << "Album.bin.gz" << bestOf << false << "<b>Album.bin.gz</b>" + notDownloaded << QStringList();
    QTest::newRow("file with a zero-width space after .bin")
        << false << zeroWidth << bestOf << false << "<b>" + zeroWidth + "</b>" + notImported << QStringList();
    QTest::newRow("file packed after .bin")
        << false << "Album.bin.gz" << bestOf << false << "<b>Album.bin.gz</b>" + notImported << QStringList();

    // These used to become albums whose keys name no folder, which could never be synced.
    const QString noFolder = " could not be imported: Its name gives no album name that can be a folder of the "
                             "library.";
    // Each name yields a key that names no folder, and the import refuses it.
    for (const QString &name : QStringList { "...bin", "..bin", ".bin" })
        QTest::newRow(qPrintable("file named " + name))
            << false << name << bestOf << false << "<b>" + name + "</b>" + noFolder << QStringList();
}

// Every row must give exactly one rich-text Warning box listing its single problem. The library
// must hold only the expected files, an older Best Of must keep its bytes, and no song may be
// added.
void TestTunelark2Store::runReports()
{
    QFETCH(bool, fromStore);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, inLibraryBefore);
    QFETCH(QString, line);
    QFETCH(QStringList, library);
    QTemporaryDir root;
    QVERIFY(fixture::writeFile(root.filePath(name), content));
    FtpStore shop(root.path());
    QVERIFY2(shop.start(), qPrintable(shop.errorString()));
    Tunelark2 &w = build(shop, shop.url("/"));
    // The older package has another title, so its bytes differ from bestOf and the check
    // afterwards can tell them apart.
    const QByteArray older = fixture::keyharborAlbum("12345", "Best Of, first pressing", "Jazz", { "Moon River" });
    if (inLibraryBefore)
        QVERIFY(fixture::writeFile(dataPath("Library/Best Of.lbin"), older));
    const QStringList songsBefore = filesBelow(dataPath("SongLibrary"));

    if (fromStore) {
        child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
        QCOMPARE(tableRow(0).value(1), name);
        downloadRows({ 0 });
    } else {
        chooseFiles({ root.filePath(name) });
        child<QAction>(&w, "actionImport_to_Library")->trigger();
    }

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.format, Qt::RichText);
    QCOMPARE(box.text, importProblems + "<ul><li>" + line + "</li></ul>");
    QCOMPARE(filesBelow(dataPath("Library")), library);
    if (inLibraryBefore)
        QCOMPARE(readFile(dataPath("Library/Best Of.lbin")), older);
    QCOMPARE(filesBelow(dataPath("SongLibrary")), songsBefore);
}

void TestTunelark2Store::missingStoreSettings_data()
{
    QTest::addColumn<QStringList>("empty");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("keyringAsked");
    QTest::newRow("store folder") << QStringList { "store/url" } << QStringList { "store/url" } << false;
    QTest::newRow("user name") << QStringList { "store/username" } << QStringList { "store/username" } << false;
    QTest::newRow("password") << QStringList { "store/password" } << QStringList { "store/password" } << true;
    // The password is looked for once the other two are given.
    QTest::newRow("all three, as on a fresh install") << QStringList { "store/url", "store/username", "store/password" }
                                                      << QStringList { "store/url", "store/username" } << false;
}

// A fresh install used to answer Check for Downloads with "... Error code = 3", naming nothing.
void TestTunelark2Store::missingStoreSettings()
{
    QFETCH(QStringList, empty);
    QFETCH(QStringList, listed);
    QFETCH(bool, keyringAsked);
    build(*store, store->url("/shop/"));
    // The fake keyring records reads and writes, so the test can tell whether it was consulted at
    // all.
    windowtesting::FakeKeyring keyring;
    Tunelark2::Prompts withKeyring;
    withKeyring.keyring = keyring.keyring();
    window->setPrompts(withKeyring);
    QSettings settings;
    // The keys are removed after build wrote them and before the action runs.
    for (const QString &key : empty)
        settings.remove(key);
    settings.sync();
    ProgressWatcher progress(window.get());
    child<QAction>(window.get(), "actionCheck_For_Downloads")->trigger();

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY2(box.text.startsWith("Check for Downloads needs these settings, which have no usable value yet:"),
        qPrintable(box.text));
    // Each key appears on its own indented line as "key: " exactly when it is expected among the
    // missing ones.
    for (const QString &key : QStringList { "store/url", "store/username", "store/password" })
        QCOMPARE(box.text.contains("\n    " + key + ": "), listed.contains(key));
    QVERIFY(box.text.contains("The settings live in this file:\n    " + settings.fileName() + "\n"));
    QCOMPARE(box.text.contains("keyring"), listed.contains("store/password"));
    // With the address or the user name missing, the keyring used to be asked all the same, and a
    // locked one to be unlocked, for an action that could not go on.
    QCOMPARE(!keyring.reads.isEmpty() || !keyring.writes.isEmpty(), keyringAsked);
    // The store was not asked.
    QVERIFY(progress.texts.isEmpty());
    // A real message box is built from the recorded values, shown and grabbed for a person to look
    // at. The data tag becomes a name of lowercase words and dashes: "all three, as on a fresh
    // install" gives all-three-as-on-a-fresh-install.
    QMessageBox look(box.icon, box.title, QString(), box.buttons);
    look.setTextFormat(box.format);
    look.setText(box.text);
    look.show();
    QVERIFY(QTest::qWaitForWindowExposed(&look));
    dialogtesting::grab(&look,
        "box-missing-store-settings-" +
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]+"), "-"));
}

void TestTunelark2Store::refusedKeyringAskedOnce_data()
{
    QTest::addColumn<bool>("passwordInSettings");
    QTest::addColumn<int>("tableRows");
    QTest::addColumn<int>("boxes");

    // The desktop asks for a new keyring's password at the write; cancelled, the write fails.
    QTest::newRow("cancelled keyring, the settings' password serves") << true << 4 << 0;
    // With no password anywhere, each of the two checks gives its own box and fills no row.
    QTest::newRow("no keyring and no password in the settings") << false << 0 << 2;
}

// A keyring that refused used to be asked again at every store action: where none is set up, the
// person met the desktop's question for a new keyring's password each time.
void TestTunelark2Store::refusedKeyringAskedOnce()
{
    QFETCH(bool, passwordInSettings);
    QFETCH(int, tableRows);
    QFETCH(int, boxes);
    build(*store, store->url("/shop/"));
    windowtesting::FakeKeyring keyring;
    // available set to false makes the fake keyring refuse.
    keyring.available = false;
    Tunelark2::Prompts withKeyring;
    withKeyring.keyring = keyring.keyring();
    window->setPrompts(withKeyring);
    if (!passwordInSettings)
        QSettings().remove("store/password");

    // Two checks in a row: across both, the keyring may be asked once, by a read or a write, and
    // the row count must match each time.
    for (int action = 0; action < 2; ++action) {
        child<QAction>(window.get(), "actionCheck_For_Downloads")->trigger();
        QCOMPARE(child<TLTableWidget>(window.get(), "downloadTableWidget")->rowCount(), tableRows);
    }

    QCOMPARE(keyring.reads.size() + keyring.writes.size(), 1);
    QCOMPARE(person.boxes.size(), boxes);
    // Nothing written back: the settings keep the password they had.
    QCOMPARE(QSettings().value("store/password").toString(), passwordInSettings ? store->password() : QString());
}

void TestTunelark2Store::importFilesAndPackages()
{
    QTemporaryDir chosen;
    // Two MIDI songs built with different numbers, so their bytes differ and LOUD.MID can be
    // identified in the library.
    QVERIFY(fixture::writeFile(chosen.filePath("Song.mid"), windowtesting::midiSong(QByteArray(), 60)));
    QVERIFY(fixture::writeFile(chosen.filePath("LOUD.MID"), windowtesting::midiSong(QByteArray(), 62)));
    QVERIFY(fixture::writeFile(chosen.filePath("Best Of.bin"), bestOf));
    QVERIFY(fixture::writeFile(chosen.filePath("Late Show.BIN"), lateShow));
    QVERIFY(fixture::writeFile(chosen.filePath("notes.txt"), "not an album"));
    Tunelark2 &w = build(*store, store->url("/shop/"));
    // An existing Song.mid in the song library, which the import must leave unchanged.
    QVERIFY(fixture::writeFile(dataPath("SongLibrary/Song.mid"), "the user's own song"));
    chooseFiles({chosen.filePath("Song.mid"), chosen.filePath("Best Of.bin"), chosen.filePath("LOUD.MID"),
                 chosen.filePath("notes.txt"), chosen.filePath("Late Show.BIN")});
    ProgressWatcher progress(&w);
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    // One chooser call, parented to the window, with an empty start folder and a filter for .bin
    // and .mid.
    QCOMPARE(fileDialogCalls, (QList<QStringList>{{"window", "Select Keyharbor Album or General MIDI file(s)", "",
                                                   "Music (*.bin *.mid)"}}));
    // An existing song is not replaced, and the message says so; whatever is not a MIDI file goes
    // to the import, which takes only album packages.
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().format, Qt::RichText);
    QCOMPARE(person.boxes.first().text,
        importProblems +
            "<ul><li><b>Song.mid</b> was not copied: the song library holds a song of that name already. "
            "Delete that song first to import this file in its place.</li><li><b>notes.txt</b> could not be "
            "imported: Its name does not end in &quot;.bin&quot;, so the album table could not list it.</li></ul>");
    // Upper-case extensions pass: LOUD.MID is copied, and Late Show.BIN becomes Late Show.lbin.
    QCOMPARE(filesBelow(dataPath("SongLibrary")), (QStringList{"LOUD.MID", "Song.mid"}));
    QCOMPARE(readFile(dataPath("SongLibrary/Song.mid")), QByteArray("the user's own song"));
    QCOMPARE(readFile(dataPath("SongLibrary/LOUD.MID")), windowtesting::midiSong(QByteArray(), 62));
    QCOMPARE(filesBelow(dataPath("Library")), (QStringList { "Best Of.lbin", "Late Show.lbin" }));
    QCOMPARE(albumKeys(), (QStringList{"Best Of", "Late Show"}));
    // Three distinct import texts, one for each non-MIDI file chosen, notes.txt included, though
    // it then fails.
    QCOMPARE(progress.texts.filter("Importing Keyharbor album").size(), 3);

    QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
    QTreeWidgetItem *generalMidi = bar->findItems("General MIDI", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(generalMidi);
    // Clicking General MIDI shows the song library in playlistView, with its two songs.
    emit bar->itemClicked(generalMidi, 0);
    QCOMPARE(child<QTableView>(&w, "playlistView")->model()->rowCount(), 2);
}

void TestTunelark2Store::importNothingChosen()
{
    Tunelark2 &w = build(*store, store->url("/shop/"));
    QVERIFY(fixture::writeFile(dataPath("Library/Late Show.lbin"), lateShow));
    // An empty list means the person closed the chooser without choosing.
    chooseFiles({});
    ProgressWatcher progress(&w);
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    QCOMPARE(fileDialogCalls.size(), 1);
    QVERIFY(progress.texts.isEmpty());
    QVERIFY(person.boxes.isEmpty());
    // No reload: the album put there meanwhile is not shown.
    QVERIFY(albumKeys().isEmpty());
}

void TestTunelark2Store::importOnlyMidiFiles()
{
    QTemporaryDir chosen;
    QVERIFY(fixture::writeFile(chosen.filePath("Song.mid"), windowtesting::midiSong(QByteArray(), 60)));
    Tunelark2 &w = build(*store, store->url("/shop/"));
    // Placed before the import: its key showing afterwards proves the album table was reloaded,
    // though only a MIDI file was chosen.
    QVERIFY(fixture::writeFile(dataPath("Library/Late Show.lbin"), lateShow));
    chooseFiles({chosen.filePath("Song.mid")});
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(filesBelow(dataPath("SongLibrary")), QStringList{"Song.mid"});
    QCOMPARE(albumKeys(), QStringList{"Late Show"});
    QVERIFY(w.findChildren<TLProgressDialog *>().isEmpty());
}

void TestTunelark2Store::fileThatIsNoFileIsNotImported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line"); // the report's line for it
    // Opened to be copied, a pipe held the window for ever, and the files after it never came.
    const QString notCopied = "<b>Tune.mid</b> was not copied: it is no regular file.";
    QTest::newRow("a pipe named as a MIDI file") << "Tune.mid" << "pipe" << notCopied;
    QTest::newRow("a link to a pipe named as a MIDI file") << "Tune.mid" << "link to a pipe" << notCopied;
    const QString notImported = "<b>Pipe Album.bin</b> could not be imported: It is no regular file.";
    QTest::newRow("a pipe named as a package") << "Pipe Album.bin" << "pipe" << notImported;
    QTest::newRow("a link to a pipe named as a package") << "Pipe Album.bin" << "link to a pipe" << notImported;
}

void TestTunelark2Store::fileThatIsNoFileIsNotImported()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QTemporaryDir chosen;
    // writeLeftover makes a pipe, or a link to a pipe, under the given name, according to kind.
    QVERIFY(fixture::writeLeftover(chosen.filePath(name), kind));
    QVERIFY(fixture::writeFile(chosen.filePath("Best Of.bin"), bestOf));
    Tunelark2 &w = build(*store, store->url("/shop/"));
    chooseFiles({ chosen.filePath(name), chosen.filePath("Best Of.bin") });
    {
        // Guards only the trigger, the step that could block on opening the pipe.
        const fixture::Watchdog watchdog("the import of a pipe named as a file to import", 60);
        child<QAction>(&w, "actionImport_to_Library")->trigger();
    }

    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().text, importProblems + "<ul><li>" + line + "</li></ul>");
    QCOMPARE(filesBelow(dataPath("SongLibrary")), QStringList());
    QCOMPARE(filesBelow(dataPath("Library")), QStringList { "Best Of.lbin" });
    QCOMPARE(albumKeys(), QStringList { "Best Of" });
    struct stat status
    {
    };
    // stat follows a link, so in both kinds the path still leads to a FIFO: the import neither
    // replaced nor removed it.
    QCOMPARE(::stat(QFile::encodeName(chosen.filePath(name)).constData(), &status), 0);
    QVERIFY(S_ISFIFO(status.st_mode));
}

void TestTunelark2Store::cancelDuringSecondPackage()
{
    QTemporaryDir chosen;
    QVERIFY(fixture::writeFile(chosen.filePath("One.bin"), bestOf));
    QVERIFY(fixture::writeFile(chosen.filePath("Three.bin"), lateShow));
    // Two.bin, the second of the three chosen, is the package during which the run is cancelled.
    const QString second = chosen.filePath("Two.bin");
    QVERIFY(fixture::writeFile(second, lateShow));
    Tunelark2 &w = build(*store, store->url("/shop/"));
    chooseFiles({chosen.filePath("One.bin"), second, chosen.filePath("Three.bin")});
    // At the second package's first value, while it is being imported.
    ValueWatcher values;
    bool cancelled = false;
    // dialog->cancel() is called from within the value change, while Two.bin is being imported.
    // cancelled keeps later values from acting again.
    values.onValue = [&](TLProgressDialog *dialog, const QString &text) {
        if (cancelled || !text.contains("Two.bin"))
            return;
        cancelled = true;
        dialog->cancel();
    };
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    QVERIFY(cancelled);
    QVERIFY(person.boxes.isEmpty());
    // The package being imported is finished; the one behind it is not taken.
    QCOMPARE(filesBelow(dataPath("Library")), (QStringList{"One.lbin", "Two.lbin"}));
    // Two.lbin holds the whole package, so the package in progress was finished, not cut off.
    QCOMPARE(readFile(dataPath("Library/Two.lbin")), lateShow);
    QCOMPARE(albumKeys(), (QStringList{"One", "Two"}));
}

// Failed imports used to pass without a word, or with one box for each file.
void TestTunelark2Store::importFailuresReportedOnce()
{
    QTemporaryDir chosen;
    QVERIFY(fixture::writeFile(chosen.filePath("Good.bin"), bestOf));
    QVERIFY(fixture::writeFile(chosen.filePath("Good.mid"), windowtesting::midiSong(QByteArray(), 60)));
    Tunelark2 &w = build(*store, store->url("/shop/"));
    // Gone.mid and Rock & <Roll>.bin do not exist. The second's name also checks that &, < and >
    // are escaped in the rich-text report.
    chooseFiles({chosen.filePath("Gone.mid"), chosen.filePath("Rock & <Roll>.bin"), chosen.filePath("Good.bin"),
                 chosen.filePath("Good.mid")});
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.parent, &w);
    QCOMPARE(box.title, QStringLiteral("Attention!"));
    QCOMPARE(box.text, importProblems
                           + "<ul><li><b>Gone.mid</b> could not be copied into the song library: No such file or "
                             "directory.</li><li><b>Rock &amp; &lt;Roll&gt;.bin</b> could not be imported: The album "
                             "file could not be read: No such file or directory.</li></ul>");
    // The failures stop nothing else: Good.bin and Good.mid still go in.
    QCOMPARE(filesBelow(dataPath("Library")), QStringList{"Good.lbin"});
    QCOMPARE(filesBelow(dataPath("SongLibrary")), QStringList{"Good.mid"});
}

QTEST_MAIN(TestTunelark2Store)
#include "tst_tunelark2store.moc"
