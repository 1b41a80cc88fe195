#pragma once

#include "caliper/FatEstimate.h"
#include "platform/Status.h"

#include <QDate>
#include <QString>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// One record of the measurement table: whose it is, when it was taken, the
// five folds in the wizard's slots (edt1..edt5 at 0..4), the estimate and its
// conclusion.
struct Measurement {
    qint64 idx = 0;
    QDate date;
    caliper::FoldSlots folds{};
    double fatPercent = 0;
    QString conclusion;
};

// Reads and writes measurements on a cursor of the measurement table; the
// only code besides the table's definition that knows its field names.
class MeasurementStore {
public:
    // The record at the cursor; empty fields read as 0, a null date, "".
    static Measurement read(const dbf::Table &table);
    // Sets every field of the record being appended or edited (not posted).
    static Status write(dbf::Table &table, const Measurement &measurement);

    // The cursor is on a record that holds a measurement (one with a date).
    static bool holdsMeasurement(const dbf::Table &table);
    // The stored percentage as its digits, as the grid and the report show it.
    static QString fatPercentText(const dbf::Table &table);
    static QString conclusion(const dbf::Table &table);

    // The fields the measurement grid shows as columns.
    static const QString &dateField();
    static const QString &fatPercentField();
    static const QString &conclusionField();
    // The field of a fold slot (edt1..edt5 at 0..4).
    static const QString &slotField(int index);
};

} // namespace talvis
