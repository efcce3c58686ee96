/*
 * Checks that TLTableWidget sizes its columns from width rules: once with the downloads table's
 * set-up, and once to show that a new rule waits until the widths are applied.
 */
#include <QHeaderView>
#include <QTest>

#include "tests/support/viewportwidth.h"
#include "ui/tltablewidget.h"

class TestTLTableWidget : public QObject
{
    Q_OBJECT

private slots:
    void downloadsTableWidths()
    {
        // The downloads table's set-up in the window.
        TLTableWidget table;
        table.setColumnCount(3);
        table.setRowCount(0);
        table.setHorizontalHeaderLabels({QStringLiteral(" "), QStringLiteral("Filename"), QStringLiteral("Size")});
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        table.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        // Qt sizes no section below the minimum, which the style and font decide: pin it.
        table.horizontalHeader()->setMinimumSectionSize(20);
        table.verticalHeader()->hide();
        table.setColumnWidthRule(0, 25, 0);
        table.setColumnWidthRule(1, 50, 1);
        table.setColumnWidthRule(2, 50, 1);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        fixture::setMaximumViewportWidth(table, 426);
        QCOMPARE(table.maximumViewportSize().width(), 426);
        // Column 0 keeps its 25 pixels, and the other two split what remains: (426 − 25) / 2 =
        // 200.5, truncated to 200 each.
        QCOMPARE(table.columnWidth(0), 25);
        QCOMPARE(table.columnWidth(1), 200);
        QCOMPARE(table.columnWidth(2), 200);
    }

    void ruleWaitsForResize()
    {
        TLTableWidget table(nullptr);
        table.setColumnCount(2);
        table.resize(400, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const int before = table.columnWidth(1);
        table.setColumnWidthRule(1, 40, 0);
        QCOMPARE(table.columnWidth(1), before);
        // applyColumnWidths applies the rules straight away, without waiting for a resize.
        table.applyColumnWidths();
        QCOMPARE(table.columnWidth(1), 40);
    }
};

QTEST_MAIN(TestTLTableWidget)
#include "tst_tltablewidget.moc"
