#pragma once

#include <QMap>
#include <QPair>

class QTableView;

// Width rules of a table's columns: a fixed number of pixels, or a percentage of what the fixed
// columns leave of the widest the viewport can be. The tables apply them at every resize.
class TLColumnWidthRules
{
public:
    enum Mode {
        Pixels = 0,
        Percent = 1,
    };

    // Replaces the column's earlier rule. A mode other than the two above is kept and never applied.
    void set(int column, int value, int mode);
    void apply(QTableView *view) const;

private:
    QMap<int, QPair<int, int>> rules; // column -> (mode, value)
};
