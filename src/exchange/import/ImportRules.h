#pragma once

#include "exchange/import/DateRule.h"
#include "exchange/import/ImportError.h"
#include "exchange/import/ImportPattern.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace talvis::exchange {

// The values one CSV record gives a new patient.
struct ImportedPupil {
    QString fio;
    QString surname;    // "F", only for building the full name
    QString firstName;  // "I"
    QString patronymic; // "O"
    QString sex;
    QDate birthday;
    QString address;
    QString insurance;
    QString minsurance;
    QString birthcert;
    QString idNumber;   // "ID" -> RUPASSPORT
    QString idIssuedBy; // "ID_ISSUEDBY" -> RUPASSUED
    QDate idIssued;     // "ID_ISSUED" -> RUPASSUEDD
};

// Applies the pattern's column keys to the fields of one record.
class ImportRules {
public:
    // today is the start value of the identity document's issue date.
    ImportRules(const ImportPattern &pattern, const QDate &today);

    // Reads one record. Fails when the pattern has fewer than four lines, or
    // a date cannot be read (see DateRule).
    std::optional<ImportError> read(const QStringList &fields, ImportedPupil &pupil) const;

    // A record is imported when the full name is longer than 3 characters,
    // the birthday is later than 30.12.1899 and the sex is set.
    static bool accepts(const ImportedPupil &pupil);

private:
    enum class Key {
        Surname,
        FirstName,
        Patronymic,
        FullName,
        Sex,
        Address,
        Birthday,
        Insurance,
        MInsurance,
        BirthCert,
        IdNumber,
        IdIssued,
        IdIssuedBy,
        Ignored
    };
    static Key keyOf(const QString &normalizedKey);
    std::optional<ImportError> apply(Key key, const QString *field, ImportedPupil &pupil) const;

    const ImportPattern &pattern_;
    QList<Key> keys_;
    QDate today_;
    std::optional<DateRule> dates_;
};

// The full name when the "FIO" column gives less than 3 characters and the
// name parts together give more: surname, first name and patronymic
// separated by single spaces (empty parts keep their spaces).
void buildFullName(ImportedPupil &pupil);

// The sex from a field: its first character in lower case by the
// Windows-1251 rules, "ж" or else "м".
QString sexFromField(const QString &field);

} // namespace talvis::exchange
