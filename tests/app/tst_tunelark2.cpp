#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <unistd.h>

#include "app/tunelark2.h"
#include "tests/app/windowtesting.h"
#include "tests/support/filetree.h"
#include "tests/support/ftpstore.h"
#include "tests/support/killedwork.h"
#include "tests/support/wavfixture.h"
#include "ui/aboutdialog.h"
#include "ui/preferences.h"

using dialogtesting::child;
using fixture::iconShows;
using windowtesting::Box;

namespace {

const QString confirmQuit = QStringLiteral("generaloptions/confirmquit");
const QString showWelcome = QStringLiteral("generaloptions/showwelcomescreen");

QList<QDialog *> dialogsTitled(QWidget *window, const QString &title)
{
    QList<QDialog *> found;
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        if (dialog->windowTitle() == title)
            found << dialog;
    }
    return found;
}

template <typename T> QList<T *> topLevels()
{
    QList<T *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (T *window = qobject_cast<T *>(widget))
            found << window;
    }
    return found;
}

template <typename T> T *topLevel()
{
    const QList<T *> found = topLevels<T>();
    if (found.isEmpty())
        qFatal("no top-level window of that class");
    return found.first();
}

// The entries of a menu as texts, "|" for a separator.
QStringList entries(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

class TestTunelark2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartWritesEverySettingAndTheFolders();
    void missingDataFolderIsMadeWithItsParents();
    void existingFoldersKeepTheirContents();
    void relativeDataFolderLiesInTheHomeFolder();
    void killedWorkIsClearedAtTheNextStart_data();
    void killedWorkIsClearedAtTheNextStart();
    void killedScriptWriteIsClearedAtTheNextStart();
    void quitQuestion_data();
    void quitQuestion();
    void quitWithoutConfirmation();
    void quitShortcutAsks();
    void welcomeScreen_data();
    void welcomeScreen();
    void welcomeCheckBoxStoresAtOnce();
    void welcomeText();
    void helpTwiceGivesTwoWindows();
    void helpPage();
    void helpPageLists();
    void form_data();
    void form();
    void palettes_data();
    void palettes();
    void mediaBarItems();
    void menus_data();
    void menus();
    void menuActions_data();
    void menuActions();
    void unusedActions_data();
    void unusedActions();
    void toolBar();
    void logoStaysAtTheRightEnd();
    void views();
    void splitterSizes();
    void minimiseReplacesMaximised();
    void webAddress_data();
    void webAddress();
    void preferences_data();
    void preferences();
    void aboutBox();
    void messageSlots_data();
    void messageSlots();
    void lookAtIt();

private:
    std::unique_ptr<windowtesting::ScratchHome> home;
    windowtesting::Person person;
    std::unique_ptr<Tunelark2> window;

    // A window built on the current settings, its prompts answered by the person.
    Tunelark2 &build();
    QString dataFolder() const { return home->filePath(QStringLiteral("Music/Tunelark")); }
};

void TestTunelark2::init()
{
    home = std::make_unique<windowtesting::ScratchHome>();
    QVERIFY(home->isValid());
    person = windowtesting::Person();
}

void TestTunelark2::cleanup()
{
    window.reset();
    // Help and welcome windows close with the window; the About box and the Preferences die with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    home.reset();
}

Tunelark2 &TestTunelark2::build()
{
    window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    return *window;
}

void TestTunelark2::firstStartWritesEverySettingAndTheFolders()
{
    build();
    QSettings settings;
    QStringList keys = settings.allKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"folder/itunes", "folder/tunelark", "generaloptions/alwaysplay",
                                "generaloptions/confirmquit", "generaloptions/showwelcomescreen",
                                "generaloptions/volumeconsistencyadjust", "output/format"}));
    QCOMPARE(settings.value("folder/tunelark").toString(), dataFolder());
    for (const char *name : {"Download", "Library", "SongLibrary", "WavLibrary"})
        QVERIFY2(QFileInfo(dataFolder() + '/' + name).isDir(), name);
    QCOMPARE(QDir(dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 4);
}

void TestTunelark2::missingDataFolderIsMadeWithItsParents()
{
    const QString folder = home->filePath("a/b/c/Tunelark");
    QSettings().setValue("folder/tunelark", folder);
    build();
    for (const char *name : {"Download", "Library", "SongLibrary", "WavLibrary"})
        QVERIFY2(QFileInfo(folder + '/' + name).isDir(), name);
}

void TestTunelark2::existingFoldersKeepTheirContents()
{
    const QString folder = home->filePath("Data");
    QVERIFY(QDir().mkpath(folder + "/Library"));
    QFile kept(folder + "/Library/kept.txt");
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    QSettings().setValue("folder/tunelark", folder);
    build();
    QCOMPARE(fixture::readFile(folder + "/Library/kept.txt"), QByteArray("kept"));
    QVERIFY(QFileInfo(folder + "/WavLibrary").isDir());
}

// A relative data folder from an older settings file used to be made in whatever folder the
// program was started from, so that started elsewhere the library seemed lost.
void TestTunelark2::relativeDataFolderLiesInTheHomeFolder()
{
    QSettings().setValue("folder/tunelark", "Old Tunes");
    QTemporaryDir elsewhere;
    const QString started = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    build();
    QVERIFY(QDir::setCurrent(started));

    const QString folder = home->filePath("Old Tunes");
    QCOMPARE(QSettings().value("folder/tunelark").toString(), folder);
    for (const char *name : { "Download", "Library", "SongLibrary", "WavLibrary" })
        QVERIFY2(QFileInfo(folder + '/' + name).isDir(), name);
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestTunelark2::killedWorkIsClearedAtTheNextStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("folder");
    QTest::newRow("download") << "download"
                              << "Download";
    QTest::newRow("import") << "import"
                            << "Library";
    QTest::newRow("extraction") << "extract"
                                << "SongLibrary/Album";
    QTest::newRow("conversion") << "convert"
                                << "WavLibrary/Album";
    QTest::newRow("conversion with volume consistency, in the replay-gain output") << "convert-evened"
                                                                                   << "WavLibrary/Album";
}

// Work killed half-way used to leave its temporary files for good: hundreds of megabytes of
// downloads, packages, songs and audio under new names every time.
void TestTunelark2::killedWorkIsClearedAtTheNextStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    const QString data = home->filePath("Data");
    QSettings().setValue("folder/tunelark", data);
    const QString where = data + '/' + folder;
    const QString input = home->filePath("in");
    QVERIFY(QDir().mkpath(where) && QDir().mkpath(input));

    // Each write past 1 MiB: the probe is killed in the middle of it.
    const QByteArray big = fixture::storeFileBytes(3 << 20);
    std::unique_ptr<fixture::FtpStore> store;
    QStringList arguments { kind };
    // What an earlier run of the same work wrote, which a killed one must leave as it was; an import
    // never replaces a library file, so it has none.
    QString earlier;
    if (kind == "download") {
        earlier = where + "/Album.bin";
        QVERIFY(fixture::writeFile(input + "/Album.bin", big));
        store = std::make_unique<fixture::FtpStore>(input);
        QVERIFY2(store->start(), qPrintable(store->errorString()));
        arguments << store->loginUrl("/Album.bin").toString() << where + "/Album.bin";
    } else if (kind == "import") {
        QVERIFY(fixture::writeFile(input + "/Album.bin", big));
        arguments << input + "/Album.bin" << where;
    } else if (kind == "extract") {
        earlier = where + "/Song~1.mid";
        QVERIFY(fixture::writeFile(
            input + "/Album.bin", fixture::AlbumPackageWriter().file("vk/Pop/Song~1.mid", big).gzip()));
        arguments << input + "/Album.bin"
                  << "0" << where;
    } else {
        QVERIFY(fixture::writeFile(input + "/Song.mid", windowtesting::midiSong("Song")));
        QVERIFY(fixture::writeFile(
            input + "/Track.wav", fixture::wavFile(fixture::WavFormat(2), QByteArray(10 * 44100 * 4, '\x11'))));
        earlier = where + "/Song.wav";
        arguments << input + "/Song.mid" << input + "/Track.wav" << where + "/Song.wav";
    }
    if (!earlier.isEmpty())
        QVERIFY(fixture::writeFile(earlier, "the earlier run's"));
    const QStringList before = fixture::filesBelow(where);
    QString error;
    const qint64 killed = fixture::killMidWrite(WORK_PROBE, 1 << 20, arguments, error);
    QVERIFY2(killed > 0, qPrintable(error));
    store.reset();
    const QString mark = ".tunelark-" + QString::number(killed);
    const QStringList left = fixture::filesBelow(where);
    QVERIFY2(!left.filter(mark).isEmpty(), qPrintable(left.join(", ")));

    // Files of the same look that are not what killed work left: the work of a process that runs
    // (this one's parent), the names of earlier versions, a visible file, a folder, a person's own
    // file with a suffix the program never writes, and one with no suffix, which used to go.
    const QString running = ".Album.bin.tunelark-" + QString::number(getppid()) + ".new";
    const QString persons = ".backup" + mark + ".tar";
    QStringList kept = before;
    kept << running << ".Album.bin.5f3a9c.part"
         << ".extracting-AbC123"
         << "Album.bin" + mark + ".new" << persons << ".Song.wav" + mark;
    for (const QString &name : kept.mid(before.size()))
        QVERIFY(fixture::writeFile(where + '/' + name, "kept"));
    QVERIFY(QDir().mkpath(where + "/.Folder" + mark + ".new"));
    kept << ".Folder" + mark + ".new";
    // Another user's, in a folder they share: only the superuser can make one.
    const QString others = ".Song.wav" + mark + ".SD";
    if (geteuid() == 0) {
        QVERIFY(fixture::writeFile(where + '/' + others, "kept"));
        QVERIFY(lchown(QFile::encodeName(where + '/' + others).constData(), geteuid() + 4242, getegid()) == 0);
        kept << others;
    }
    kept.sort();
    // What an earlier process of this one's id left, as a container gives the same ids each time,
    // used to stay for good: none of the window's work has begun when it starts.
    const QString ownId = ".Album.bin.tunelark-" + QString::number(QCoreApplication::applicationPid()) + ".new";
    QVERIFY(fixture::writeFile(where + '/' + ownId, "an earlier process's"));

    build();
    QCOMPARE(fixture::filesBelow(where), kept);
    QCOMPARE(fixture::readFile(where + '/' + running), QByteArray("kept"));
    if (!earlier.isEmpty())
        QCOMPARE(fixture::readFile(earlier), QByteArray("the earlier run's"));
}

// The media library's script is written whole under a work name in the data folder before it
// takes its own: a sync killed in the middle of it left that file there for good.
void TestTunelark2::killedScriptWriteIsClearedAtTheNextStart()
{
    const QString data = home->filePath("Data");
    QVERIFY(QDir().mkpath(data));
    QSettings().setValue("folder/tunelark", data);
    // The probe is a process of its own, with settings of its own.
    const QString probeSettings = home->filePath("probe");
    QSettings(probeSettings + "/Keyharbor/Tunelark.conf", QSettings::IniFormat).setValue("folder/tunelark", data);
    QString error;
    const qint64 killed = fixture::killMidWrite(WORK_PROBE, 64, { "sync", probeSettings }, error);
    QVERIFY2(killed > 0, qPrintable(error));
    const QString work = data + "/.iTunesOperation.js.tunelark-" + QString::number(killed) + ".new";
    QVERIFY2(QFileInfo::exists(work), qPrintable(fixture::filesBelow(data).join(", ")));

    build();
    QVERIFY(!QFileInfo::exists(work));
}

void TestTunelark2::quitQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("Cancel keeps the window and every dialog") << int(QMessageBox::Cancel) << false;
    QTest::newRow("OK closes the window, the help and the welcome") << int(QMessageBox::Ok) << true;
}

void TestTunelark2::quitQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QSettings().setValue(confirmQuit, 2);
    QSettings().setValue(showWelcome, 2);
    Tunelark2 &w = build();
    w.show();
    child<QAction>(&w, "actionTunelark_Help")->trigger();
    child<QAction>(&w, "actionAbout_Tunelark")->trigger();
    Preferences *preferences = topLevel<Preferences>();
    preferences->QDialog::show();
    QPointer<QDialog> help = dialogsTitled(&w, "Help").value(0);
    QPointer<QDialog> welcome = dialogsTitled(&w, "Welcome").value(0);
    QVERIFY(help && help->isVisible());
    QVERIFY(welcome && welcome->isVisible());
    AboutDialog *about = topLevel<AboutDialog>();
    QVERIFY(about->isVisible());

    person.answers << QMessageBox::StandardButton(answer);
    QCOMPARE(w.close(), closed);
    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.parent, &w);
    QCOMPARE(box.title, QStringLiteral(" "));
    QCOMPARE(box.text, QStringLiteral("Quit Tunelark?"));
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(help.isNull(), closed);
    QCOMPARE(welcome.isNull(), closed);
    QVERIFY(about->isVisible());
    QVERIFY(preferences->isVisible());
    about->close();
    preferences->close();
}

void TestTunelark2::quitWithoutConfirmation()
{
    QSettings().setValue(confirmQuit, 0);
    QSettings().setValue(showWelcome, 2);
    Tunelark2 &w = build();
    w.show();
    QPointer<QDialog> welcome = dialogsTitled(&w, "Welcome").value(0);
    QVERIFY(welcome);
    child<QAction>(&w, "actionQuit_Tunelark")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(person.boxes.isEmpty());
    QVERIFY(!w.isVisible());
    QVERIFY(welcome.isNull());
}

void TestTunelark2::quitShortcutAsks()
{
    QSettings().setValue(confirmQuit, 2);
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().text, QStringLiteral("Quit Tunelark?"));
    QVERIFY(w.isVisible());
}

void TestTunelark2::welcomeScreen_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("on") << 2 << true;
    QTest::newRow("off") << 0 << false;
    QTest::newRow("partly checked counts as off") << 1 << false;
}

void TestTunelark2::welcomeScreen()
{
    QFETCH(int, stored);
    QFETCH(bool, shown);
    QSettings().setValue(showWelcome, stored);
    Tunelark2 &w = build();
    QVERIFY(dialogsTitled(&w, "Welcome").isEmpty());
    w.show();
    const QList<QDialog *> welcome = dialogsTitled(&w, "Welcome");
    QCOMPARE(welcome.size(), shown ? 1 : 0);
    if (!shown)
        return;
    QDialog *dialog = welcome.first();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->size(), QSize(410, 290));
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCheckBox *box = dialog->findChild<QCheckBox *>();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Show welcome screen on startup"));
    QCOMPARE(box->checkState(), Qt::Checked);
}

void TestTunelark2::welcomeCheckBoxStoresAtOnce()
{
    QSettings().setValue(showWelcome, 2);
    Tunelark2 &w = build();
    w.show();
    QCheckBox *box = dialogsTitled(&w, "Welcome").value(0)->findChild<QCheckBox *>();
    box->click();
    QCOMPARE(QSettings().value(showWelcome).toInt(), 0);
    window.reset();

    // The next start shows nothing; the option saved on in the Preferences brings it back.
    build().show();
    QVERIFY(dialogsTitled(window.get(), "Welcome").isEmpty());
    person.inDialog = [](QDialog *dialog) {
        QCheckBox *option = child<QCheckBox>(dialog, "checkBoxShowWelcomeScreen");
        QCOMPARE(option->checkState(), Qt::Unchecked);
        option->setCheckState(Qt::Checked);
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Save)->click();
    };
    child<QAction>(window.get(), "actionPreferences")->trigger();
    window.reset();
    build().show();
    QCOMPARE(dialogsTitled(window.get(), "Welcome").size(), 1);
}

void TestTunelark2::welcomeText()
{
    QSettings().setValue(showWelcome, 2);
    Tunelark2 &w = build();
    w.show();
    QTextBrowser *browser = dialogsTitled(&w, "Welcome").value(0)->findChild<QTextBrowser *>();
    QVERIFY(browser);
    const QString text = browser->document()->toPlainText();
    QVERIFY(text.contains("Welcome to Tunelark - making it easy to get, manage, and use Keyharbor music."));
    QVERIFY(text.contains("Ready to get started?"));
    QVERIFY(text.contains("Get your music. Purchase Keyharbor albums and then download or import them into "
                          "Tunelark."));
    QVERIFY(text.contains("Sync an album to iTunes. Sync an album to create a playlist within iTunes. You can burn "
                          "the playlist to CD, export it to an iPod, or play it on your Keyharbor system from iTunes."));
}

void TestTunelark2::helpTwiceGivesTwoWindows()
{
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    w.show();
    child<QAction>(&w, "actionTunelark_Help")->trigger();
    QAction *toolBarHelp = nullptr;
    for (QAction *action : w.findChild<QToolBar *>()->actions()) {
        if (action->text() == QLatin1String("Tunelark Help"))
            toolBarHelp = action;
    }
    QVERIFY(toolBarHelp);
    toolBarHelp->trigger();
    const QList<QDialog *> help = dialogsTitled(&w, "Help");
    QCOMPARE(help.size(), 2);
    QVERIFY(help[0] != help[1]);
    for (QDialog *dialog : help) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->size(), QSize(410, 500));
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    }
    QPointer<QDialog> first = help[0];
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(help[1]->isVisible());
}

void TestTunelark2::helpPage()
{
    Tunelark2 &w = build();
    child<QAction>(&w, "actionTunelark_Help")->trigger();
    QTextBrowser *browser = dialogsTitled(&w, "Help").value(0)->findChild<QTextBrowser *>();
    QVERIFY(browser);
    QCOMPARE(browser->source(), QUrl("qrc:/help/index.html"));
    QTextDocument *document = browser->document();
    QCOMPARE(document->parent(), browser);
    QVERIFY(document->toPlainText().startsWith("Tunelark Help"));

    // The logo as the page finds it: its name resolved against the page's address.
    const QImage logo = document->resource(QTextDocument::ImageResource, QUrl("khlogo.png")).value<QImage>();
    QCOMPARE(logo.width(), 100);
    for (const char *name : {"add_playlist.png", "check_downloads.png", "import_to_lib.png",
                             "itunes_example_album.png", "sync.png"}) {
        const QImage picture = document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
        QVERIFY2(!picture.isNull(), name);
        QCOMPARE(picture.size(), QImage(QLatin1String(":/help/") + name).size());
    }

    // Every picture and link of the page, and the anchors the links lead to.
    QStringList pictures, links, anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                pictures << format.toImageFormat().name();
            if (!format.anchorHref().isEmpty() && !links.contains(format.anchorHref()))
                links << format.anchorHref();
            for (const QString &anchor : format.anchorNames())
                anchors << anchor;
        }
    }
    QCOMPARE(pictures, (QStringList{"khlogo.png", "check_downloads.png", "import_to_lib.png", "sync.png",
                                    "itunes_example_album.png", "add_playlist.png"}));
    QCOMPARE(links, (QStringList{"#basics", "#playlists", "#tips", "#top"}));
    QCOMPARE(anchors, (QStringList{"top", "basics", "playlists", "tips"}));
    for (const char *text : {"Step 1 - Get your music", "Step 2 - Sync albums to iTunes", "Step 1 - Add a playlist",
                                "Step 2 - Add songs to your playlist", "Step 3 - Sync playlist to iTunes",
                                "Customized playlists.", "Burning a CD.", "[ Back to Top ]", "- OR -"})
        QVERIFY2(document->toPlainText().contains(QLatin1String(text)), text);
}

void TestTunelark2::helpPageLists()
{
    Tunelark2 &w = build();
    child<QAction>(&w, "actionTunelark_Help")->trigger();
    QTextDocument *document = dialogsTitled(&w, "Help").value(0)->findChild<QTextBrowser *>()->document();
    QList<QTextList *> lists;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList() && !lists.contains(block.textList()))
            lists << block.textList();
    }
    // The section list at the top has bullets; the steps are lettered with capitals.
    QCOMPARE(lists.size(), 7);
    QCOMPARE(lists.first()->format().style(), QTextListFormat::ListDisc);
    for (int i = 1; i < lists.size(); ++i)
        QCOMPARE(lists[i]->format().style(), QTextListFormat::ListUpperAlpha);
}

void TestTunelark2::form_data()
{
    using dialogtesting::propertyRow;
    dialogtesting::propertyColumns();
    propertyRow("Tunelark2Class", "windowTitle", QStringLiteral("Keyharbor Tunelark"));
    propertyRow("Tunelark2Class", "size", QSize(696, 586));
    propertyRow("splitter", "orientation", int(Qt::Horizontal));
    propertyRow("vboxLayout1", "spacing", 5);
    propertyRow("MediaBar", "acceptDrops", true);
    propertyRow("MediaBar", "editTriggers", int(QAbstractItemView::DoubleClicked));
    propertyRow("MediaBar", "dragDropMode", int(QAbstractItemView::DropOnly));
    propertyRow("MediaBar", "indentation", 10);
    propertyRow("MediaBar", "rootIsDecorated", true);
    propertyRow("MediaBar", "animated", false);
    propertyRow("MediaBar", "columnCount", 1);
    propertyRow("MediaBar", "headerHidden", true);
    propertyRow("addPlaylistPushButton", "text", QString());
    propertyRow("addPlaylistPushButton", "toolTip", QStringLiteral("Add Playlist"));
    propertyRow("addPlaylistPushButton", "statusTip",
                QStringLiteral("Add a new playlist. You will be prompted to provide a name for the playlist."));
    propertyRow("deletePlaylistPushButton", "text", QString());
    propertyRow("deletePlaylistPushButton", "toolTip", QStringLiteral("Delete playlist"));
    propertyRow("deletePlaylistPushButton", "statusTip", QStringLiteral("Delete the currently selected playlist."));
    propertyRow("stackedWidget", "count", 3);
    propertyRow("stackedWidget", "currentIndex", 0);
    propertyRow("splitter_2", "orientation", int(Qt::Vertical));
    propertyRow("vboxLayout3", "spacing", 0);
    propertyRow("vboxLayout4", "spacing", 0);
    propertyRow("vboxLayout6", "spacing", 0);
    for (const char *label : {"labelAlbums", "labelSongs"}) {
        propertyRow(label, "indent", 10);
        propertyRow(label, "autoFillBackground", true);
    }
    propertyRow("labelAlbums", "text", QStringLiteral("Albums:"));
    propertyRow("labelSongs", "text", QStringLiteral("Songs:"));
    propertyRow("downloadInstructionLabel", "wordWrap", true);
    propertyRow("downloadInstructionLabel", "indent", 25);
    propertyRow("downloadInstructionLabel", "text",
                QStringLiteral("1. Check for downloads by clicking the shopping cart button with a check mark.\n\n"
                               "2. Select an album in the list above.\n\n"
                               "3. Download the album by clicking the shopping cart button with a down arrow."));

    // The four views, property by property: album table, song table, downloads, playlist view.
    const char *views[] = {"AlbumTable", "SongTable", "downloadTableWidget", "playlistView"};
    const int scrollBars[] = {Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn,
                              Qt::ScrollBarAlwaysOn};
    const int dragDrop[] = {QAbstractItemView::NoDragDrop, QAbstractItemView::DragOnly,
                            QAbstractItemView::NoDragDrop, QAbstractItemView::InternalMove};
    const bool grid[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        propertyRow(views[i], "horizontalScrollBarPolicy", scrollBars[i]);
        propertyRow(views[i], "verticalScrollBarPolicy", scrollBars[i]);
        propertyRow(views[i], "editTriggers", int(QAbstractItemView::NoEditTriggers));
        propertyRow(views[i], "dragDropMode", dragDrop[i]);
        propertyRow(views[i], "alternatingRowColors", true);
        propertyRow(views[i], "selectionBehavior", int(QAbstractItemView::SelectRows));
        propertyRow(views[i], "showGrid", grid[i]);
        propertyRow(views[i], "cornerButtonEnabled", false);
    }
    propertyRow("SongTable", "dragDropOverwriteMode", false);
    propertyRow("playlistView", "dragDropOverwriteMode", false);
    propertyRow("downloadTableWidget", "showDropIndicator", false);
}

void TestTunelark2::form()
{
    dialogtesting::compareProperty(&build());
}

void TestTunelark2::palettes_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("active");
    QTest::addColumn<QColor>("disabled");
    const QColor highlight(95, 107, 119), disabledHighlight(51, 153, 255), white(255, 255, 255),
        alternate(218, 221, 226), orange(209, 100, 5);
    const auto row = [](const char *object, const char *roleName, QPalette::ColorRole role, const QColor &active,
                        const QColor &disabled) {
        QTest::addRow("%s %s", object, roleName) << QString::fromLatin1(object) << int(role) << active << disabled;
    };
    row("Tunelark2Class", "Highlight", QPalette::Highlight, highlight, disabledHighlight);
    row("Tunelark2Class", "AlternateBase", QPalette::AlternateBase, alternate, alternate);
    row("MediaBar", "Base", QPalette::Base, QColor(201, 210, 85), QColor(240, 240, 240));
    row("MediaBar", "Highlight", QPalette::Highlight, highlight, disabledHighlight);
    row("MediaBar", "HighlightedText", QPalette::HighlightedText, white, white);
    row("MediaBar", "AlternateBase", QPalette::AlternateBase, alternate, alternate);
    for (const char *label : {"labelAlbums", "labelSongs"}) {
        row(label, "Base", QPalette::Base, white, orange);
        row(label, "Window", QPalette::Window, orange, orange);
    }
    for (const char *view : {"AlbumTable", "SongTable", "downloadTableWidget", "playlistView"}) {
        row(view, "Highlight", QPalette::Highlight, highlight, disabledHighlight);
        row(view, "HighlightedText", QPalette::HighlightedText, white, white);
        row(view, "AlternateBase", QPalette::AlternateBase, alternate, alternate);
    }
}

void TestTunelark2::palettes()
{
    QFETCH(QString, object);
    QFETCH(int, role);
    QFETCH(QColor, active);
    QFETCH(QColor, disabled);
    Tunelark2 &w = build();
    QWidget *widget = object == w.objectName() ? &w : w.findChild<QWidget *>(object);
    QVERIFY(widget);
    const QPalette palette = widget->palette();
    const auto colourRole = QPalette::ColorRole(role);
    QCOMPARE(palette.color(QPalette::Active, colourRole), active);
    QCOMPARE(palette.color(QPalette::Inactive, colourRole), active);
    QCOMPARE(palette.color(QPalette::Disabled, colourRole), disabled);
}

void TestTunelark2::mediaBarItems()
{
    Tunelark2 &w = build();
    QTreeWidget *bar = child<QTreeWidget>(&w, "MediaBar");
    QCOMPARE(bar->topLevelItemCount(), 2);
    QTreeWidgetItem *library = bar->topLevelItem(0);
    QTreeWidgetItem *playlists = bar->topLevelItem(1);
    QCOMPARE(library->text(0), QStringLiteral("LIBRARY"));
    QCOMPARE(playlists->text(0), QStringLiteral("PLAYLISTS"));
    QCOMPARE(playlists->childCount(), 0);
    const QStringList names{"Music Albums", "General MIDI", "Downloads"};
    const QStringList icons{":/images/32x32/folder.png", ":/images/32x32/sound.png", ":/images/32x32/down.png"};
    QCOMPARE(library->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(library->child(i)->text(0), names[i]);
        QVERIFY2(iconShows(library->child(i)->icon(0), icons[i]), qPrintable(icons[i]));
    }
    // Nothing of the library opens an editor on a double click.
    for (QTreeWidgetItem *item : {library, playlists, library->child(0), library->child(1), library->child(2)}) {
        QVERIFY(!(item->flags() & Qt::ItemIsEditable));
        QVERIFY(item->isExpanded() || item->childCount() == 0);
    }
    QVERIFY(!bar->currentItem() || !bar->currentItem()->isSelected());
    QVERIFY(bar->selectedItems().isEmpty());
    QVERIFY(iconShows(child<QPushButton>(&w, "addPlaylistPushButton")->icon(), ":/images/32x32/note_add.png"));
    QVERIFY(iconShows(child<QPushButton>(&w, "deletePlaylistPushButton")->icon(), ":/images/32x32/note_remove.png"));
    QVERIFY(iconShows(w.windowIcon(), ":/images/Crystal_Clear_app_kscd.png"));
    QCOMPARE(w.font().family(), QStringLiteral("Arial"));
    QVERIFY(child<QLabel>(&w, "labelAlbums")->font().bold());
    QVERIFY(child<QLabel>(&w, "labelSongs")->font().bold());
}

void TestTunelark2::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File") << "menu_File" << "&File"
                          << QStringList{"Add Playlist ...", "|", "Import Keyharbor bin or General MIDI ...", "|",
                                         "Quit Tunelark"};
    QTest::newRow("Edit") << "menu_Edit" << "&Edit" << QStringList{"Delete", "|", "Select All", "Select None"};
    QTest::newRow("Actions") << "menu_Actions" << "&Actions"
                             << QStringList{"Check For Downloads from Keyharbor Store",
                                            "Download selected item(s) from Keyharbor Store", "|",
                                            "Print Album or Playlist CD Label", "Print Album or Playlist CD Case Insert",
                                            "|", "Sync Album or Playlist to iTunes"};
    QTest::newRow("Window") << "menu_Window" << "&Window" << QStringList{"Minimize", "|", "Preferences ..."};
    QTest::newRow("Help") << "menu_Help" << "&Help"
                          << QStringList{"Tunelark Help", "|", "Keyharbor Website", "Keyharbor Music Store", "|",
                                         "About Tunelark"};
}

void TestTunelark2::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    Tunelark2 &w = build();
    QMenu *found = w.findChild<QMenu *>(menu);
    QVERIFY(found);
    QCOMPARE(found->title(), title);
    QCOMPARE(::entries(found), entries);
    // The menus stand in the bar in the order of the table.
    const QStringList order{"menu_File", "menu_Edit", "menu_Actions", "menu_Window", "menu_Help"};
    const QList<QAction *> bar = child<QMenuBar>(&w, "menubar")->actions();
    QCOMPARE(bar.size(), 5);
    QCOMPARE(bar.indexOf(found->menuAction()), order.indexOf(menu));
}

void TestTunelark2::menuActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("icon");
    const auto row = [](const char *name, const char *shortcut, const char *icon) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(shortcut)
                            << (*icon ? QLatin1String(":/images/32x32/") + QLatin1String(icon) : QString());
    };
    row("actionAdd_Playlist", "", "note_add.png");
    row("actionImport_to_Library", "", "folder_add.png");
    row("actionQuit_Tunelark", "Ctrl+Q", "");
    row("actionDelete", "Del", "");
    row("actionSelect_All", "Ctrl+A", "");
    row("actionSelect_None", "", "");
    row("actionCheck_For_Downloads", "", "shopping_cart_accept.png");
    row("actionDownload_selected_item_s_from_Keyharbor_Store", "", "shopping_cart_down.png");
    row("actionPrintCdLabel", "", "printer.png");
    row("actionPrintCdInsert", "", "printer.png");
    row("actionSync_iTunes", "", "cd_down.png");
    row("actionMinimize", "", "");
    row("actionPreferences", "", "");
    row("actionTunelark_Help", "", "");
    row("actionKeyharbor_Website", "", "");
    row("actionKeyharbor_Music_Store", "", "");
    row("actionAbout_Tunelark", "", "");
}

void TestTunelark2::menuActions()
{
    QFETCH(QString, name);
    QFETCH(QString, shortcut);
    QFETCH(QString, icon);
    Tunelark2 &w = build();
    QAction *action = w.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->parent(), &w);
    QVERIFY(action->isEnabled());
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    if (icon.isEmpty())
        QVERIFY(action->icon().isNull());
    else
        QVERIFY2(iconShows(action->icon(), icon), qPrintable(icon));
    // In exactly one menu.
    int menus = 0;
    for (QMenu *menu : w.findChildren<QMenu *>())
        menus += menu->actions().count(action);
    QCOMPARE(menus, 1);
}

void TestTunelark2::unusedActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("check for updates") << "actionCheck_For_Updates" << "Check For Updates..." << "" << false;
    QTest::newRow("close window") << "actionClose_Window" << "Close Window" << "Ctrl+W" << true;
    QTest::newRow("export") << "actionExport" << "Export..." << "" << false;
    QTest::newRow("print") << "actionPrint" << "Print" << "Ctrl+P" << false;
    QTest::newRow("print CD label") << "actionPrint_CD_Label" << "Print CD Label" << "" << false;
    QTest::newRow("get info") << "actionGet_Info" << "Get Info" << "" << false;
    QTest::newRow("backup library") << "actionBackup_Library" << "Backup Library..." << "" << false;
    QTest::newRow("burn playlist") << "actionBurn_Playlist_to_Disc" << "Burn Playlist to Disc" << "" << false;
    QTest::newRow("choose duotrack audio") << "actionChoose_Duotrack_Audio" << "Choose Duotrack Audio..." << ""
                                           << false;
    QTest::newRow("eject") << "actionEject" << "Eject" << "" << false;
    QTest::newRow("import general MIDI") << "actionImport_General_Midi" << "Import General MIDI file(s) ..." << ""
                                         << true;
}

void TestTunelark2::unusedActions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabled);
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    QAction *action = w.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->isEnabled(), enabled);
    QVERIFY(action->associatedObjects().isEmpty());
    // Nothing happens when it fires, not even its shortcut closing the window.
    w.show();
    action->trigger();
    QVERIFY(w.isVisible());
    QVERIFY(w.findChildren<QDialog *>().isEmpty());
    QVERIFY(person.boxes.isEmpty());
}

void TestTunelark2::toolBar()
{
    Tunelark2 &w = build();
    const QList<QToolBar *> bars = w.findChildren<QToolBar *>();
    QCOMPARE(bars.size(), 1);
    QToolBar *bar = bars.first();
    QCOMPARE(bar->windowTitle(), QStringLiteral("Actions"));
    QCOMPARE(bar->iconSize(), QSize(32, 32));
    QCOMPARE(w.toolBarArea(bar), Qt::TopToolBarArea);

    struct Button {
        const char *text, *statusTip, *icon, *menuAction;
    };
    const Button buttons[] = {
        {"Import Keyharbor bin or General MIDI ...",
         "Import Keyharbor bin or General MIDI files. The associated music will then be available within Tunelark.",
         "folder_add.png", "actionImport_to_Library"},
        {nullptr, nullptr, nullptr, nullptr},
        {"Check for Downloads ...", "Check for downloads from the Keyharbor store.", "shopping_cart_accept.png",
         "actionCheck_For_Downloads"},
        {"Download Album(s) from Store", "Download selected item(s) from the Keyharbor store.",
         "shopping_cart_down.png", "actionDownload_selected_item_s_from_Keyharbor_Store"},
        {nullptr, nullptr, nullptr, nullptr},
        {"Sync Album or Playlist to iTunes",
         "Synchronize the selected Keyharbor Album or user-defined Playlist to iTunes.", "cd_down.png",
         "actionSync_iTunes"},
        {nullptr, nullptr, nullptr, nullptr},
        {"Tunelark Help", "Show the Tunelark Help.", "help.png", "actionTunelark_Help"},
    };
    const QList<QAction *> actions = bar->actions();
    QCOMPARE(actions.size(), 10);
    for (int i = 0; i < 8; ++i) {
        QAction *action = actions[i];
        if (!buttons[i].text) {
            QVERIFY(action->isSeparator());
            continue;
        }
        QCOMPARE(action->text(), QString::fromLatin1(buttons[i].text));
        QCOMPARE(action->statusTip(), QString::fromLatin1(buttons[i].statusTip));
        QCOMPARE(action->parent(), &w);
        QVERIFY(iconShows(action->icon(), QLatin1String(":/images/32x32/") + QLatin1String(buttons[i].icon)));
        // Objects of their own, not the menu's actions.
        QVERIFY(action != w.findChild<QAction *>(QLatin1String(buttons[i].menuAction)));
    }

    QLabel *logo = qobject_cast<QLabel *>(bar->widgetForAction(actions[8]));
    QVERIFY(logo);
    QCOMPARE(logo->pixmap().height(), 28);
    QCOMPARE(logo->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(logo->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(logo->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QLabel *gap = qobject_cast<QLabel *>(bar->widgetForAction(actions[9]));
    QVERIFY(gap);
    QVERIFY(gap->text().isEmpty() && gap->pixmap().isNull());
    QCOMPARE(gap->minimumWidth(), 4);
    QCOMPARE(gap->maximumWidth(), 4);
}

void TestTunelark2::logoStaysAtTheRightEnd()
{
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    w.show();
    QToolBar *bar = w.findChild<QToolBar *>();
    QLabel *logo = qobject_cast<QLabel *>(bar->widgetForAction(bar->actions().at(8)));
    for (int width : {696, 1000, 760}) {
        w.resize(width, 586);
        QCoreApplication::processEvents();
        // The label reaches to the gap before the bar's end, and the picture stands at its right.
        QVERIFY2(bar->width() - logo->geometry().right() < 20, qPrintable(QString::number(width)));
        QVERIFY(logo->width() > logo->pixmap().width());
    }
}

void TestTunelark2::views()
{
    Tunelark2 &w = build();
    auto *albums = child<QTableView>(&w, "AlbumTable");
    auto *songs = child<TLTableView>(&w, "SongTable");
    auto *playlist = child<TLTableView>(&w, "playlistView");
    auto *downloads = child<TLTableWidget>(&w, "downloadTableWidget");
    QVERIFY(albums->model());
    QCOMPARE(albums->model()->columnCount(), 6);
    QStringList headers;
    for (int column = 0; column < 6; ++column)
        headers << albums->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"File", "Title", "Artist", "Genre", "# Songs", "Type"}));
    const int letters[] = {12, 20, 15, 20, 9, 10};
    for (int column = 0; column < 6; ++column)
        QCOMPARE(albums->columnWidth(column), w.fontMetrics().horizontalAdvance(QString(letters[column], 'A')));
    QVERIFY(albums->horizontalHeader()->sectionsClickable());
    QVERIFY(albums->verticalHeader()->isHidden());
    const int rowHeight = int(w.fontMetrics().height() * 1.5);
    QCOMPARE(albums->verticalHeader()->defaultSectionSize(), rowHeight);

    auto *songModel = qobject_cast<TLSongModel *>(songs->model());
    QVERIFY(songModel);
    QCOMPARE(songModel->supportedDropActions(), Qt::CopyAction);
    QVERIFY(!songs->verticalHeader()->isHidden());
    // The playlist view shows nothing until a list is chosen; then its columns behave as the songs'.
    QVERIFY(!playlist->model());
    TLSongModel list;
    playlist->setModel(&list);
    for (TLTableView *view : {songs, playlist}) {
        QCOMPARE(view->verticalHeader()->defaultSectionSize(), rowHeight);
        QCOMPARE(view->horizontalHeader()->count(), 3);
        for (int column = 0; column < 3; ++column)
            QCOMPARE(view->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }

    QCOMPARE(downloads->columnCount(), 3);
    QCOMPARE(downloads->rowCount(), 0);
    QCOMPARE(downloads->horizontalHeaderItem(0)->text(), QStringLiteral(" "));
    QCOMPARE(downloads->horizontalHeaderItem(1)->text(), QStringLiteral("Filename"));
    QCOMPARE(downloads->horizontalHeaderItem(2)->text(), QStringLiteral("Size"));
    QVERIFY(downloads->verticalHeader()->isHidden());
    QCOMPARE(downloads->verticalHeader()->defaultSectionSize(), rowHeight);

    // Width rules: the song columns keep 45, 30 and 25 percent, the tick column of the downloads 25 pixels.
    w.resize(900, 600);
    w.show();
    QCoreApplication::processEvents();
    songs->applyColumnWidths();
    downloads->applyColumnWidths();
    QVERIFY(songs->columnWidth(0) > songs->columnWidth(1));
    QVERIFY(songs->columnWidth(1) > songs->columnWidth(2));
    QCOMPARE(downloads->columnWidth(0), 25);
    QCOMPARE(downloads->columnWidth(1), downloads->columnWidth(2));
}

void TestTunelark2::splitterSizes()
{
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    w.show();
    QCoreApplication::processEvents();
    // The media bar column keeps its 150 pixels; the pages take what the window leaves them.
    QSplitter *splitter = child<QSplitter>(&w, "splitter");
    QCOMPARE(splitter->sizes(), (QList<int>{150, splitter->width() - 150 - splitter->handleWidth()}));
}

void TestTunelark2::minimiseReplacesMaximised()
{
    QSettings().setValue(showWelcome, 0);
    Tunelark2 &w = build();
    w.showMaximized();
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    child<QAction>(&w, "actionMinimize")->trigger();
    QCOMPARE(w.windowState(), Qt::WindowStates(Qt::WindowMinimized));
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    QCOMPARE(w.windowState(), Qt::WindowStates(Qt::WindowNoState));
}

void TestTunelark2::webAddress_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    const auto row = [](const char *name, const char *address, bool opened) {
        QTest::newRow(name) << "actionKeyharbor_Website" << "web/website" << QString::fromLatin1(address) << opened;
    };
    row("https page", "https://www.keyharbor.example/", true);
    row("http page with a query", "http://www.keyharbor.example/store?album=1", true);
    row("scheme in capitals", "HTTPS://www.keyharbor.example/", true);
    row("local file", "file:///etc/passwd", false);
    row("script", "javascript:alert(1)", false);
    row("other protocol", "ftp://www.keyharbor.example/", false);
    row("program path", "/usr/bin/xterm", false);
    row("web address without a host", "https:///etc/passwd", false);
    row("empty", "", false);
    QTest::newRow("music store page") << "actionKeyharbor_Music_Store" << "web/musicstore"
                                      << "https://store.keyharbor.example/" << true;
    QTest::newRow("music store script") << "actionKeyharbor_Music_Store" << "web/musicstore"
                                        << "javascript:void(0)" << false;
}

void TestTunelark2::webAddress()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(QString, address);
    QFETCH(bool, opened);
    QSettings().setValue(key, address);
    Tunelark2 &w = build();
    child<QAction>(&w, action.toLatin1())->trigger();
    QCOMPARE(person.openedUrls.size(), opened ? 1 : 0);
    if (opened) {
        QCOMPARE(person.openedUrls.first(), QUrl(address));
        QVERIFY(person.boxes.isEmpty());
        return;
    }
    // Such a setting used to be passed over without a word: the menu entry seemed to do nothing.
    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY2(box.text.contains("\n    " + key + ": the page's web address"), qPrintable(box.text));
    QVERIFY2(box.text.contains("The settings live in this file:\n    " + QSettings().fileName() + "\n"),
        qPrintable(box.text));
    QCOMPARE(box.text.contains("\"" + address + "\", which is none"), !address.isEmpty());
}

void TestTunelark2::preferences_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moved");
    QTest::newRow("saved: the new data folder is made") << int(QDialogButtonBox::Save) << true;
    QTest::newRow("cancelled: nothing changes") << int(QDialogButtonBox::Cancel) << false;
}

void TestTunelark2::preferences()
{
    QFETCH(int, button);
    QFETCH(bool, moved);
    Tunelark2 &w = build();
    const QString elsewhere = home->filePath("Elsewhere/Tunelark");
    person.inDialog = [&](QDialog *dialog) {
        child<QLineEdit>(dialog, "KHLibraryFolder")->setText(elsewhere);
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::StandardButton(button))->click();
    };
    child<QAction>(&w, "actionPreferences")->trigger();
    QCOMPARE(person.dialogsRun.size(), 1);
    QVERIFY(qobject_cast<Preferences *>(person.dialogsRun.first()));
    QCOMPARE(QSettings().value("folder/tunelark").toString(), moved ? elsewhere : dataFolder());
    QCOMPARE(QFileInfo::exists(elsewhere), moved);
    for (const char *name : {"Download", "Library", "SongLibrary", "WavLibrary"})
        QCOMPARE(QFileInfo(elsewhere + '/' + name).isDir(), moved);
}

void TestTunelark2::aboutBox()
{
    Tunelark2 &w = build();
    // The box is made when first asked for, not at start.
    QVERIFY(topLevels<AboutDialog>().isEmpty());
    child<QAction>(&w, "actionAbout_Tunelark")->trigger();
    AboutDialog *about = topLevel<AboutDialog>();
    QVERIFY(!about->parent());
    QVERIFY(about->isVisible());
    about->close();
    child<QAction>(&w, "actionAbout_Tunelark")->trigger();
    QCOMPARE(topLevels<AboutDialog>(), QList<AboutDialog *> { about });
    QVERIFY(about->isVisible());
    about->close();
}

void TestTunelark2::messageSlots_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << "warningMessage" << int(QMessageBox::Warning);
    QTest::newRow("critical") << "criticalMessage" << int(QMessageBox::Critical);
}

void TestTunelark2::messageSlots()
{
    QFETCH(QString, slot);
    QFETCH(int, icon);
    Tunelark2 &w = build();
    QVERIFY(QMetaObject::invokeMethod(&w, slot.toLatin1(), Q_ARG(QString, "Attention!"),
                                      Q_ARG(QString, "<b>Song</b> skipped.")));
    QCOMPARE(person.boxes.size(), 1);
    const Box &box = person.boxes.first();
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.parent, &w);
    QCOMPARE(box.title, QStringLiteral("Attention!"));
    QCOMPARE(box.text, QStringLiteral("<b>Song</b> skipped."));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// The pictures show the welcome page on its own paper colour with its check box, nothing of either
// hidden, and the help page with the maker's logo whole at its head. The welcome and help windows'
// pictures used to be taken without a look at them.
void TestTunelark2::lookAtIt()
{
    QSettings().setValue(showWelcome, 2);
    Tunelark2 &w = build();
    w.show();
    QCoreApplication::processEvents();
    QCOMPARE(dialogtesting::grab(&w, "tunelark2").size(), QSize(696, 586));

    QDialog *welcome = dialogsTitled(&w, "Welcome").value(0);
    const QImage welcomeShot = dialogtesting::grab(welcome, "tunelark2-welcome");
    QCOMPARE(dialogtesting::firstWidgetNotShown(welcome, welcomeShot), QString());
    const QWidget *page = welcome->findChild<QTextBrowser *>()->viewport();
    for (const QPoint &corner : { QPoint(2, 2), QPoint(page->width() - 3, page->height() - 3) })
        QCOMPARE(welcomeShot.pixelColor(page->mapTo(welcome, corner)), QColor(0xff, 0xf6, 0xdf));

    child<QAction>(&w, "actionTunelark_Help")->trigger();
    QDialog *help = dialogsTitled(&w, "Help").value(0);
    const QImage helpShot = dialogtesting::grab(help, "tunelark2-help");
    const QWidget *helpPage = help->findChild<QTextBrowser *>()->viewport();
    const QRect head(helpPage->mapTo(help, QPoint(0, 0)), QSize(helpPage->width(), 60));
    const QImage logo = QPixmap(":/images/khlogo.png").scaledToWidth(100, Qt::SmoothTransformation).toImage();
    QVERIFY(fixture::placeOf(logo, helpShot, head).x() >= 0);
}

QTEST_MAIN(TestTunelark2)
#include "tst_tunelark2.moc"
