/*
 * Keeps this table's column width rules and reapplies them after every resize, once the base class
 * has handled it.
 */
#include "ui/tltablewidget.h"

TLTableWidget::TLTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
}

TLTableWidget::~TLTableWidget() = default;

void TLTableWidget::setColumnWidthRule(int column, int value, int mode)
{
    columnWidthRules.set(column, value, mode);
}

void TLTableWidget::applyColumnWidths()
{
    columnWidthRules.apply(this);
}

void TLTableWidget::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    // Runs after the base handler, so the rules work from the table's new size.
    applyColumnWidths();
}
