#include "register/PatientStore.h"

#include "platform/dbf/Table.h"
#include "register/Tables.h"

namespace talvis {

const QString &PatientStore::name(Field field)
{
    using namespace tables;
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
    static_assert(std::size(names) == std::size_t(Field::Mark) + 1);
    return names[int(field)];
}

Patient PatientStore::readSummary(const dbf::Table &table)
{
    Patient p;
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

} // namespace talvis
