#pragma once

#include <QTableWidget>

#include "ui/tlcolumnwidthrules.h"

// A table widget whose columns keep their width rules at every resize.
class TLTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit TLTableWidget(QWidget *parent = nullptr);
    ~TLTableWidget() override;

    // mode 0: value is in pixels; mode 1: value is a percentage of the width the mode-0 columns
    // leave. Widths follow at the next resize or applyColumnWidths().
    void setColumnWidthRule(int column, int value, int mode);
    void applyColumnWidths();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TLColumnWidthRules columnWidthRules;
};
