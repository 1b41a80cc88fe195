#pragma once

#include "platform/Status.h"
#include "reports/ReportComposer.h"

namespace talvis::dbf {
class Table;
}

namespace talvis {

// Collects the report of the selected measurement: the working list's current
// row, the selected patient in the register and the measurement grid's
// current row. Refuses with "Пациент не выбран" when the list is empty and
// with "Строка замеров не выбрана" when there is no dated measurement.
Result<ReportInputs> gatherReport(const dbf::Table &workingList, const dbf::Table &people,
                                  const dbf::Table &measurements, const QString &institution, const QDateTime &now);

} // namespace talvis
