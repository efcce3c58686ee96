/*
 * Checks TLTableView: column width rules applied on resize, and how startDrag packs the selected
 * songs, what actions it offers, and which rows it removes once the drag ends. ScriptedView
 * overrides execDrag so that each test decides how a drag ends, and may drop into the model while
 * the drag runs. DraggableView leaves execDrag alone and is given a runner through setDragRunner
 * instead. Selections come from selectRows or from single-cell selects, and results are read back
 * with the fixture's titles and recordTitles.
 */
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>

#include <functional>

#include "tests/support/songlist.h"
#include "tests/support/viewportwidth.h"
#include "ui/tlsongmodel.h"
#include "ui/tltableview.h"

using fixture::recordTitles;
using fixture::songRecord;
using fixture::titles;

namespace {

constexpr Qt::ItemFlags Flags45 = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;

// A song view whose drags a test ends: `drop` stands for the user, who may drop into a model while
// the drag runs, and its answer is how the drag ended.
class ScriptedView : public TLTableView
{
public:
    using TLTableView::startDrag;

    // By default, every drag ends as ignored without dropping anything, so a test that sets no
    // drop removes no rows.
    std::function<Qt::DropAction(QDrag *)> drop = [](QDrag *) { return Qt::IgnoreAction; };
    // offered, dragged and drags record the last call that reached execDrag; a drag that never
    // starts leaves drags at 0.
    Qt::DropActions offered;
    QVariantList dragged;
    int drags = 0;

protected:
    Qt::DropAction execDrag(QDrag *drag, Qt::DropActions supportedActions) override
    {
        ++drags;
        offered = supportedActions;
        dragged = TLSongModel::readSongList(drag->mimeData()->data(QStringLiteral("application/song.list")));
        // The answer becomes the drag's outcome, and the drag tests show that startDrag removes
        // dragged rows only when this answer is a move.
        return drop(drag);
    }
};

// A song view whose drags run the way the window's do: through the runner it is given.
class DraggableView : public TLTableView
{
public:
    using TLTableView::startDrag;
};

void fill(TLSongModel &model, const QStringList &songTitles)
{
    for (const QString &title : songTitles)
        model.appendSong(songRecord(title), Flags45);
}

// Selects every column of rows top through bottom; after a move, whole selected rows are removed,
// while rows with only some cells selected stay.
void selectRows(QTableView &view, int top, int bottom)
{
    QAbstractItemModel *model = view.model();
    view.selectionModel()->select(QItemSelection(model->index(top, 0), model->index(bottom, model->columnCount() - 1)),
                                  QItemSelectionModel::Select);
}

// The song views' set-up in the window: both scroll bars always on, the row numbers shown.
void setUpSongView(TLTableView &view, TLSongModel &model)
{
    view.setModel(&model);
    // With both scroll bars always shown, the viewport's width doesn't change with the number of
    // rows.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view.setColumnWidthRule(0, 45, 1);
    view.setColumnWidthRule(1, 30, 1);
    view.setColumnWidthRule(2, 25, 1);
}

} // namespace

class TestTLTableView : public QObject
{
    Q_OBJECT

private slots:
    void resizeAppliesRules()
    {
        TLSongModel model;
        fill(model, {"A", "B", "C"});
        TLTableView view;
        setUpSongView(view, model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        fixture::setMaximumViewportWidth(view, 601);
        QCOMPARE(view.maximumViewportSize().width(), 601);
        // Each expected width is its share of 601 pixels, truncated: 45 percent gives 270.45, so
        // 270; 30 percent gives 180.3, so 180; 25 percent gives 150.25, so 150. That leaves one
        // pixel of the viewport unused.
        QCOMPARE(view.columnWidth(0), 270);
        QCOMPARE(view.columnWidth(1), 180);
        QCOMPARE(view.columnWidth(2), 150);
    }

    void ruleWaitsForResize()
    {
        TLSongModel model;
        fill(model, {"A"});
        TLTableView view;
        view.setModel(&model);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int before = view.columnWidth(0);
        // Setting a rule alone changes nothing; the width follows the rule only on the view's next
        // resize.
        view.setColumnWidthRule(0, 60, 0);
        QCOMPARE(view.columnWidth(0), before);
        view.resize(410, 200);
        QCOMPARE(view.columnWidth(0), 60);
    }

    void drag_data()
    {
        QTest::addColumn<int>("dropActions");   // of the source model
        QTest::addColumn<int>("ending");        // how the drag ends
        QTest::addColumn<bool>("wholeRows");    // rows 1 and 2 selected whole, else one cell of each
        QTest::addColumn<QStringList>("after");
        const int copy = int(Qt::CopyAction);
        const int both = int(Qt::CopyAction | Qt::MoveAction);
        // A copy-only source offers only copy, so no row is removed.
        QTest::newRow("album songs copy only") << copy << copy << true << QStringList{"A", "B", "C", "D"};
        QTest::newRow("playlist copied") << both << copy << true << QStringList{"A", "B", "C", "D"};
        // Only a move of fully selected rows takes B and C out of the source.
        QTest::newRow("playlist moved away") << both << int(Qt::MoveAction) << true << QStringList{"A", "D"};
        // One cell from each of rows 1 and 2 still puts B and C in the payload, but after a move
        // those rows stay.
        QTest::newRow("moved single cells stay") << both << int(Qt::MoveAction) << false
                                                 << QStringList{"A", "B", "C", "D"};
        QTest::newRow("drag cancelled") << both << int(Qt::IgnoreAction) << true << QStringList{"A", "B", "C", "D"};
    }

    void drag()
    {
        QFETCH(int, dropActions);
        QFETCH(int, ending);
        QFETCH(bool, wholeRows);
        QFETCH(QStringList, after);
        TLSongModel model;
        model.setSupportedDropActions(Qt::DropActions(dropActions));
        fill(model, {"A", "B", "C", "D"});
        ScriptedView view;
        view.setModel(&model);
        if (wholeRows) {
            selectRows(view, 1, 2);
        } else {
            // One cell of row 1 and one of row 2, not whole rows.
            view.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
            view.selectionModel()->select(model.index(2, 1), QItemSelectionModel::Select);
        }
        view.drop = [ending](QDrag *) { return Qt::DropAction(ending); };
        // The view starts a drag with what the model offers to drag, which is what it takes.
        view.startDrag(model.supportedDragActions());
        QCOMPARE(view.drags, 1);
        // The view offers exactly the actions it was started with.
        QCOMPARE(int(view.offered), dropActions);
        QCOMPARE(recordTitles(view.dragged), QStringList({"B", "C"}));
        QCOMPARE(titles(model), after);
    }

    void moveInsidePlaylist()
    {
        TLSongModel model;
        fill(model, {"A", "B", "C", "D"});
        ScriptedView view;
        view.setModel(&model);
        selectRows(view, 0, 1);
        // Dropped below row 3 of the same playlist: the copies go in first, then the dragged rows go.
        view.drop = [&model](QDrag *drag) {
            model.dropMimeData(drag->mimeData(), Qt::MoveAction, -1, -1, QModelIndex());
            return Qt::MoveAction;
        };
        view.startDrag(model.supportedDragActions());
        // The drop appends copies, giving A B C D A B; then the originals at rows 0 and 1 are
        // removed, leaving C D A B.
        QCOMPARE(titles(model), QStringList({"C", "D", "A", "B"}));
    }

    void moveOntoRowInsidePlaylist()
    {
        TLSongModel model;
        fill(model, {"A", "B", "C", "D", "E"});
        ScriptedView view;
        view.setModel(&model);
        selectRows(view, 3, 4);
        view.drop = [&model](QDrag *drag) {
            model.dropMimeData(drag->mimeData(), Qt::MoveAction, -1, -1, model.index(1, 0));
            return Qt::MoveAction;
        };
        view.startDrag(model.supportedDragActions());
        // With row −1 and parent row 1, the copies go in before B, giving A D E B C D E; the
        // originals, now at rows 5 and 6, are then removed, leaving A D E B C.
        QCOMPARE(titles(model), QStringList({"A", "D", "E", "B", "C"}));
    }

    void dragRunnerEndsTheDrag()
    {
        TLSongModel model;
        fill(model, {"A", "B", "C"});
        DraggableView view;
        view.setModel(&model);
        selectRows(view, 0, 1);
        QVariantList dragged;
        Qt::DropActions offered;
        int runs = 0;
        // The runner takes the place of the real drag loop: its return value ends the drag just as
        // execDrag's would.
        view.setDragRunner([&](QDrag *drag, Qt::DropActions actions) {
            ++runs;
            offered = actions;
            dragged = TLSongModel::readSongList(drag->mimeData()->data(QStringLiteral("application/song.list")));
            return Qt::MoveAction;
        });
        view.startDrag(Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(runs, 1);
        QCOMPARE(offered, Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(recordTitles(dragged), QStringList({"A", "B"}));
        // Returning a move removes the two selected rows, leaving C.
        QCOMPARE(titles(model), QStringList({"C"}));
    }

    void nothingSelectedStartsNoDrag()
    {
        TLSongModel model;
        fill(model, {"A"});
        ScriptedView view;
        view.setModel(&model);
        // With nothing selected, no drag reaches execDrag, so drags stays 0.
        view.startDrag(Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(view.drags, 0);
    }
};

QTEST_MAIN(TestTLTableView)
#include "tst_tltableview.moc"
