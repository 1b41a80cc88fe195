#include "reports/ReportSource.h"

#include "caliper/MeasurementStore.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"

namespace talvis {

Result<ReportInputs> gatherReport(const dbf::Table &workingList, const dbf::Table &people,
                                  const dbf::Table &measurements, const QString &institution,
                                  const QDateTime &now)
{
    if (!workingList.hasRecord() || workingList.isEmpty(QStringLiteral("IDX")))
        return Status::failure(QStringLiteral("Пациент не выбран"));
    if (!MeasurementStore::holdsMeasurement(measurements))
        return Status::failure(QStringLiteral("Строка замеров не выбрана"));

    ReportInputs in;
    in.titleName = workingList.text(QStringLiteral("FIO"));
    in.institution = institution;
    if (people.hasRecord()) {
        in.patientName = people.text(QStringLiteral("FIO"));
        in.birthDateText = dates::format(people.date(QStringLiteral("BIRTHDAY")));
        in.sexField = people.text(QStringLiteral("SEX"));
    }
    in.fatPercent = MeasurementStore::fatPercentText(measurements);
    in.conclusion = MeasurementStore::conclusion(measurements);
    in.printedAt = now;
    return in;
}

} // namespace talvis
