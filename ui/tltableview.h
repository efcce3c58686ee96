#pragma once

#include <QTableView>

#include <functional>

#include "ui/tlcolumnwidthrules.h"

class QDrag;

// A song table whose columns keep their width rules at every resize, and the drag source of
// songs: after a drag that ended as a move it removes the rows it dragged.
class TLTableView : public QTableView
{
    Q_OBJECT

public:
    explicit TLTableView(QWidget *parent = nullptr);
    ~TLTableView() override;

    // mode 0: value is in pixels; mode 1: value is a percentage of the width the mode-0 columns
    // leave. Widths follow at the next resize or applyColumnWidths().
    void setColumnWidthRule(int column, int value, int mode);
    void applyColumnWidths();

    // Runs a drag of this view's songs to its end and tells how it ended. The drag blocks until a
    // person drops, so whoever stands in for the person runs it instead; empty means QDrag::exec.
    using DragRunner = std::function<Qt::DropAction(QDrag *drag, Qt::DropActions supportedActions)>;
    void setDragRunner(const DragRunner &runner);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

    // Runs the drag and tells how it ended: through the drag runner when one is set.
    virtual Qt::DropAction execDrag(QDrag *drag, Qt::DropActions supportedActions);

private:
    void removeSelectedRows();

    TLColumnWidthRules columnWidthRules;
    DragRunner dragRunner;
};
