// Records appended in blocks go to the file straight from the table's
// records in memory: every record reads back through the table at every step
// and, from the file, through another program's reader, whatever the record
// length and wherever the batches end against pages and blocks, also past
// the room kept after the records at open; a killed writer's table opens
// whole and takes new blocks where its last whole record ended.
#include "KilledWriter.h"
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"

#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// A FoxPro-flavoured table (another program's reader knows its layout) with
// records of recordLength bytes: a number, a name and text fields filling
// the rest.
TableDef wideDef(int recordLength)
{
    TableDef def{"wide.dbf",
                 TableLevel::FoxPro,
                 {{"IDX", FieldType::Numeric, 9, 0}, {"FIO", FieldType::Character, 20, 0}},
                 {{"I", "IDX", false, false}}};
    int left = recordLength - 1 - 9 - 20;
    for (int i = 1; left > 0; ++i) {
        const int length = qMin(left, 250);
        def.fields.append({QStringLiteral("P%1").arg(i), FieldType::Character, length, 0});
        left -= length;
    }
    return def;
}

QString lastField(const TableDef &def) { return def.fields.last().name; }
QString nameOf(int i) { return QStringLiteral("Ученик %1").arg(i); }
// Fits the shortest last field (one character) and differs from record to record.
QString tailOf(int i) { return QString(QChar(u'А' + i % 32)); }

Status appendRow(Table &t, const TableDef &def, int i)
{
    if (Status s = t.append(); !s)
        return s;
    if (Status s = t.setInteger("IDX", i); !s)
        return s;
    if (Status s = t.setText("FIO", nameOf(i)); !s)
        return s;
    if (def.fields.size() > 2)
        if (Status s = t.setText(lastField(def), tailOf(i)); !s)
            return s;
    return t.post();
}

// Every record 1..count, as the table reads it.
void expectRows(const Table &t, const TableDef &def, int count, const std::string &when)
{
    ASSERT_EQ(t.physicalCount(), quint32(count)) << when;
    for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(t.integerAt(quint32(i), "IDX"), qint64(i)) << when << ", record " << i;
        ASSERT_EQ(t.textAt(quint32(i), "FIO"), nameOf(i)) << when << ", record " << i;
        if (def.fields.size() > 2) {
            ASSERT_EQ(t.textAt(quint32(i), lastField(def)), tailOf(i)) << when << ", record " << i;
        }
    }
}

// Every record 1..count, as Python's dbfread reads the file.
void expectRowsInFile(const QString &path, const TableDef &def, int count)
{
    const QString script = QStringLiteral("import dbfread, sys\n"
                                          "t = dbfread.DBF(sys.argv[1], encoding='cp1251')\n"
                                          "print(len(t))\n"
                                          "for r in t:\n"
                                          "    print('%s|%s|%s' % (r['IDX'], r['FIO'], r[sys.argv[2]]))\n");
    const QStringList lines =
        run("/usr/bin/python3", {"-c", script, path, lastField(def)}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), count + 1);
    EXPECT_EQ(lines[0].toInt(), count);
    for (int i = 1; i <= count; ++i)
        ASSERT_EQ(lines[i],
                  QStringLiteral("%1|%2|%3").arg(i).arg(nameOf(i), def.fields.size() > 2 ? tailOf(i) : nameOf(i)))
            << "record " << i;
}

// Child: appends records 1, 2, ... in a block batch, reporting each posted one.
[[noreturn]] void appendForever(const QString &folder, const TableDef &def, int reportFd)
{
    auto t = Table::open(folder, def);
    if (!t)
        _exit(3);
    t.value()->beginAppendBlocks();
    for (qint32 i = 1;; ++i) {
        if (!appendRow(*t.value(), def, i).ok())
            _exit(4);
        if (write(reportFd, &i, sizeof i) != sizeof i)
            _exit(5);
    }
}

} // namespace

TEST(TableAppendedPages, BatchesAroundPagesAndBlocksReadBackFromTheTableAndTheFile)
{
    const int page = 4096;
    for (const int recordLength : {30, 308, 4095, 4096, 4097}) {
        SCOPED_TRACE(::testing::Message() << "records of " << recordLength << " bytes");
        const TableDef def = wideDef(recordLength);
        QTemporaryDir dir;
        auto opened = Table::open(dir.path(), def);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        Table &t = *opened.value();
        ASSERT_EQ(t.layout().recordLength, recordLength);
        const int perPage = qMax(1, page / recordLength);
        const int perBlock = int(Table::kAppendBlockBytes / recordLength) + 1;
        QList<int> batches = {1,        perPage - 1,  perPage,         perPage + 1, perBlock - 1,
                              perBlock, perBlock + 1, 3 * perBlock + 5};
        // Long records also pass the room first kept after the file's bytes.
        if (recordLength >= page)
            batches.append(int((17 << 20) / recordLength));
        int count = 0;
        for (const int batch : batches) {
            if (batch <= 0)
                continue;
            const std::string when = "batch of " + std::to_string(batch) + " after " + std::to_string(count);
            t.beginAppendBlocks();
            for (int i = 1; i <= batch; ++i)
                ASSERT_TRUE(appendRow(t, def, count + i).ok()) << when;
            count += batch;
            // Read while the last block still waits for its write, and after.
            ASSERT_NO_FATAL_FAILURE(expectRows(t, def, count, when + ", before its end"));
            ASSERT_TRUE(t.endAppendBlocks().ok()) << when;
            ASSERT_NO_FATAL_FAILURE(expectRows(t, def, count, when));
        }
        // A change to a record in the last page written, then the tag's order.
        for (const QString &name : {QStringLiteral("Изменённый"), nameOf(count)}) {
            ASSERT_TRUE(t.goTo(quint32(count)));
            ASSERT_TRUE(t.edit().ok());
            ASSERT_TRUE(t.setText("FIO", name).ok());
            ASSERT_TRUE(t.post().ok());
            EXPECT_EQ(t.textAt(quint32(count), "FIO"), name);
        }
        ASSERT_TRUE(t.setIndexTag("I").ok());
        ASSERT_TRUE(t.locate("IDX", qint64(count / 2 + 1)));
        EXPECT_EQ(t.text("FIO"), nameOf(count / 2 + 1));
        opened.value().reset();

        ASSERT_NO_FATAL_FAILURE(expectRowsInFile(dir.filePath("wide.dbf"), def, count));
        auto again = Table::openFile(dir.filePath("wide.dbf"));
        ASSERT_TRUE(again.ok()) << again.message().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectRows(*again.value(), def, count, "reopened"));
    }
}

TEST(TableAppendedPages, KilledWriterOfLongRecordsLeavesWholeOnesThatReadBack)
{
    for (const int recordLength : {4095, 4097}) {
        SCOPED_TRACE(::testing::Message() << "records of " << recordLength << " bytes");
        const TableDef def = wideDef(recordLength);
        const int perBlock = int(Table::kAppendBlockBytes / recordLength) + 1;
        QTemporaryDir dir;
        // Past the first room (16 MiB) and inside a block.
        const qint32 target = (17 << 20) / recordLength + perBlock / 2;
        const KilledWriter writer = killWriterAfter(target, [&](int fd) { appendForever(dir.path(), def, fd); });
        const qint32 done = writer.done;
        ASSERT_TRUE(writer.killed) << "child ended on its own: " << writer.exitCode;

        auto t = Table::open(dir.path(), def);
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        const int count = int(t.value()->physicalCount());
        EXPECT_GE(count, done - perBlock) << "more than one block lost";
        EXPECT_LE(count, done + 1);
        ASSERT_NO_FATAL_FAILURE(expectRows(*t.value(), def, count, "after the kill"));
        // The table takes new blocks where the last whole record ended.
        t.value()->beginAppendBlocks();
        for (int i = count + 1; i <= count + perBlock + 1; ++i)
            ASSERT_TRUE(appendRow(*t.value(), def, i).ok());
        ASSERT_TRUE(t.value()->endAppendBlocks().ok());
        ASSERT_NO_FATAL_FAILURE(expectRows(*t.value(), def, count + perBlock + 1, "appended after the kill"));
        t.value().reset();
        ASSERT_NO_FATAL_FAILURE(expectRowsInFile(dir.filePath("wide.dbf"), def, count + perBlock + 1));
    }
}
