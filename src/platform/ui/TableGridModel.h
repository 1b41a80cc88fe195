#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <vector>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// One column of a grid over a table.
struct GridColumn {
    QString field;
    QString title;
    int width = 64; // designed pixels: the least width of a stretching column
    bool visible = true;
    Qt::Alignment titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The column's usual widest content ("00.00.0000" for a date); with the
    // title it decides the width in the grid's own font.
    QString sample;
    // Takes a share of the width the grid has beyond its columns' needs.
    bool stretch = false;
};

// Read-only rows of a table cursor for a QTableView: the records that pass the
// cursor's filter, in its active order. Logical fields show as check boxes.
// The model follows the cursor's change signals and never edits or drops a
// row by itself.
class TableGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TableGridModel(dbf::Table &table, QList<GridColumn> columns, QObject *parent = nullptr);

    const QList<GridColumn> &columns() const { return columns_; }
    int columnOfField(const QString &field) const;
    // Every other row gets this background; invalid for none.
    void setAlternateColor(const QColor &color) { alternate_ = color; }

    // Row of the record, or -1 when it is not shown.
    int rowOfRecord(quint32 recNo) const;
    quint32 recordAt(int row) const;
    int currentRow() const; // the cursor's record

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    void reload();

private:
    dbf::Table &table_;
    QList<GridColumn> columns_;
    std::vector<quint32> records_;
    mutable QHash<quint32, int> rows_; // built on first use after a reload
    QColor alternate_;
};

} // namespace talvis
