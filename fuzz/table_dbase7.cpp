// Level-7 tables (68-byte header, 48-byte descriptors): header, descriptors and records.
// Everything after the first "@@DBT@@" is the memo file beside the table.
#include "TableReading.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis::fuzz;
    quietQt();
    if (size == 0)
        return 0;
    auto [dbfPart, dbtPart] = splitInput(data, size, "@@DBT@@");
    if (dbfPart.isEmpty())
        return 0; // nothing before the memo part: no table to open
    QByteArray dbf(dbfPart.data(), dbfPart.size());
    // Keep the version byte to this flavour so the run stays on its reader.
    dbf[0] = char(data[0] & 0x80 ? 0x8C : 0x04);
    const QString dbfPath = scratchPath(QStringLiteral("t.dbf"));
    writeScratch(dbfPath, dbf);
    if (dbtPart.isNull())
        removeScratch(QStringLiteral("t.dbt"));
    else
        writeScratch(scratchPath(QStringLiteral("t.dbt")), dbtPart);
    readWholeTable(dbfPath);
    return 0;
}
