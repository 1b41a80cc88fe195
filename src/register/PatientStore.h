#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace talvis::dbf {
class Table;
}

namespace talvis {

// A pupil as the register keeps one.
struct Patient {
    qint64 idx = 0;
    QString fio;
    QString sex;    // as stored: "м" for a boy, anything else a girl
    QDate birthday; // null when the field is empty
    QString address;
    QString insurance;
    QString medIns;
    QString birthCert;
    QString ruPass;
    QString ruPassIssuedBy;
    QDate ruPassIssuedOn;
    QString info;

    bool operator==(const Patient &) const = default;
};

// Reads patients from a cursor of the register or of the working list, and
// names the fields of the register and the working list for the code that
// uses them one by one (the patient card's commands, the list, sorting,
// filters, the import): the names themselves are spelt in the tables'
// definitions only.
class PatientStore {
public:
    enum class Field {
        Idx,
        Fio,
        Sex,
        Birthday,
        Address,
        Insurance,
        MedIns,
        BirthCert,
        RuPass,
        RuPassIssuedBy,
        RuPassIssuedOn,
        Info,
        LastLog,
        // The working list's own mark.
        Mark,
    };
    static const QString &name(Field field);

    // The patient at the cursor: number, name, sex and birthday, which the
    // register and the working list both hold.
    static Patient readSummary(const dbf::Table &table);
    // Every field of the register's record at the cursor.
    static Patient read(const dbf::Table &people);
    // The live record with this IDX, read without moving the cursor or
    // looking at its filter: every field but the notes (INFO). None when no
    // live record carries the number.
    static std::optional<Patient> find(const dbf::Table &people, qint64 idx);
};

} // namespace talvis
