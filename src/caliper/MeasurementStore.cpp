#include "caliper/MeasurementStore.h"

#include "platform/dbf/Table.h"

namespace talvis {

namespace {

const QString kIdx = QStringLiteral("IDX");
const QString kDate = QStringLiteral("DATE");
const QString kPercent = QStringLiteral("PROZ");
const QString kConclusion = QStringLiteral("RES");

// The fields of the fold slots edt1..edt5.
const QString &slotField(int index)
{
    static const QString fields[] = {QStringLiteral("SUPRAILIAC"), QStringLiteral("ABDOMINAL"),
                                     QStringLiteral("CHEST"), QStringLiteral("MIDAXILLAR"), QStringLiteral("TRICEP")};
    return fields[index];
}

} // namespace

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
    return table.hasRecord() && !table.date(kDate).isNull();
}

QString MeasurementStore::fatPercentText(const dbf::Table &table)
{
    return table.displayText(kPercent);
}

QString MeasurementStore::conclusion(const dbf::Table &table)
{
    return table.text(kConclusion);
}

const QString &MeasurementStore::dateField()
{
    return kDate;
}

const QString &MeasurementStore::fatPercentField()
{
    return kPercent;
}

const QString &MeasurementStore::conclusionField()
{
    return kConclusion;
}

} // namespace talvis
