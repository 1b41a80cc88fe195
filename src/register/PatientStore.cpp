/*
 * Maps the field enum to column names and builds Patient values from table records. There are two
 * ways to read: readSummary() and read() take the record at the table's cursor, while find()
 * addresses records by number and leaves the cursor alone. All of them get their column names from
 * name(), so a field's spelling is not repeated here.
 */
#include "register/PatientStore.h"

#include "platform/dbf/Table.h"
#include "register/Tables.h"

namespace talvis {

const QString &PatientStore::name(Field field)
{
    using namespace tables;
    // Indexed by the enum's value, so the entries must stand in the order of Field. Being static,
    // the strings outlive the call and callers may keep the references.
    static const QString names[] = {
        QString::fromLatin1(peopleField::kIdx),
        QString::fromLatin1(peopleField::kFio),
        QString::fromLatin1(peopleField::kSex),
        QString::fromLatin1(peopleField::kBirthday),
        QString::fromLatin1(peopleField::kAddress),
        QString::fromLatin1(peopleField::kInsurance),
        QString::fromLatin1(peopleField::kMedIns),
        QString::fromLatin1(peopleField::kBirthCert),
        QString::fromLatin1(peopleField::kRuPass),
        QString::fromLatin1(peopleField::kRuPassIssuedBy),
        QString::fromLatin1(peopleField::kRuPassIssuedOn),
        QString::fromLatin1(peopleField::kInfo),
        QString::fromLatin1(peopleField::kLastLog),
        QString::fromLatin1(listField::kMark),
    };
    // Catches an entry added on one side only; two swapped entries would still compile.
    static_assert(std::size(names) == std::size_t(Field::Mark) + 1);
    return names[int(field)];
}

Patient PatientStore::readSummary(const dbf::Table &table)
{
    Patient p;
    // An empty number reads as 0, the value that stands for no patient.
    p.idx = table.integer(name(Field::Idx)).value_or(0);
    p.fio = table.text(name(Field::Fio));
    p.sex = table.text(name(Field::Sex));
    p.birthday = table.date(name(Field::Birthday));
    return p;
}

Patient PatientStore::read(const dbf::Table &people)
{
    Patient p = readSummary(people);
    p.address = people.text(name(Field::Address));
    p.insurance = people.text(name(Field::Insurance));
    p.medIns = people.text(name(Field::MedIns));
    p.birthCert = people.text(name(Field::BirthCert));
    p.ruPass = people.text(name(Field::RuPass));
    p.ruPassIssuedBy = people.text(name(Field::RuPassIssuedBy));
    p.ruPassIssuedOn = people.date(name(Field::RuPassIssuedOn));
    p.info = people.text(name(Field::Info));
    return p;
}

// Tries the record whose number equals idx, then falls back to a scan of the file. With duplicate
// numbers the direct hit wins, otherwise the first live record in file order.
std::optional<Patient> PatientStore::find(const dbf::Table &people, qint64 idx)
{
    // info stays empty here, so a Patient from find() differs from one from read() when the record
    // has notes. CurrentPatient compares whole values, so a change to the notes alone does not
    // trigger its changed() signal.
    const auto readAt = [&people](quint32 r) {
        Patient p;
        p.idx = people.integerAt(r, name(Field::Idx)).value_or(0);
        p.fio = people.textAt(r, name(Field::Fio));
        p.sex = people.textAt(r, name(Field::Sex));
        p.birthday = people.dateAt(r, name(Field::Birthday));
        p.address = people.textAt(r, name(Field::Address));
        p.insurance = people.textAt(r, name(Field::Insurance));
        p.medIns = people.textAt(r, name(Field::MedIns));
        p.birthCert = people.textAt(r, name(Field::BirthCert));
        p.ruPass = people.textAt(r, name(Field::RuPass));
        p.ruPassIssuedBy = people.textAt(r, name(Field::RuPassIssuedBy));
        p.ruPassIssuedOn = people.dateAt(r, name(Field::RuPassIssuedOn));
        return p;
    };
    // A record with no number yields an empty optional, which equals no idx, not even 0.
    const auto holds = [&people, idx](quint32 r) {
        return !people.isDeletedAt(r) && people.integerAt(r, name(Field::Idx)) == idx;
    };
    const quint32 count = people.physicalCount();
    // A patient's number is the record number it was added under, unless
    // records were ever packed away or the file came from elsewhere.
    if (idx >= 1 && quint64(idx) <= count && holds(quint32(idx)))
        return readAt(quint32(idx));
    // Record numbers start at 1 and run up to count inclusive.
    for (quint32 r = 1; r <= count; ++r) {
        if (holds(r))
            return readAt(r);
    }
    return std::nullopt;
}

} // namespace talvis
