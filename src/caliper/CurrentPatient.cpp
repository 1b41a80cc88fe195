/*
 * Reads the patient under a table's cursor into a small value; one form reports a missing record,
 * the other replaces it with defaults.
 */
#include "caliper/CurrentPatient.h"

#include "platform/dbf/Table.h"
#include "register/PatientStore.h"

namespace talvis {

std::optional<CurrentPatient> recordAtCursor(const dbf::Table &table)
{
    // Without an open table and a current record there is nothing to read, so the result is empty.
    if (!table.isOpen() || !table.hasRecord())
        return std::nullopt;
    const Patient read = PatientStore::readSummary(table);
    return CurrentPatient{read.idx, read.sex, read.birthday, read.fio};
}

CurrentPatient patientAtCursor(const dbf::Table &table) { return recordAtCursor(table).value_or(CurrentPatient{}); }

} // namespace talvis
