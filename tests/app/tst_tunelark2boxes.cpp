#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "app/tunelark2.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/ftpstore.h"
#include "tests/support/smfbuilder.h"
#include "ui/tlprogressdialog.h"
#include "ui/tltablewidget.h"

using dialogtesting::child;
using windowtesting::Box;

// Every box the window shows with a text from elsewhere in it (a package, a file, the store, the
// person), given that text with markup in it: the box shows the text as it was given. Such texts
// used to be guessed as rich text, so that an album titled <img src="/dev/zero"> had the box load
// that file as a picture until the memory ran out, and one titled "<!-- Loud" hid the rest.
class TestTunelark2Boxes : public windowtesting::WindowTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void outsideTextShownAsGiven_data();
    void outsideTextShownAsGiven();
    void longOutsideTextShortened_data();
    void longOutsideTextShortened();
    void progressLabelShowsNameAsGiven_data();
    void progressLabelShowsNameAsGiven();
    void syncProgressShowsCatalogIdAsGiven_data();
    void syncProgressShowsCatalogIdAsGiven();
    void realBoxTakesTheGivenFormat_data();
    void realBoxTakesTheGivenFormat();
    void realBoxShowsALongTitleWhole_data();
    void realBoxShowsALongTitleWhole();

private:
    Tunelark2 &shownWindow();
    // The window with the program's own boxes instead of the person's stand-in.
    Tunelark2 &shownWindowOfItsOwnPrompts();
    void focusPlaylistView(const QString &mediaBarItem);
    // A new playlist of that name, chosen in the media bar, which has the focus.
    void focusNewPlaylist(const QString &name);
    void selectMediaBarItem(const QString &text);
    void selectAlbum(int row);
};

namespace {

// The kinds of markup an outside text may carry: a picture (no "/" needed), the start of a
// comment, an entity, and the place-markers of a text filled in. None holds a dot, so that it
// survives as a file's base name.
void payloadRows(const char *box)
{
    const auto row = [box](const char *kind, const char *payload) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(box), QLatin1String(kind))))
            << QString::fromLatin1(box) << QString::fromLatin1(payload);
    };
    row("picture", "Live <img src=\"&#47;missing\"> at Eight");
    row("comment", "<!-- Loud");
    row("entity", "Rock &amp; Roll");
    // A title filled in first used to lend its "%1" to the next text filled in after it.
    row("place-markers", "Best %1 %2 Of");
}

// The line of the shown box's text on which that piece of it begins, as its label lays it out;
// -1 when the text has no such piece.
int lineOf(const QMessageBox &box, const QString &piece)
{
    const auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        qFatal("the box has no text label");
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    document.setTextWidth(label->contentsRect().width());
    document.size();
    const int at = document.toPlainText().indexOf(piece);
    if (at < 0)
        return -1;
    const QTextBlock block = document.findBlock(at);
    return block.firstLineNumber() + block.layout()->lineForTextPosition(at - block.position()).lineNumber();
}

// The current row's name as a file name.
QString pictureName()
{
    return QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-zA-Z]+"), "-");
}

} // namespace

void TestTunelark2Boxes::init()
{
    startTest();
    QSettings settings;
    settings.setValue(QStringLiteral("generaloptions/confirmquit"), 0);
    settings.setValue(QStringLiteral("generaloptions/volumeconsistencyadjust"), 0);
}

void TestTunelark2Boxes::cleanup()
{
    endTest();
}

Tunelark2 &TestTunelark2Boxes::shownWindow()
{
    Tunelark2 &w = buildWindow();
    w.show();
    QApplication::setActiveWindow(&w);
    if (!QTest::qWaitForWindowActive(&w))
        qFatal("the window never became active");
    return w;
}

Tunelark2 &TestTunelark2Boxes::shownWindowOfItsOwnPrompts()
{
    probe.reset();
    Tunelark2 &w = *(window = std::make_unique<Tunelark2>());
    w.show();
    QApplication::setActiveWindow(&w);
    if (!QTest::qWaitForWindowActive(&w))
        qFatal("the window never became active");
    probe = std::make_unique<windowtesting::Probe>(w);
    return w;
}

void TestTunelark2Boxes::selectMediaBarItem(const QString &text)
{
    QTreeWidget *bar = child<QTreeWidget>(window.get(), "MediaBar");
    QTreeWidgetItem *item = bar->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    if (!item)
        qFatal("no media bar item %s", qPrintable(text));
    bar->clearSelection();
    bar->setCurrentItem(item);
    item->setSelected(true);
    emit bar->itemClicked(item, 0);
}

void TestTunelark2Boxes::focusPlaylistView(const QString &mediaBarItem)
{
    selectMediaBarItem(mediaBarItem);
    auto *view = child<QTableView>(window.get(), "playlistView");
    view->selectRow(0);
    view->setFocus();
}

void TestTunelark2Boxes::focusNewPlaylist(const QString &name)
{
    probe->addPlaylist(name);
    selectMediaBarItem(name);
    child<QTreeWidget>(window.get(), "MediaBar")->setFocus();
}

void TestTunelark2Boxes::selectAlbum(int row)
{
    auto *albums = child<QTableView>(window.get(), "AlbumTable");
    albums->selectRow(row);
    albums->setFocus();
}

void TestTunelark2Boxes::outsideTextShownAsGiven_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("payload");
    for (const char *box :
        { "Sync Album?", "Sync Playlist?", "Unable to convert", "Unable to locate song", "delete album",
            "album file kept", "delete General MIDI song", "delete playlist", "import report", "download report" })
        payloadRows(box);
}

void TestTunelark2Boxes::outsideTextShownAsGiven()
{
    QFETCH(QString, box);
    QFETCH(QString, payload);
    const QByteArray latin1 = payload.toLatin1();
    // Who shows the box, and a text of ours that follows the payload in it.
    QString title;
    QString following;
    std::unique_ptr<fixture::FtpStore> store;
    QTemporaryDir elsewhere;

    if (box == "Sync Album?") {
        data->addPackage("Album.lbin", fixture::keyharborAlbum("12345", latin1, "Jazz", { "Moon River" }));
        Tunelark2 &w = shownWindow();
        selectAlbum(0);
        child<QAction>(&w, "actionSync_iTunes")->trigger();
        title = box;
        following = "Would you like to synchronize the album(s)";
    } else if (box == "Sync Playlist?") {
        Tunelark2 &w = shownWindow();
        focusNewPlaylist(payload);
        child<QAction>(&w, "actionSync_iTunes")->trigger();
        title = box;
        following = "Would you like to synchronize the playlist";
    } else if (box == "Unable to convert") {
        QVERIFY(fixture::writeFile(data->songLibrary() + "/" + payload + ".mid", "MThd but no MIDI file"));
        Tunelark2 &w = shownWindow();
        focusPlaylistView("General MIDI");
        person.answers << QMessageBox::Ok;
        child<QAction>(&w, "actionSync_iTunes")->trigger();
        title = "Attention!";
        following = "to WAV format. Song skipped.";
    } else if (box == "Unable to locate song") {
        data->addPackage("Duo.lbin", fixture::duotrackAlbum("Duo", "The Trio", "Soul", "DT-1", { latin1 }));
        Tunelark2 &w = shownWindow();
        selectAlbum(0);
        person.answers << QMessageBox::Ok;
        child<QAction>(&w, "actionSync_iTunes")->trigger();
        title = "Alert!";
        following = ". You will now be prompted";
    } else if (box == "delete album" || box == "album file kept") {
        const QString package =
            data->addPackage(payload + ".lbin", fixture::keyharborAlbum("12345", latin1, "Jazz", { "Moon River" }));
        if (box == "album file kept")
            QVERIFY(QFile::setPermissions(package, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        Tunelark2 &w = shownWindow();
        selectAlbum(0);
        person.answers << (box == "delete album" ? QMessageBox::No : QMessageBox::Yes);
        child<QAction>(&w, "actionDelete")->trigger();
        title = box == "delete album" ? QString() : QStringLiteral("Error");
        following = box == "delete album" ? " ?" : "?";
    } else if (box == "delete General MIDI song") {
        data->addMidi("Song.mid", latin1);
        Tunelark2 &w = shownWindow();
        focusPlaylistView("General MIDI");
        person.answers << QMessageBox::No;
        child<QAction>(&w, "actionDelete")->trigger();
        title = "Confirm delete of midi";
        following = " ?";
    } else if (box == "delete playlist") {
        Tunelark2 &w = shownWindow();
        focusNewPlaylist(payload);
        child<QAction>(&w, "actionDelete")->trigger();
        title = "Confirm delete of playlist";
        following = "?";
    } else if (box == "import report") {
        Tunelark2 &w = shownWindow();
        Tunelark2::Prompts chooser;
        const QString missing = elsewhere.filePath(payload + ".bin");
        chooser.openFileNames = [missing](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList { missing };
        };
        w.setPrompts(chooser);
        child<QAction>(&w, "actionImport_to_Library")->trigger();
        title = "Attention!";
        following = " could not be imported: The album file could not be read";
    } else if (box == "download report") {
        store = std::make_unique<fixture::FtpStore>(elsewhere.path());
        store->addListingLine("01-02-20  03:04PM                   16 " + payload + ".bin");
        QVERIFY2(store->start(), qPrintable(store->errorString()));
        QSettings settings;
        settings.setValue("store/url", store->url("/").toString());
        settings.setValue("store/username", store->user());
        settings.setValue("store/password", store->password());
        Tunelark2 &w = shownWindow();
        child<QAction>(&w, "actionCheck_For_Downloads")->trigger();
        auto *table = child<TLTableWidget>(&w, "downloadTableWidget");
        QCOMPARE(table->rowCount(), 1);
        table->selectRow(0);
        child<QAction>(&w, "actionDownload_selected_item_s_from_Keyharbor_Store")->trigger();
        title = "Attention!";
        following = " could not be downloaded: Remote file not found";
    }

    // The first box of that title: the sync's summary may follow under the same one.
    const Box *shown = nullptr;
    for (const Box &asked : std::as_const(person.boxes)) {
        if (!shown && asked.title == title)
            shown = &asked;
    }
    QVERIFY2(shown, qPrintable(QStringLiteral("no box titled \"%1\"").arg(title)));
    const QString text = shown->shown();
    const int at = text.indexOf(payload);
    QVERIFY2(at >= 0, qPrintable(text));
    QVERIFY2(text.indexOf(following, at + payload.size()) >= 0, qPrintable(text));
    // Nothing of the payload shows outside it: none of its marks is left once it is taken out.
    QString rest = text;
    rest.remove(payload);
    for (const QChar mark : { QLatin1Char('%'), QLatin1Char('<'), QLatin1Char('&') }) {
        if (payload.contains(mark))
            QVERIFY2(!rest.contains(mark), qPrintable(text));
    }

    // How the box looks with what the window gave it, laid out as on the screen: grabbed unshown,
    // a box used to cut its text off at the right.
    QMessageBox look(shown->icon, shown->title, QString(), shown->buttons);
    look.setTextFormat(shown->format);
    look.setText(shown->text);
    look.show();
    QVERIFY(QTest::qWaitForWindowExposed(&look));
    dialogtesting::grab(&look, "box-" + pictureName());
    // An album's line used to break after the dash between its catalog id and its title.
    if (box == "Sync Album?")
        QCOMPARE(lineOf(look, payload), lineOf(look, "12345"));
}

void TestTunelark2Boxes::longOutsideTextShortened_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("length");
    // The longest texts each source gives: a package's title texts hold a mebibyte between them,
    // a track name as much; a playlist name is typed or pasted.
    QTest::newRow("Sync Album?, rich") << "Sync Album?" << 1000000;
    QTest::newRow("Sync Playlist?, rich") << "Sync Playlist?" << 10000;
    QTest::newRow("delete General MIDI song, rich") << "Confirm delete of midi" << (1 << 20);
    QTest::newRow("delete playlist, plain") << "Confirm delete of playlist" << 10000;
}

// A text of a mebibyte went whole into the box, which laid every character of it out first, with
// the window frozen for seconds.
void TestTunelark2Boxes::longOutsideTextShortened()
{
    QFETCH(QString, box);
    QFETCH(int, length);
    const QString start(150, 'a'), end(149, 'z');
    const QString text = start + QString(length - 299, 'm') + end;
    if (box == "Sync Album?") {
        data->addPackage("Duo.lbin", fixture::duotrackAlbum(text.toLatin1(), "The Trio", "Soul", "DT-1", { "Rain" }));
        Tunelark2 &w = shownWindow();
        selectAlbum(0);
        child<QAction>(&w, "actionSync_iTunes")->trigger();
    } else if (box == "Sync Playlist?") {
        Tunelark2 &w = shownWindow();
        focusNewPlaylist(text);
        child<QAction>(&w, "actionSync_iTunes")->trigger();
    } else if (box == "Confirm delete of midi") {
        data->addMidi("Song.mid", text.toLatin1());
        Tunelark2 &w = shownWindow();
        focusPlaylistView("General MIDI");
        person.answers << QMessageBox::No;
        child<QAction>(&w, "actionDelete")->trigger();
    } else {
        Tunelark2 &w = shownWindow();
        focusNewPlaylist(text);
        child<QAction>(&w, "actionDelete")->trigger();
    }

    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().title, box);
    const QString shown = person.boxes.first().shown();
    QVERIFY2(shown.size() < 1000, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.contains(start + QChar(0x2026) + end), qPrintable(shown));
}

void TestTunelark2Boxes::progressLabelShowsNameAsGiven_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("payload");
    payloadRows("import progress");
    // A name that used to turn the line into a red heading.
    QTest::newRow("import progress, heading") << "import progress"
                                              << "<h1 style='color:red'>FREE";
}

void TestTunelark2Boxes::progressLabelShowsNameAsGiven()
{
    QFETCH(QString, payload);
    QTemporaryDir chosen;
    const QString package = chosen.filePath(payload + ".bin");
    QVERIFY(fixture::writeFile(package, fixture::keyharborAlbum("12345", "Best Of", "Jazz", { "Moon River" })));
    Tunelark2 &w = shownWindow();
    Tunelark2::Prompts chooser;
    chooser.openFileNames = [package](QWidget *, const QString &, const QString &, const QString &) {
        return QStringList { package };
    };
    w.setPrompts(chooser);
    QStringList lines;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        for (TLProgressDialog *dialog : w.findChildren<TLProgressDialog *>()) {
            QLabel *line = dialog->findChildren<QLabel *>().value(0);
            if (line && !line->text().isEmpty() && !lines.contains(line->text())) {
                QCOMPARE(line->textFormat(), Qt::PlainText);
                lines << line->text();
                dialogtesting::grab(dialog, "progress-" + pictureName());
            }
        }
    });
    look.start(0);
    child<QAction>(&w, "actionImport_to_Library")->trigger();

    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().trimmed(), "Importing Keyharbor album " + payload + ".bin ...");
}

void TestTunelark2Boxes::syncProgressShowsCatalogIdAsGiven_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("payload");
    payloadRows("sync progress");
}

// The sync's phase dialogs name the album by its catalog id, which comes from the package: their
// line used to guess rich text, so that a catalog id with a picture in it had the dialog load it.
void TestTunelark2Boxes::syncProgressShowsCatalogIdAsGiven()
{
    QFETCH(QString, payload);
    // A Duotrack album's catalog id is a line of its own, blanks and all.
    data->addPackage("Duo.lbin", fixture::duotrackAlbum("Duo", "The Trio", "Soul", payload.toLatin1(), { "Rain" }));
    Tunelark2 &w = shownWindow();
    selectAlbum(0);
    person.answers << QMessageBox::Ok;
    QStringList lines;
    QList<Qt::TextFormat> formats;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        for (QProgressDialog *dialog : w.findChildren<QProgressDialog *>()) {
            QLabel *line = dialog->findChild<QLabel *>();
            if (!line || line->text().trimmed().isEmpty() || lines.contains(line->text().trimmed()))
                continue;
            lines << line->text().trimmed();
            formats << line->textFormat();
            dialogtesting::grab(dialog, "sync-progress-" + pictureName());
            // One phase is enough to look at.
            QMetaObject::invokeMethod(dialog, &QProgressDialog::canceled, Qt::QueuedConnection);
        }
    });
    look.start(0);
    child<QAction>(&w, "actionSync_iTunes")->trigger();

    QVERIFY(!lines.isEmpty());
    QCOMPARE(formats, QList<Qt::TextFormat>(lines.size(), Qt::PlainText));
    QVERIFY2(lines.first().contains("[ \"" + payload + "\" Phase "), qPrintable(lines.join('\n')));
}

void TestTunelark2Boxes::realBoxTakesTheGivenFormat_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("format");
    QTest::newRow("delete playlist, plain") << "playlist" << int(Qt::PlainText);
    QTest::newRow("delete General MIDI song, rich") << "midi" << int(Qt::RichText);
}

// The program's own box, not the person's stand-in: it takes the format it is given.
void TestTunelark2Boxes::realBoxTakesTheGivenFormat()
{
    QFETCH(QString, action);
    QFETCH(int, format);
    const QString payload = QStringLiteral("<!-- Loud &amp; <img src=\"&#47;missing\">");
    data->addMidi("Song.mid", payload.toLatin1());
    Tunelark2 &w = shownWindowOfItsOwnPrompts();
    if (action == "playlist") {
        focusNewPlaylist(payload);
    } else {
        focusPlaylistView("General MIDI");
    }

    int seenFormat = -1;
    QString seenText;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seenFormat != -1)
            return;
        seenFormat = box->textFormat();
        seenText = box->text();
        dialogtesting::grab(box, "real-box-" + action);
        box->reject();
    });
    answer.start(0);
    child<QAction>(&w, "actionDelete")->trigger();

    QCOMPARE(seenFormat, format);
    QVERIFY2(seenText.contains(format == Qt::RichText ? payload.toHtmlEscaped() : payload), qPrintable(seenText));
    // Nothing was deleted: the box was closed without an answer.
    QVERIFY(QFile::exists(data->songLibrary() + "/Song.mid"));
    QCOMPARE(probe->playlists().size(), action == "playlist" ? 1 : 0);
}

void TestTunelark2Boxes::realBoxShowsALongTitleWhole_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("fits") << "Minuet in G";
    QTest::newRow("wider than any box") << "Live at the Royal Albert Hall with the London Symphony Orchestra and "
                                           "Choir, the Complete Evening Concert of the Twelfth of October";
}

// A title too long for the line it is held on is wrapped, and every line of the question shows.
void TestTunelark2Boxes::realBoxShowsALongTitleWhole()
{
    QFETCH(QString, title);
    data->addMidi("Song.mid", title.toLatin1());
    Tunelark2 &w = shownWindowOfItsOwnPrompts();
    focusPlaylistView("General MIDI");

    bool seen = false;
    QSizeF textSize;
    QSize labelSize;
    QString shown;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = true;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // Laid out as a reader needs it: broken between words only, at the label's width.
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        QTextOption betweenWords;
        betweenWords.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(betweenWords);
        document.setHtml(label->text());
        document.setTextWidth(label->contentsRect().width());
        textSize = QSizeF(document.idealWidth(), document.size().height());
        labelSize = label->contentsRect().size();
        shown = document.toPlainText();
        dialogtesting::grab(box, "real-box-" + pictureName());
        box->reject();
    });
    answer.start(0);
    child<QAction>(&w, "actionDelete")->trigger();

    QVERIFY(seen);
    QVERIFY2(shown.contains(title), qPrintable(shown));
    QVERIFY2(textSize.width() <= labelSize.width() && textSize.height() <= labelSize.height(),
        qPrintable(QStringLiteral("text %1 x %2 in a label of %3 x %4")
                       .arg(textSize.width()).arg(textSize.height()).arg(labelSize.width()).arg(labelSize.height())));
}

QTEST_MAIN(TestTunelark2Boxes)
#include "tst_tunelark2boxes.moc"
