/*
 * Opens, closes and reopens the register and measurement tables as one set. openAppTables() fills
 * a fresh AppTables step by step and returns at the first failure, and the unique_ptr then
 * destroys whatever was already opened. The order matters: the working list is built over pdb, and
 * prepareListOrder() does nothing until both exist and pdb is open.
 */
#include "register/AppTables.h"

#include "platform/Paths.h"
#include "register/Tables.h"

#include <QDir>

namespace talvis {

using dbf::Table;

void AppTables::close()
{
    // rdb is left out because it lives in memory over pdb. The null check lets this run on a
    // partly filled set.
    for (auto *table : {&dbPeople, &pdb, &dbf_cal}) {
        if (*table)
            (*table)->close();
    }
}

Status AppTables::reopen()
{
    // Stops at the first table that fails, so the ones after it are not reopened.
    for (auto *table : {&dbPeople, &pdb, &dbf_cal}) {
        if (*table)
            if (Status s = (*table)->reopen(); !s)
                return s;
    }
    // Only after the loop is pdb open again; called earlier, this would return without starting
    // anything.
    prepareListOrder();
    return {};
}

// The list's first order comes from the register's name tag: it is built
// on a worker thread from the open on, while the window is made, instead of
// at the first rebuild.
void AppTables::prepareListOrder()
{
    // Closed meanwhile (the program's exit can come before its first paint).
    if (!pdb || !rdb || !pdb->isOpen())
        return;
    if (const QString tag = rdb->registerNameTag(); !tag.isEmpty())
        pdb->prepareTags({tag});
}

QString measurementFolderOf(const QString &programDir)
{
    return paths::findFolderIgnoringCase(programDir, QStringLiteral("data"));
}

// Recurses to the nearest existing ancestor, then creates folders on the way back. For a/b/c with
// only a present, c asks for b, b finds a, then b and c are made in that order.
Status ensureTableFolder(const QString &folder)
{
    if (QDir(folder).exists())
        return {};
    // Every missing level gets owner-only access.
    const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
    // At a root the cleaned parent equals the folder itself, which ends the recursion.
    if (parent != QDir::cleanPath(folder)) {
        if (Status s = ensureTableFolder(parent); !s)
            return s;
    }
    QString error;
    if (!paths::makePrivateFolder(folder, &error))
        return Status::failure(QStringLiteral("Невозможно создать папку «%1»: %2").arg(folder, error));
    return {};
}

Result<std::unique_ptr<AppTables>> openAppTables(const QString &dataFolder, const QString &programDir,
                                                 bool startListOrder)
{
    auto opened = std::make_unique<AppTables>();
    dbf::CompareOptions ignoreCase;
    ignoreCase.ignoreCase = true;

    if (Status s = ensureTableFolder(dataFolder); !s)
        return s;
    // The editing table opens first, so a register missing from the folder exists by the time the
    // read-only cursor opens it.
    auto people = Table::open(dataFolder, tables::peopleDef(), Table::Access::ReadWrite, true);
    if (!people)
        return people.status();
    opened->dbPeople = std::move(people).value();
    opened->dbPeople->setCompareOptions(ignoreCase);

    auto reader = Table::open(dataFolder, tables::peopleReaderDef(), Table::Access::ReadOnly, false);
    if (!reader)
        return reader.status();
    opened->pdb = std::move(reader).value();
    opened->pdb->setCompareOptions(ignoreCase);

    // The list refers to *pdb. The struct declares pdb before rdb, so the list is destroyed first.
    opened->rdb = std::make_unique<WorkingList>(*opened->pdb);
    if (startListOrder)
        opened->prepareListOrder();

    opened->measurementFolder = measurementFolderOf(programDir);
    if (Status s = ensureTableFolder(opened->measurementFolder); !s)
        return s;
    auto measurements = Table::open(opened->measurementFolder, tables::caliperDef(), Table::Access::ReadWrite, true);
    if (!measurements)
        return measurements.status();
    opened->dbf_cal = std::move(measurements).value();
    // This constant filter stays until PatientRegister::narrowMeasurements() replaces it with one
    // on the current patient's IDX.
    if (Status s = opened->dbf_cal->setFilter(QStringLiteral("0")); !s)
        return s;
    return opened;
}

} // namespace talvis
