#include "ui/tlcolumnwidthrules.h"

#include <QHeaderView>
#include <QTableView>

void TLColumnWidthRules::set(int column, int value, int mode)
{
    rules.insert(column, qMakePair(mode, value));
}

void TLColumnWidthRules::apply(QTableView *view) const
{
    // The widest the viewport can be, so that a scroll bar shown only while needed does not make
    // the columns jump; one set always on is taken off.
    int available = view->maximumViewportSize().width();
    QHeaderView *header = view->horizontalHeader();
    const int columns = header->count();
    for (int column = 0; column < columns; ++column) {
        const auto rule = rules.constFind(column);
        if (rule != rules.constEnd() && rule->first == Pixels) {
            view->setColumnWidth(column, rule->second);
            available -= rule->second;
        }
    }
    for (int column = 0; column < columns; ++column) {
        const auto rule = rules.constFind(column);
        if (rule == rules.constEnd() || rule->first != Percent)
            continue;
        int width = int(rule->second / 100.0 * available);
        if (width <= 0)
            width = header->minimumSectionSize();
        view->setColumnWidth(column, width);
    }
}
