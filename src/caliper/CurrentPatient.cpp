#include "caliper/CurrentPatient.h"

#include "platform/dbf/Table.h"

namespace talvis {

std::optional<CurrentPatient> recordAtCursor(const dbf::Table &table)
{
    if (!table.isOpen() || !table.hasRecord())
        return std::nullopt;
    CurrentPatient p;
    p.idx = table.integer(QStringLiteral("IDX")).value_or(0);
    p.sex = table.text(QStringLiteral("SEX"));
    p.birthday = table.date(QStringLiteral("BIRTHDAY"));
    p.fio = table.text(QStringLiteral("FIO"));
    return p;
}

CurrentPatient patientAtCursor(const dbf::Table &table)
{
    return recordAtCursor(table).value_or(CurrentPatient{});
}

} // namespace talvis
