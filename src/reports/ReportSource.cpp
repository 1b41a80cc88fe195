/*
 * Turns the current patient and the measurement table's current row into the inputs of one report,
 * or into a failure whose message the caller can show.
 */
#include "reports/ReportSource.h"

#include "caliper/MeasurementStore.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"

namespace talvis {

Result<ReportInputs> gatherReport(const std::optional<Patient> &patient, const dbf::Table &measurements,
                                  const QString &institution, const QDateTime &now)
{
    // An idx of 0 counts as no patient, like an empty optional. This test stands first because the
    // assignments below dereference patient.
    if (!patient || patient->idx == 0)
        return Status::failure(QStringLiteral("Пациент не выбран"));
    if (!MeasurementStore::holdsMeasurement(measurements))
        return Status::failure(QStringLiteral("Строка замеров не выбрана"));

    ReportInputs in;
    in.titleName = patient->fio;
    in.institution = institution;
    in.patientName = patient->fio;
    in.birthDateText = dates::format(patient->birthday);
    in.sexField = patient->sex;
    in.fatPercent = MeasurementStore::fatPercentText(measurements);
    in.conclusion = MeasurementStore::conclusion(measurements);
    in.printedAt = now;
    return in;
}

} // namespace talvis
