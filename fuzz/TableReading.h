#pragma once

// Opens a table file set written from fuzz input and reads every field of
// every record through the cursor, as the program's grids and cards do.
#include "FuzzSupport.h"
#include "platform/dbf/Table.h"

#include <QByteArray>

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

// One fuzz input as a table file set: everything after the first "@@DBT@@" is
// the memo file. The version byte is kept to one flavour (withMemo when the
// first byte's high bit is set, else plain) so a run stays on its reader.
inline int fuzzTableFiles(const uint8_t *data, size_t size, char withMemo, char plain)
{
    quietQt();
    if (size == 0)
        return 0;
    auto [dbfPart, dbtPart] = splitInput(data, size, "@@DBT@@");
    if (dbfPart.isEmpty())
        return 0; // nothing before the memo part: no table to open
    QByteArray dbf(dbfPart.data(), dbfPart.size());
    dbf[0] = data[0] & 0x80 ? withMemo : plain;
    const QString dbfPath = scratchPath(QStringLiteral("t.dbf"));
    writeScratch(dbfPath, dbf);
    if (dbtPart.isNull())
        removeScratch(QStringLiteral("t.dbt"));
    else
        writeScratch(scratchPath(QStringLiteral("t.dbt")), dbtPart);
    readWholeTable(dbfPath);
    return 0;
}

} // namespace talvis::fuzz
