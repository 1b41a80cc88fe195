// The memo file (.dbt): block header, memo runs and their lengths, read
// through the memo store directly and through a table pointing into it.
// The first four bytes choose an extra block number a record points to.
#include "TableReading.h"

#include "platform/dbf/DbfFile.h"
#include "platform/dbf/DbtFile.h"

#include <QDate>
#include <QtEndian>

namespace {

// A level-7 table of four records with a memo field: blocks 1, 2, 3 and extra.
QByteArray tableFile(quint32 extra)
{
    using namespace talvis::dbf;
    const QList<FieldDef> fields = {{"N", FieldType::Character, 2, 0}, {"NOTE", FieldType::Memo, 10, 0}};
    QByteArray bytes = dbffile::buildHeader(TableLevel::DBase7, fields, 4, QDate(2020, 1, 1), false);
    for (quint32 block : {1u, 2u, 3u, extra})
        bytes += QByteArray(" ab") + QByteArray::number(block).rightJustified(10, ' ');
    bytes.append(dbffile::kEndOfFile);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis::fuzz;
    quietQt();
    if (size < 4)
        return 0;
    const quint32 extra = qFromLittleEndian<quint32>(data) % 100000;
    const QString dbtPath = scratchPath(QStringLiteral("m.dbt"));
    writeScratch(dbtPath, QByteArrayView(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4)));

    if (auto memo = talvis::dbf::DbtFile::open(dbtPath, true)) {
        auto &dbt = *memo.value();
        const quint32 blocks = qMin<quint32>(dbt.blockCount(), 256);
        for (quint32 b = 0; b <= blocks + 1; ++b)
            if (dbt.checkBlock(b).isEmpty())
                (void)dbt.read(b);
        (void)dbt.checkBlock(extra);
    }
    const QString dbfPath = scratchPath(QStringLiteral("m.dbf"));
    writeScratch(dbfPath, tableFile(extra));
    readWholeTable(dbfPath);
    return 0;
}
