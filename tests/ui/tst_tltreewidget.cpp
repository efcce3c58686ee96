/*
 * Checks TLTreeWidget as the media bar: which drops it accepts and what it emits for them.
 * MediaBar builds the tree with LIBRARY and PLAYLISTS as top-level items and two playlists under
 * PLAYLISTS. Drops go in either through dropAt, at a point in the viewport, or straight to the
 * model's dropMimeData. An accepted song list dropped onto a playlist gives one
 * songDroppedOnPlaylist signal per record, carrying the playlist's name and that record.
 */
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/songlist.h"
#include "tests/ui/dialogtesting.h"
#include "ui/tltreewidget.h"

using dialogtesting::dropAt;
using fixture::recordTitles;
using fixture::songListMime;
using fixture::songListPayload;
using fixture::songRecords;

namespace {

// The media bar as the window builds it, with two playlists.
struct MediaBar
{
    TLTreeWidget tree;
    QTreeWidgetItem *library = nullptr;
    QTreeWidgetItem *albums = nullptr;
    QTreeWidgetItem *playlists = nullptr;
    QTreeWidgetItem *party = nullptr;
    QTreeWidgetItem *quiet = nullptr;

    MediaBar()
    {
        tree.setColumnCount(1);
        tree.setAcceptDrops(true);
        // Drop-only: the bar takes songs, but nothing can be dragged out of it.
        tree.setDragDropMode(QAbstractItemView::DropOnly);
        tree.setHeaderHidden(true);
        library = new QTreeWidgetItem(&tree, {QStringLiteral("LIBRARY")});
        albums = new QTreeWidgetItem(library, {QStringLiteral("Music Albums")});
        new QTreeWidgetItem(library, {QStringLiteral("General MIDI")});
        new QTreeWidgetItem(library, {QStringLiteral("Downloads")});
        playlists = new QTreeWidgetItem(&tree, {QStringLiteral("PLAYLISTS")});
        party = new QTreeWidgetItem(playlists, {QStringLiteral("Party")});
        quiet = new QTreeWidgetItem(playlists, {QStringLiteral("Quiet")});
        // Expanded so that every item has a visible rect for centre and visualItemRect.
        tree.expandAll();
        tree.resize(200, 400);
    }

    QPoint centre(QTreeWidgetItem *item) const { return tree.visualItemRect(item).center(); }
};

} // namespace

class TestTLTreeWidget : public QObject
{
    Q_OBJECT

private slots:
    void acceptsOnlySongLists()
    {
        MediaBar bar;
        QCOMPARE(bar.tree.model()->mimeTypes(), QStringList{QStringLiteral("application/song.list")});
    }

    void drop_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("emitted"); // the songs taken, all for Party
        const QString songs = QStringLiteral("application/song.list");
        const int copy = int(Qt::CopyAction);
        const QStringList three{"A", "B", "C"};
        // Only a copy in the song-list format onto an item under PLAYLISTS is taken; moves, other
        // formats, top-level items, library items, and points between or below items are all
        // refused.
        QTest::newRow("onto a playlist") << "Party" << copy << songs << three;
        QTest::newRow("onto a playlist as a move") << "Party" << int(Qt::MoveAction) << songs << QStringList{};
        QTest::newRow("onto a playlist in another format") << "Party" << copy << "text/plain" << QStringList{};
        QTest::newRow("onto PLAYLISTS") << "PLAYLISTS" << copy << songs << QStringList{};
        QTest::newRow("onto LIBRARY") << "LIBRARY" << copy << songs << QStringList{};
        QTest::newRow("onto Music Albums") << "Music Albums" << copy << songs << QStringList{};
        QTest::newRow("between two playlists") << "between" << copy << songs << QStringList{};
        QTest::newRow("below the items") << "below" << copy << songs << QStringList{};
    }

    void drop()
    {
        QFETCH(QString, target);
        QFETCH(int, action);
        QFETCH(QString, format);
        QFETCH(QStringList, emitted);
        MediaBar bar;
        bar.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar.tree));
        QPoint at;
        if (target == QLatin1String("between"))
            at = QPoint(bar.centre(bar.party).x(), bar.tree.visualItemRect(bar.party).bottom());
        else if (target == QLatin1String("below"))
            at = QPoint(20, bar.tree.viewport()->height() - 5);
        else
            at = bar.centre(bar.tree.findItems(target, Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QMimeData data;
        data.setData(format, songListPayload(songRecords({"A", "B", "C"})));
        QSignalSpy dropped(&bar.tree, &TLTreeWidget::songDroppedOnPlaylist);
        // dropAt reports whether the drop was accepted, and that must match whether any song was
        // sent.
        QCOMPARE(dropAt(bar.tree.viewport(), at, &data, Qt::DropAction(action)), !emitted.isEmpty());
        QVariantList songs;
        // Each signal carries the playlist name first and one record second, and the name must be
        // Party every time.
        for (const QList<QVariant> &signal : dropped) {
            QCOMPARE(signal.at(0).toString(), QStringLiteral("Party"));
            songs << signal.at(1);
        }
        QCOMPARE(recordTitles(songs), emitted);
    }

    void ignoreActionTakesNothing()
    {
        MediaBar bar;
        QSignalSpy dropped(&bar.tree, &TLTreeWidget::songDroppedOnPlaylist);
        const auto data = songListMime(songListPayload(songRecords({"A"})));
        // Row 0 under top-level row 1 (PLAYLISTS) is Party.
        const QModelIndex party = bar.tree.model()->index(0, 0, bar.tree.model()->index(1, 0));
        // An ignore action returns true, yet sends nothing.
        QVERIFY(bar.tree.model()->dropMimeData(data.get(), Qt::IgnoreAction, -1, -1, party));
        QCOMPARE(dropped.count(), 0);
    }

    // The tree read variants until the stream ended, so a cut payload sent nonsense to the playlist.
    void brokenPayloadSendsWhatCameBefore()
    {
        MediaBar bar;
        QSignalSpy dropped(&bar.tree, &TLTreeWidget::songDroppedOnPlaylist);
        const QByteArray payload = songListPayload({songRecords({"A"}).first(), QStringLiteral("B"), songRecords({"C"}).first()});
        // Cutting off the last three bytes leaves C incomplete, and B is a string rather than a
        // map, so only A reaches Quiet.
        const auto data = songListMime(payload.left(payload.size() - 3));
        // Row 1 under PLAYLISTS is Quiet.
        const QModelIndex quiet = bar.tree.model()->index(1, 0, bar.tree.model()->index(1, 0));
        QVERIFY(bar.tree.model()->dropMimeData(data.get(), Qt::CopyAction, -1, -1, quiet));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("Quiet"));
        QCOMPARE(dropped.at(0).at(1), songRecords({"A"}).first());
    }
};

QTEST_MAIN(TestTLTreeWidget)
#include "tst_tltreewidget.moc"
