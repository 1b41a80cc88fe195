#include "reports/ReportSource.h"

#include "caliper/MeasurementStore.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"

namespace talvis {

Result<ReportInputs> gatherReport(const dbf::Table &workingList, const dbf::Table &people,
                                  const dbf::Table &measurements, const QString &institution, const QDateTime &now)
{
    if (!workingList.hasRecord() || workingList.isEmpty(PatientStore::name(PatientStore::Field::Idx)))
        return Status::failure(QStringLiteral("Пациент не выбран"));
    if (!MeasurementStore::holdsMeasurement(measurements))
        return Status::failure(QStringLiteral("Строка замеров не выбрана"));

    ReportInputs in;
    in.titleName = workingList.text(PatientStore::name(PatientStore::Field::Fio));
    in.institution = institution;
    if (people.hasRecord()) {
        const Patient patient = PatientStore::readSummary(people);
        in.patientName = patient.fio;
        in.birthDateText = dates::format(patient.birthday);
        in.sexField = patient.sex;
    }
    in.fatPercent = MeasurementStore::fatPercentText(measurements);
    in.conclusion = MeasurementStore::conclusion(measurements);
    in.printedAt = now;
    return in;
}

} // namespace talvis
