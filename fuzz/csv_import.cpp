// The pupil-list import: the pattern file and the CSV file, split into
// records and fields and appended to a register table in memory.
// Input: the pattern file up to the first "@@CSV@@", then the CSV file.
#include "FuzzSupport.h"

#include "exchange/import/CsvSplitter.h"
#include "exchange/import/PupilImport.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis;
    fuzz::quietQt();
    auto [pattern, csv] = fuzz::splitInput(data, size, "@@CSV@@");
    const QString patternPath = fuzz::scratchPath(QStringLiteral("IMPORT.PTN"));
    const QString csvPath = fuzz::scratchPath(QStringLiteral("list.csv"));
    fuzz::writeScratch(patternPath, pattern);
    fuzz::writeScratch(csvPath, csv);

    // The splitter on its own, over the input as one record.
    const QString asText = QString::fromLatin1(csv);
    const QStringList fields = exchange::splitCsvRecord(asText);
    (void)exchange::joinFieldsForDisplay(fields);
    (void)exchange::countQuotes(asText);

    auto people = dbf::Table::createInMemory(tables::peopleDef());
    auto outcome = exchange::importPupilList(*people, csvPath, patternPath, QDateTime(QDate(2024, 9, 2), QTime(10, 0)));
    if (outcome && outcome->failure) {
        (void)outcome->failure->boxText();
        (void)outcome->failure->clipboardText();
    }
    return 0;
}
