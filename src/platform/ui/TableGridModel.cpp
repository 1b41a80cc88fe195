/*
 * Shows a table's visible records as grid rows. reload() takes a snapshot of their record numbers,
 * and a row is an index into it; cell texts are not kept but read from the table whenever the view
 * asks. The table's contentsChanged signal brings a new snapshot, and the map from record number
 * back to row is built only when somebody asks for it.
 */
#include "platform/ui/TableGridModel.h"

#include "platform/dbf/Table.h"

namespace talvis {

TableGridModel::TableGridModel(dbf::Table &table, QList<GridColumn> columns, QObject *parent)
    : ColumnsModel(std::move(columns), parent), table_(table)
{
    connect(&table_, &dbf::Table::contentsChanged, this, &TableGridModel::reload);
    reload();
}

void TableGridModel::reload()
{
    // Until then the old snapshot stays in place, rows and all.
    if (table_.controlsDisabled())
        return; // one reload follows when the controls come back
    // The snapshot changes only between begin and end, so that views drop their indexes and
    // selection along with the old rows.
    beginResetModel();
    records_ = table_.isOpen() ? table_.visibleRecNos() : std::vector<quint32>();
    // Emptied with the snapshot it was built from; an empty map is what tells rowOfRecord() to
    // build it again.
    rows_.clear();
    endResetModel();
}

int TableGridModel::rowOfRecord(quint32 recNo) const
{
    if (rows_.isEmpty() && !records_.empty()) {
        rows_.reserve(static_cast<qsizetype>(records_.size()));
        for (size_t i = 0; i < records_.size(); ++i)
            rows_.insert(records_[i], static_cast<int>(i));
    }
    return rows_.value(recNo, -1);
}

quint32 TableGridModel::recordAt(int row) const
{
    // 0 stands for no record, so callers may pass the -1 of a missing row.
    if (row < 0 || row >= static_cast<int>(records_.size()))
        return 0;
    return records_[static_cast<size_t>(row)];
}

int TableGridModel::currentRow() const { return table_.hasRecord() ? rowOfRecord(table_.recNo()) : -1; }

int TableGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant TableGridModel::data(const QModelIndex &index, int role) const
{
    // A closed table (the exit closes them before it archives them, and the
    // window may repaint meanwhile) has no cells left to show.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_.size() || !table_.isOpen())
        return {};
    const quint32 recNo = recordAt(index.row());
    const QString &field = columns_[index.column()].field;
    const int fieldIndex = table_.fieldIndex(field);
    // A field the table does not have gets -1 and is treated as not logical, which keeps the index
    // out of layout().fields.
    const bool logical = fieldIndex >= 0 && table_.layout().fields[fieldIndex].type == dbf::FieldType::Logical;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // A logical field gives no text, or its letter would stand beside the check box.
        return logical ? QVariant() : QVariant(table_.displayTextAt(recNo, field));
    case Qt::CheckStateRole:
        if (!logical)
            return {};
        // Any text other than "T" shows as unchecked.
        return table_.displayTextAt(recNo, field) == QStringLiteral("T") ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
        // Rows count from 0, so the second, fourth and so on are coloured.
        if (alternate_.isValid() && index.row() % 2 == 1)
            return alternate_;
        return {};
    default:
        return {};
    }
}

} // namespace talvis
