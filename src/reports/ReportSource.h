#pragma once

#include "platform/Status.h"
#include "register/PatientStore.h"
#include "reports/ReportComposer.h"

#include <optional>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// Collects the report of the selected measurement: the current patient and
// the measurement grid's current row. Refuses with "Пациент не выбран" when
// no patient is selected (the working list is empty) and with "Строка замеров
// не выбрана" when there is no dated measurement.
Result<ReportInputs> gatherReport(const std::optional<Patient> &patient, const dbf::Table &measurements,
                                  const QString &institution, const QDateTime &now);

} // namespace talvis
