#include "ui/tltableview.h"

#include <QDrag>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QSet>

#include <algorithm>

TLTableView::TLTableView(QWidget *parent)
    : QTableView(parent)
{
}

TLTableView::~TLTableView() = default;

void TLTableView::setColumnWidthRule(int column, int value, int mode)
{
    columnWidthRules.set(column, value, mode);
}

void TLTableView::applyColumnWidths()
{
    columnWidthRules.apply(this);
}

void TLTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    applyColumnWidths();
}

void TLTableView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    QPointer<QDrag> drag = new QDrag(this);
    drag->setPixmap(QPixmap());
    drag->setMimeData(data);
    const Qt::DropAction result = execDrag(drag, supportedActions);
    delete drag;
    if (result == Qt::MoveAction)
        removeSelectedRows();
}

void TLTableView::setDragRunner(const DragRunner &runner)
{
    dragRunner = runner;
}

Qt::DropAction TLTableView::execDrag(QDrag *drag, Qt::DropActions supportedActions)
{
    return dragRunner ? dragRunner(drag, supportedActions) : drag->exec(supportedActions);
}

void TLTableView::removeSelectedRows()
{
    // The selection has followed the rows that a drop into this same model inserted, so it now
    // names the dragged rows where they are. Only ranges that cover whole rows are removed, from
    // the bottom up so that no removal moves a row still to be removed.
    QSet<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange &range : selection) {
        if (range.left() != 0 || range.right() != model()->columnCount(range.parent()) - 1)
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row);
    }
    QList<int> ordered(rows.cbegin(), rows.cend());
    std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    for (int row : ordered)
        model()->removeRow(row);
}
