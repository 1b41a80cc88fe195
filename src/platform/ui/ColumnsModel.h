#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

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

// What every grid model of the program shares: a fixed list of columns, each
// showing one field under its title; the rows are the subclass's business.
class ColumnsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ColumnsModel(QList<GridColumn> columns, QObject *parent = nullptr);

    const QList<GridColumn> &columns() const { return columns_; }
    // Column showing field (any letter case), or -1.
    int columnOfField(const QString &field) const;

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    const QList<GridColumn> columns_;
};

} // namespace talvis
