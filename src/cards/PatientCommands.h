#pragma once

#include "cards/PatientCard.h"
#include "platform/Status.h"
#include "register/PatientIdx.h"

#include <QDateTime>
#include <QString>
#include <optional>

class QWidget;

namespace talvis {
class Clock;
class Prompts;
namespace dbf {
class Table;
}
} // namespace talvis

// Adding, editing and removing patients: the card fills and reads the
// register record, the removal takes the patient's measurements along.
namespace talvis::cards {

class PatientListHook;

inline constexpr char16_t kAddCaption[] = u"Добавление пациента";
inline constexpr char16_t kEditCaption[] = u"Изменение данных пациента";
inline constexpr char16_t kNotInFilter[] = u"Вновь введённый пациент не в текущем фильтре!";
inline constexpr char16_t kRemoveQuestion[] = u"Вы действительно хотите удалить эту строку из списка?";
// A new card presets the birth date about seven years back.
inline constexpr int kPresetAgeDays = 2555;

// IDX of a new patient: the register's rule, shared with the pupil-list import.
using tables::nextPatientIdx;

// The card of a new patient.
PatientCardData presetForAdd(const QDateTime &now);
// The card filled from the register's current record.
PatientCardData cardFromRecord(const dbf::Table &people, const QDateTime &now);

// The name (FIO) of a patient other than `except` whose record carries this
// insurance number; removed patients do not count. None for an empty number.
std::optional<QString> insuranceHolder(const dbf::Table &people, const QString &insurance,
                                       std::optional<qint64> except);

class PatientCommands {
public:
    // people: the register's editing cursor; measurements: the measurement
    // records. owner owns the boxes shown (the main window; may be null).
    PatientCommands(dbf::Table &people, dbf::Table &measurements, PatientCardView &card, PatientListHook &list,
                    Prompts &prompts, const Clock &clock, QWidget *owner = nullptr);
    ~PatientCommands();

    // The three commands. A failure has already been shown in an error box
    // when they return; the Status carries the same text.
    Status add();    // btPplAppendClick
    Status edit();   // rdbgrDblClick, Enter in the grid
    Status remove(); // Delete key in the grid

    // Runs before the register marks a record deleted: removes the patient's
    // measurements, the last one first.
    Status dbPeopleBeforeDelete();

private:
    Status saveCard(const PatientCardData &data);
    Status writeCard(const PatientCardData &data);
    Status writeInfo(const QString &info);
    Status fail(Status status);
    Status positionOnCurrentRow(qint64 idx);
    void lookUpInsuranceExcept(std::optional<qint64> idx);
    void rebuildAndSelect(qint64 idx);

    dbf::Table &people_;
    dbf::Table &measurements_;
    PatientCardView &card_;
    PatientListHook &list_;
    Prompts &prompts_;
    const Clock &clock_;
    QWidget *owner_;
};

} // namespace talvis::cards
