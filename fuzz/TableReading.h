#pragma once

// Opens a table file set written from fuzz input and reads every field of
// every record through the cursor, as the program's grids and cards do.
#include "FuzzSupport.h"
#include "platform/dbf/Table.h"

namespace talvis::fuzz {

inline void readWholeTable(const QString &dbfPath)
{
    auto opened = dbf::Table::openFile(dbfPath, dbf::Table::Access::ReadOnly);
    if (!opened)
        return;
    dbf::Table &table = *opened.value();
    const auto &fields = table.layout().fields;
    for (quint32 recNo : table.visibleRecNos())
        for (const auto &f : fields)
            (void)table.displayTextAt(recNo, f.name);
    for (bool more = table.first(); more; more = table.next()) {
        for (const auto &f : fields) {
            (void)table.text(f.name);
            (void)table.integer(f.name);
            (void)table.number(f.name);
            (void)table.date(f.name);
            (void)table.boolean(f.name);
        }
    }
    (void)table.exactCount();
}

} // namespace talvis::fuzz
