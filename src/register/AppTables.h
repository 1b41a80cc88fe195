#pragma once

#include "platform/Status.h"
#include "platform/dbf/Table.h"

#include <memory>

// The program's four table components, opened in their fixed order with the
// filters and compare options they start with.
namespace talvis {

struct AppTables {
    std::unique_ptr<dbf::Table> dbPeople; // the register, read-write, created when missing
    std::unique_ptr<dbf::Table> pdb;      // a second, read-only cursor on the register
    std::unique_ptr<dbf::Table> rdb;      // the working list, in memory, tag F active
    std::unique_ptr<dbf::Table> dbf_cal;  // the measurement records, filter "0" until a patient is chosen
};

// dataDir as stored ("Data\"), resolved against programDir when relative; the
// measurement table lies in the folder "data" beside the program, whatever
// its letter case.
Result<AppTables> openAppTables(const QString &dataDir, const QString &programDir);

} // namespace talvis
