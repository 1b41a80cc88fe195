#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace talvis {

namespace dbf {
class Table;
}

// The patient of the working list's current row, as the measurement code
// needs it. idx 0 means the list has no current row.
struct CurrentPatient {
    qint64 idx = 0;
    QString sex;    // field SEX as stored: "м" for a man, anything else a woman
    QDate birthday; // null when the field is empty
    QString fio;
};

// Asked every time the patient is needed, so a change of the current row
// (or of the patient's card) is seen at once.
using CurrentPatientProvider = std::function<CurrentPatient()>;

// The patient of a cursor on the working list or the register (fields IDX,
// SEX, BIRTHDAY, FIO); idx 0 when the cursor has no record.
CurrentPatient patientAtCursor(const dbf::Table &table);
// The same, or none when the cursor has no record.
std::optional<CurrentPatient> recordAtCursor(const dbf::Table &table);

} // namespace talvis
