#include "register/AppTables.h"

#include "platform/Paths.h"
#include "register/Tables.h"

namespace talvis {

using dbf::CompareOptions;
using dbf::Table;

Result<AppTables> openAppTables(const QString &dataDir, const QString &programDir)
{
    const QString dataFolder = paths::resolve(programDir, dataDir);
    const CompareOptions ignoreCase{true, false};
    AppTables tables;

    auto people = Table::open(dataFolder, tables::peopleDef(), Table::Access::ReadWrite, true);
    if (!people)
        return people.status();
    tables.dbPeople = std::move(people.value());
    tables.dbPeople->setCompareOptions(ignoreCase);

    auto reader = Table::open(dataFolder, tables::peopleReaderDef(), Table::Access::ReadOnly, false);
    if (!reader)
        return reader.status();
    tables.pdb = std::move(reader.value());
    tables.pdb->setCompareOptions(ignoreCase);

    tables.rdb = Table::createInMemory(tables::workingListDef());
    tables.rdb->setCompareOptions(ignoreCase);
    if (Status s = tables.rdb->setIndexTag(QString::fromLatin1(tables::kWorkingListDefaultTag)); !s)
        return s;

    QString caliperFolderName = paths::toLocal(QString::fromLatin1(tables::kCaliperFolder));
    while (caliperFolderName.endsWith(u'/'))
        caliperFolderName.chop(1);
    const QString caliperFolder = paths::findFolderIgnoringCase(programDir, caliperFolderName);
    auto caliper = Table::open(caliperFolder, tables::caliperDef(), Table::Access::ReadWrite, true);
    if (!caliper)
        return caliper.status();
    tables.dbf_cal = std::move(caliper.value());
    tables.dbf_cal->setCompareOptions(CompareOptions{});
    if (Status s = tables.dbf_cal->setFilter(QStringLiteral("0")); !s)
        return s;
    return tables;
}

} // namespace talvis
