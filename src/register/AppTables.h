#pragma once

#include "platform/Status.h"
#include "platform/dbf/Table.h"

#include <memory>

namespace talvis {

// The program's four tables, open from the main window's creation to its
// close: the register for editing (dbPeople), a second cursor on it for
// building the working list (pdb), the working list itself (rdb, in memory)
// and the measurement records (dbf_cal).
struct AppTables {
    std::unique_ptr<dbf::Table> dbPeople;
    std::unique_ptr<dbf::Table> pdb;
    std::unique_ptr<dbf::Table> rdb;
    std::unique_ptr<dbf::Table> dbf_cal;

    // The folder holding caliper.dbf.
    QString measurementFolder;

    void close();
};

// Opens (creating when missing) the tables in dataFolder, and the measurement
// table in the folder "data" beside the program. The first failure ends it
// with the table layer's message.
Result<std::unique_ptr<AppTables>> openAppTables(const QString &dataFolder, const QString &programDir);

// Creates folder with every missing level above it, owner-only; succeeds
// when it exists already.
Status ensureTableFolder(const QString &folder);

// The folder "data" beside the program, whatever its letter case on disk.
QString measurementFolderOf(const QString &programDir);

} // namespace talvis
