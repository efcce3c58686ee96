/*
 * Checks TLColumnWidthRules, which sets a QTableView's column widths from rules given per column
 * as pixels or as a percentage of the viewport width. The data-driven test feeds each row's rules
 * through set(), runs one apply() on a three-column view whose viewport width is pinned, then
 * resolves the sentinel widths against the header before comparing. The scroll bar test calls
 * apply() again after the vertical scroll bar changes: a bar shown only as needed leaves the
 * widths alone, while one that is always on narrows the percentage column.
 */
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "tests/support/viewportwidth.h"
#include "ui/tlcolumnwidthrules.h"

namespace {

using Rule = QList<int>; // column, value, mode

// Widths that the rules leave to Qt: the header's minimum section size, or the column untouched.
constexpr int MinimumSection = -1;
// Both sentinels are negative, so neither can match a real width; apply() turns them into actual
// widths only after the rules have run.
constexpr int Untouched = -2;

} // namespace

class TestTLColumnWidthRules : public QObject
{
    Q_OBJECT

private slots:
    void apply_data()
    {
        QTest::addColumn<QList<Rule>>("rules");
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<QList<int>>("widths");
        const int P = TLColumnWidthRules::Pixels;
        const int C = TLColumnWidthRules::Percent;
        // Percentages are of the viewport width and are truncated: 601 × 45% = 270.45 gives 270,
        // 30% gives 180.3 → 180, and 25% gives 150.25 → 150.
        QTest::newRow("song view: 45, 30, 25 percent of 601")
            << QList<Rule>{{0, 45, C}, {1, 30, C}, {2, 25, C}} << 601 << QList<int>{270, 180, 150};
        // Pixel columns are taken off first: 426 − 25 = 401, and half of that, 200.5, truncates to
        // 200.
        QTest::newRow("downloads: 25 pixels, then 50 and 50 percent of 426")
            << QList<Rule>{{0, 25, P}, {1, 50, C}, {2, 50, C}} << 426 << QList<int>{25, 200, 200};
        // A pixel rule counts wherever it stands in the list: 400 − 100 = 300 is shared, giving
        // 150 each.
        QTest::newRow("fixed column after the percentages still counts")
            << QList<Rule>{{0, 50, C}, {1, 50, C}, {2, 100, P}} << 400 << QList<int>{150, 150, 100};
        // Nothing is left after 500 pixels in a 300-wide view, so both percentage columns fall to
        // the header's minimum.
        QTest::newRow("fixed columns wider than the view")
            << QList<Rule>{{0, 500, P}, {1, 50, C}, {2, 30, C}} << 300
            << QList<int>{500, MinimumSection, MinimumSection};
        QTest::newRow("zero percent") << QList<Rule>{{0, 0, C}, {1, 100, C}} << 300
                                      << QList<int>{MinimumSection, 300, Untouched};
        QTest::newRow("percentages over 100 are not scaled down")
            << QList<Rule>{{0, 80, C}, {1, 80, C}} << 300 << QList<int>{240, 240, Untouched};
        QTest::newRow("a later rule of a column replaces the earlier")
            << QList<Rule>{{0, 10, C}, {0, 40, P}} << 300 << QList<int>{40, Untouched, Untouched};
        // Mode 2 is neither Pixels nor Percent.
        QTest::newRow("unknown mode never applied") << QList<Rule>{{0, 80, 2}} << 300
                                                    << QList<int>{Untouched, Untouched, Untouched};
        // Column 3 is past the three columns of the model.
        QTest::newRow("rule beyond the last column has no effect")
            << QList<Rule>{{3, 100, P}, {0, 50, C}} << 300 << QList<int>{150, Untouched, Untouched};
    }

    void apply()
    {
        QFETCH(QList<Rule>, rules);
        QFETCH(int, viewportWidth);
        QFETCH(QList<int>, widths);
        QStandardItemModel model(2, 3);
        QTableView view;
        view.setModel(&model);
        // With the bar always on, the viewport width doesn't depend on whether the two rows
        // overflow.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        // Qt sizes no section below the minimum, which the style and font decide: pin it.
        view.horizontalHeader()->setMinimumSectionSize(20);
        fixture::setMaximumViewportWidth(view, viewportWidth);
        QCOMPARE(view.maximumViewportSize().width(), viewportWidth);
        // Column 1's default width, read before any rule runs, stands in the comparison for every
        // column the rules leave alone.
        const int untouched = view.columnWidth(1);
        TLColumnWidthRules columnRules;
        for (const Rule &rule : rules)
            columnRules.set(rule[0], rule[1], rule[2]);
        columnRules.apply(&view);
        for (int column = 0; column < widths.size(); ++column) {
            int expected = widths[column];
            if (expected == MinimumSection)
                expected = view.horizontalHeader()->minimumSectionSize();
            else if (expected == Untouched)
                expected = untouched;
            QCOMPARE(view.columnWidth(column), expected);
        }
    }

    void scrollBarShownWhenNeededLeavesWidths()
    {
        QStandardItemModel model(1, 2);
        QTableView view;
        view.setModel(&model);
        view.verticalHeader()->hide();
        view.resize(400, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TLColumnWidthRules columnRules;
        columnRules.set(0, 100, TLColumnWidthRules::Percent);
        columnRules.apply(&view);
        const int few = view.columnWidth(0);
        QVERIFY(!view.verticalScrollBar()->isVisible());
        model.setRowCount(200);
        // Two hundred rows make the as-needed bar appear; QTRY waits for the relayout to show it.
        QTRY_VERIFY(view.verticalScrollBar()->isVisible());
        columnRules.apply(&view);
        QCOMPARE(view.columnWidth(0), few);
        // An always-on bar does narrow the width the rule works from: the single 100% column loses
        // exactly the bar's hinted width.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        columnRules.apply(&view);
        QCOMPARE(view.columnWidth(0), few - view.verticalScrollBar()->sizeHint().width());
    }
};

QTEST_MAIN(TestTLColumnWidthRules)
#include "tst_tlcolumnwidthrules.moc"
