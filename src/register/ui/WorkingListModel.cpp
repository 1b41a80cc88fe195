#include "register/ui/WorkingListModel.h"

#include "register/PatientStore.h"
#include "register/WorkingList.h"

namespace talvis {

WorkingListModel::WorkingListModel(WorkingList &list, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent),
      list_(list),
      columns_(std::move(columns)),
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
    if (markColumn_ < 0 || first < 0 || last >= rows_)
        return;
    emit dataChanged(index(first, markColumn_), index(last, markColumn_), {Qt::CheckStateRole});
}

int WorkingListModel::columnOfField(const QString &field) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int WorkingListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int WorkingListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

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
        if (!mark)
            return {};
        return list_.markAt(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

QVariant WorkingListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columns_[section].title;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[section].titleAlignment);
    return {};
}

Qt::ItemFlags WorkingListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace talvis
