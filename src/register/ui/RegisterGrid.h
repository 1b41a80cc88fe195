#pragma once

#include "register/ui/WorkingListModel.h"

#include <QList>

class QTableView;

namespace talvis {

class Prompts;

// Columns of the patient grid over the working list.
QList<GridColumn> workingListColumns();

// Shows the model in the grid with the columns' widths and visibility.
void applyColumns(QTableView &grid, const WorkingListModel &model);

// The column chooser opened from the grid's top-left corner: switches
// columns on and off; at least one column stays shown.
void chooseColumns(QTableView &grid, const WorkingListModel &model, Prompts &prompts);

} // namespace talvis
