#pragma once

#include "platform/ui/ColumnsModel.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// Read-only rows of a table cursor for a QTableView: the records that pass the
// cursor's filter, in its active order. Logical fields show as check boxes.
// The model follows the cursor's change signals and never edits or drops a
// row by itself.
class TableGridModel : public ColumnsModel {
    Q_OBJECT

public:
    TableGridModel(dbf::Table &table, QList<GridColumn> columns, QObject *parent = nullptr);

    // Every other row gets this background; invalid for none.
    void setAlternateColor(const QColor &color) { alternate_ = color; }

    // Row of the record, or -1 when it is not shown.
    int rowOfRecord(quint32 recNo) const;
    quint32 recordAt(int row) const;
    int currentRow() const; // the cursor's record

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void reload();

private:
    dbf::Table &table_;
    std::vector<quint32> records_;
    mutable QHash<quint32, int> rows_; // built on first use after a reload
    QColor alternate_;
};

} // namespace talvis
