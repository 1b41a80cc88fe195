#pragma once

#include "platform/ui/ColumnsModel.h"

#include <QList>

namespace talvis {

class WorkingList;

// The patient grid's rows: the working list's rows in its order, each
// value read from the register when the grid asks for it. The mark (CHK)
// shows as a check box. The model follows the list: a reset for new rows or
// a new order, the mark cells alone for a change of marks.
class WorkingListModel : public ColumnsModel {
    Q_OBJECT

public:
    WorkingListModel(WorkingList &list, QList<GridColumn> columns, QObject *parent = nullptr);

    WorkingList &list() const { return list_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void marksChanged(int first, int last);

    WorkingList &list_;
    int markColumn_ = -1;
    int rows_ = 0; // as the views last heard
};

} // namespace talvis
