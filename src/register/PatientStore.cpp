#include "register/PatientStore.h"

#include "platform/dbf/Table.h"

namespace talvis {

const QString &PatientStore::name(Field field)
{
    static const QString names[] = {
        QStringLiteral("IDX"),        QStringLiteral("FIO"),       QStringLiteral("SEX"),
        QStringLiteral("BIRTHDAY"),   QStringLiteral("ADDRESS"),   QStringLiteral("INSURANCE"),
        QStringLiteral("MINSURANCE"), QStringLiteral("BIRTHCERT"), QStringLiteral("RUPASSPORT"),
        QStringLiteral("RUPASSUED"),  QStringLiteral("RUPASSUEDD"), QStringLiteral("INFO"),
    };
    static_assert(std::size(names) == std::size_t(Field::Info) + 1);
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
