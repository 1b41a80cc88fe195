#pragma once

#include "platform/Status.h"
#include "platform/dbf/Table.h"
#include "register/WorkingList.h"

#include <memory>

namespace talvis {

// The program's four tables, open from the main window's creation to its
// close: the register for editing (dbPeople), a second cursor on it for
// building the working list (pdb), the working list itself (rdb, in memory,
// over pdb's records) and the measurement records (dbf_cal).
struct AppTables {
    std::unique_ptr<dbf::Table> dbPeople;
    std::unique_ptr<dbf::Table> pdb;
    std::unique_ptr<WorkingList> rdb;
    std::unique_ptr<dbf::Table> dbf_cal;

    // The folder holding caliper.dbf.
    QString measurementFolder;

    // The working list stays as it is; while the register is closed its rows
    // show nothing.
    void close();
    // Opens the file tables again after close() (the data folder was
    // restored from an archive); the working list in memory is left as it is.
    Status reopen();
    // Starts building the register's tag of the list's first order; nothing
    // while the register is closed.
    void prepareListOrder();
};

// Opens (creating when missing) the tables in dataFolder, and the measurement
// table in the folder "data" beside the program. The first failure ends it
// with the table layer's message. With startListOrder the register's tag of
// the list's first order starts building at once (prepareListOrder()); a
// caller that wants the processor for something else first (the program's
// first paint) calls prepareListOrder() itself later. Either way the tag is
// built when first asked for.
Result<std::unique_ptr<AppTables>> openAppTables(const QString &dataFolder, const QString &programDir,
                                                 bool startListOrder = true);

// Creates folder with every missing level above it, owner-only; succeeds
// when it exists already.
Status ensureTableFolder(const QString &folder);

// The folder "data" beside the program, whatever its letter case on disk.
QString measurementFolderOf(const QString &programDir);

} // namespace talvis
