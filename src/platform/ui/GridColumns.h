#pragma once

#include "platform/ui/TableGridModel.h"

#include <QObject>

class QTableView;

namespace talvis {

// Column widths of a grid worked out from its fonts rather than fixed
// pixels: each column is as wide as its title (with room for the sort
// indicator) or its usual content, whichever is wider, and the stretching
// columns share what the grid has beyond that. Widths follow the grid's
// size and are worked out again after a font change or a column is shown
// or hidden (refit()).
class GridColumns : public QObject {
    Q_OBJECT

public:
    GridColumns(QTableView &grid, QList<GridColumn> columns);

    // The width column needs in the grid's current fonts.
    int neededWidth(int column) const;
    // Frame, row indicator and vertical scroll bar plus every shown
    // column's need: the grid's width at which nothing is cut.
    int neededGridWidth() const;

    void refit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableView &grid_;
    // The watched objects, kept as plain pointers: events still arrive while
    // the grid is being destroyed, when none of its members may be called.
    const QObject *gridObject_;
    const QObject *viewport_;
    QList<GridColumn> columns_;
};

} // namespace talvis
