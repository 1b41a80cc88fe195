#pragma once

#include "platform/Status.h"
#include "platform/dbf/Layout.h"
#include "register/WorkingListRows.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// The working list (rdb): the register records a rebuild found, kept as
// their record numbers in the register in the list's active order, each
// with its row mark (CHK). Nothing else is held per row: a row's values are
// read from the register when they are asked for, as the list's row made
// from that record holds them (the sex in lower case, SCHOOL, CLASS and
// LETTER empty). The list's orders are those of its tags: F (names, letter
// case ignored) after every rebuild, I, X, B, A and ALL computed when chosen.
// Ties keep the register's record order.
//
// A row whose record was deleted from the register afterwards keeps showing
// what the record held; a row beyond the end of the register (one replaced
// from an archive) shows nothing and carries no IDX.
class WorkingList : public QObject {
    Q_OBJECT

public:
    // source: the register cursor the list is built from (pdb); it must
    // outlive the list.
    explicit WorkingList(dbf::Table &source, QObject *parent = nullptr);
    ~WorkingList() override;
    // Fails when the register's fields cannot make the list's rows.
    Status usable() const;

    // --- rows, in the active order --------------------------------------
    int count() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    // The register record shown in row; 0 outside the list.
    quint32 recNoAt(int row) const;
    bool markAt(int row) const;
    // Field values as the grid shows them ("" for no value; CHK as "T"/"F").
    QString displayTextAt(int row, const QString &field) const;
    std::optional<qint64> integerAt(int row, const QString &field) const;
    // The list's fields and tags (the list's own shape: the register's
    // fields it shows and its own SCHOOL, CLASS and LETTER).
    const dbf::RecordLayout &layout() const { return layout_; }

    // --- the current row ---------------------------------------------------
    int currentRow() const { return current_; } // -1 when the list is empty
    bool hasRecord() const { return current_ >= 0; }
    std::optional<qint64> currentIdx() const;
    QString currentText(const QString &field) const { return displayTextAt(current_, field); }
    // Each reports whether the row exists; a move announces itself with
    // currentMoved().
    bool setCurrentRow(int row);
    bool first();
    bool last();
    bool next();
    bool prior();
    // The first row in the active order whose IDX is idx.
    bool locateIdx(qint64 idx);
    // The first row in the active order whose FIO begins with prefix,
    // letter case significant.
    bool locateNamePrefix(const QString &prefix);

    // --- orders ------------------------------------------------------------
    QString order() const { return order_; }
    // One of the list's tags ("I", "F", "X", "B", "A", "ALL"); the current
    // row stays on its record. Refused (false) for another name.
    bool setOrder(const QString &tag);
    // The register's tag the name order is taken from (the list's first
    // order after every rebuild); empty when the register has none.
    QString registerNameTag() const;

    // --- marks -------------------------------------------------------------
    void invertMark(int row);
    void invertEveryMark();

    // --- building and changing ---------------------------------------------
    // A rebuild: while it runs the list is empty and silent; its end makes
    // the list the given records (register record numbers, ascending), every
    // one marked, in name order, the first row current, and announces it
    // with one reset() and one currentMoved().
    void beginRebuild();
    void endRebuild(std::vector<quint32> recNos);
    bool rebuilding() const { return rebuilding_; }
    // Drops the current row; the following row becomes current (the
    // previous one at the end).
    void removeCurrentRow();
    // Empties the list (the register is being closed).
    void clear();

    // Whether the sort keys of an order were computed for the list as it is
    // (for tests: orders wait for their choice).
    bool orderComputed(const QString &tag) const { return computed_.contains(tag); }

signals:
    // The current row moved (or the rows changed under it).
    void currentMoved();
    // Rows or their order changed: views reload.
    void reset();
    // Marks of the rows first..last changed.
    void marksChanged(int first, int last);

private:
    const char *recordOf(int row) const;
    void buildRow(int row) const;
    std::vector<quint32> sortedByTag(const dbf::TagDef &tag, const std::vector<quint32> &recNos) const;
    std::vector<quint32> byRegisterNameTag(const std::vector<quint32> &recNos) const;
    void putTiesInRecordOrder(std::vector<quint32> &order, const dbf::FieldLayout &fio) const;
    const dbf::TagDef *tagDef(const QString &name) const;
    void moved();
    // Lets go of every row and its memory; no signal.
    void dropRows();

    dbf::Table &source_;
    dbf::TableDef def_;
    dbf::RecordLayout layout_;
    std::optional<WorkingListRows> copy_;
    std::vector<quint32> rows_;
    std::vector<quint8> marks_;
    int current_ = -1;
    QString order_;
    QStringList computed_;
    bool rebuilding_ = false;
    int sourceFioOffset_ = -1; // of the name in a register record
    QByteArray empty_;         // the row of no record
    mutable QByteArray row_;   // scratch: the list row of one record
};

} // namespace talvis
