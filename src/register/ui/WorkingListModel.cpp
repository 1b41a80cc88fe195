/*
 * Presents the working list to the grid as a flat table, fetching cell values from the list on
 * demand. Only the row count is cached, and it changes only inside a model reset, so views do not
 * meet a count they were not told of.
 */
#include "register/ui/WorkingListModel.h"

#include "register/PatientStore.h"
#include "register/WorkingList.h"

namespace talvis {

WorkingListModel::WorkingListModel(WorkingList &list, QList<GridColumn> columns, QObject *parent)
    : ColumnsModel(std::move(columns), parent),
      list_(list),
      markColumn_(columnOfField(PatientStore::name(PatientStore::Field::Mark))),
      rows_(list.count())
{
    connect(&list_, &WorkingList::reset, this, [this] {
        beginResetModel();
        rows_ = list_.count();
        endResetModel();
    });
    connect(&list_, &WorkingList::marksChanged, this, &WorkingListModel::marksChanged);
}

void WorkingListModel::marksChanged(int first, int last)
{
    // With 10 rows cached, a range ending at row 10 is dropped whole, as it would give an invalid
    // index.
    if (markColumn_ < 0 || first < 0 || last >= rows_)
        return;
    emit dataChanged(index(first, markColumn_), index(last, markColumn_), {Qt::CheckStateRole});
}

int WorkingListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

QVariant WorkingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_.size())
        return {};
    const bool mark = index.column() == markColumn_;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return mark ? QVariant() : QVariant(list_.displayTextAt(index.row(), columns_[index.column()].field));
    case Qt::CheckStateRole:
        // An empty value means no check box; Unchecked would draw an empty one in every other
        // column.
        if (!mark)
            return {};
        return list_.markAt(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

} // namespace talvis
