/*
 * Maps a measurement to and from the fields at a table cursor. read and write use the same name
 * constants and slotField, so each value returns to the field it came from. write needs a table
 * already in append or edit state and leaves posting to its caller.
 */
#include "caliper/MeasurementStore.h"

#include "platform/dbf/Table.h"
#include "register/Tables.h"

namespace talvis {

namespace {

const QString kIdx = QString::fromLatin1(tables::caliperField::kIdx);
const QString kDate = QString::fromLatin1(tables::caliperField::kDate);
const QString kPercent = QString::fromLatin1(tables::caliperField::kPercent);
const QString kConclusion = QString::fromLatin1(tables::caliperField::kConclusion);

} // namespace

const QString &MeasurementStore::slotField(int index)
{
    using namespace tables::caliperField;
    // The order gives the slots their meaning and must agree with foldSum: a woman's sum takes
    // indexes 0, 1 and 4, which are suprailiac, abdominal and tricep. index must be 0 to 4. The
    // array is built once, so the returned reference stays valid.
    static const QString fields[] = {QString::fromLatin1(kSuprailiac), QString::fromLatin1(kAbdominal),
                                     QString::fromLatin1(kChest), QString::fromLatin1(kMidaxillar),
                                     QString::fromLatin1(kTricep)};
    return fields[index];
}

Measurement MeasurementStore::read(const dbf::Table &table)
{
    Measurement m;
    m.idx = table.integer(kIdx).value_or(0);
    m.date = table.date(kDate);
    for (int i = 0; i < int(m.folds.size()); ++i)
        m.folds[i] = table.integer(slotField(i)).value_or(0);
    m.fatPercent = table.number(kPercent).value_or(0);
    m.conclusion = table.text(kConclusion);
    return m;
}

Status MeasurementStore::write(dbf::Table &table, const Measurement &m)
{
    // Stops at the first field that fails. Fields set before it stay in the record buffer, so the
    // caller has to cancel the record on failure.
    if (Status s = table.setInteger(kIdx, m.idx); !s)
        return s;
    if (Status s = table.setDate(kDate, m.date); !s)
        return s;
    for (int i = 0; i < int(m.folds.size()); ++i) {
        if (Status s = table.setInteger(slotField(i), m.folds[i]); !s)
            return s;
    }
    if (Status s = table.setText(kConclusion, m.conclusion); !s)
        return s;
    return table.setNumber(kPercent, m.fatPercent);
}

bool MeasurementStore::holdsMeasurement(const dbf::Table &table)
{
    // The date is read only when there is a record; its presence is what marks the record as a
    // measurement.
    return table.hasRecord() && !table.date(kDate).isNull();
}

QString MeasurementStore::fatPercentText(const dbf::Table &table) { return table.displayText(kPercent); }

QString MeasurementStore::conclusion(const dbf::Table &table) { return table.text(kConclusion); }

const QString &MeasurementStore::dateField() { return kDate; }

const QString &MeasurementStore::fatPercentField() { return kPercent; }

const QString &MeasurementStore::conclusionField() { return kConclusion; }

} // namespace talvis
