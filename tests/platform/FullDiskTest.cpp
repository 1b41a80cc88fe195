// A table on a disk that fills up: records are posted until one fails, at
// whichever write that happens (the record, its memo, the header, the index).
// The failure carries a Russian message naming the file; everything stored
// before stays readable, counted, with its memos and in index order; and once
// space is free again the table takes new records.
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"
#include "support/ScratchMount.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <utility>
#include <vector>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

QString memoFor(int i, int size)
{
    if (size == 0)
        return {};
    return QStringLiteral("№%1 ").arg(i) + QString(size, QChar(u'а' + i % 32));
}

QString nameFor(int i) { return QStringLiteral("Ученик %1").arg(i, 4, 10, QChar(u'0')); }

// Checks the file set holds exactly the records 1..stored (and, at most, the
// one whose post failed, whole), each with its memo, in index order.
void expectStored(const QString &folder, int stored, int memoSize, const std::string &label)
{
    auto t = Table::open(folder, peopleLikeDef());
    ASSERT_TRUE(t.ok()) << label << ": " << t.message().toStdString();
    Table &table = *t.value();
    const int count = table.exactCount();
    EXPECT_TRUE(count == stored || count == stored + 1)
        << label << ": " << count << " records, " << stored << " posted";
    for (int i = 1; i <= count; ++i) {
        ASSERT_TRUE(table.goTo(quint32(i))) << label << " record " << i;
        EXPECT_EQ(table.text("FIO"), nameFor(i)) << label << " record " << i;
        EXPECT_EQ(table.integer("IDX"), i) << label << " record " << i;
        EXPECT_EQ(table.text("INFO"), memoFor(i, memoSize)) << label << " record " << i;
    }
    ASSERT_TRUE(table.setIndexTag("F").ok());
    int inOrder = 0;
    QString previous;
    for (bool more = table.first(); more; more = table.next(), ++inOrder) {
        EXPECT_LT(previous, table.text("FIO")) << label;
        previous = table.text("FIO");
    }
    EXPECT_EQ(inOrder, count) << label;
}

} // namespace

TEST(FullDisk, PostingUntilTheDiskIsFullKeepsEveryStoredRecordAndItsMemo)
{
    // Memo sizes: none, one block, several blocks per record; records posted
    // one by one, and in blocks as a bulk command writes them (memos kept
    // back until their block is written).
    for (const auto &[memoSize, blocks] :
         std::vector<std::pair<int, bool>>{{0, false}, {300, false}, {3000, false}, {300, true}, {3000, true}}) {
        const std::string label = "memo of " + std::to_string(memoSize) + (blocks ? ", in blocks" : "");
        QTemporaryDir dir;
        const QString disk = dir.filePath("disk");
        test::ScratchMount mount;
        // In blocks, room for a few blocks of records and of memos to be set
        // aside before the disk runs out.
        if (!mount.mountTinyDisk(disk, blocks ? 2048 : 256))
            GTEST_SKIP() << "mounting a tiny disk is not permitted here";

        int stored = 0;
        QString failure;
        {
            auto t = Table::open(disk, peopleLikeDef());
            ASSERT_TRUE(t.ok()) << t.message().toStdString();
            ASSERT_TRUE(mount.fillLeaving(blocks ? 900 * 1024 : 24 * 1024));
            if (blocks)
                t.value()->beginAppendBlocks();
            for (int i = 1; i <= 2000 && failure.isEmpty(); ++i) {
                Table &table = *t.value();
                ASSERT_TRUE(table.append().ok());
                ASSERT_TRUE(table.setInteger("IDX", i).ok());
                ASSERT_TRUE(table.setText("FIO", nameFor(i)).ok());
                ASSERT_TRUE(table.setText("INFO", memoFor(i, memoSize)).ok());
                if (Status s = table.post(); s)
                    stored = i;
                else
                    failure = s.message();
            }
            if (blocks) {
                EXPECT_TRUE(t.value()->endAppendBlocks().ok()) << label << ": the records reported stored fit";
            }
        }
        ASSERT_FALSE(failure.isEmpty()) << label << ": the disk never filled";
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Не удалось"))) << label << ": " << failure.toStdString();
        EXPECT_TRUE(failure.contains(QStringLiteral("«people."))) << label << ": " << failure.toStdString();
        EXPECT_GT(stored, 0) << label;

        mount.unfill();
        expectStored(disk, stored, memoSize, label);

        // With space again, the table takes the next record.
        {
            auto t = Table::open(disk, peopleLikeDef());
            ASSERT_TRUE(t.ok());
            const int count = t.value()->exactCount();
            appendRecord(*t.value(), {{"FIO", nameFor(count + 1)}, {"INFO", memoFor(count + 1, memoSize)}}, count + 1);
            stored = count + 1;
        }
        expectStored(disk, stored, memoSize, label + " after space was freed");
    }
}

TEST(FullDisk, LongerMemoThatDoesNotFitKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    test::ScratchMount mount;
    if (!mount.mountTinyDisk(disk, 128))
        GTEST_SKIP() << "mounting a tiny disk is not permitted here";
    {
        auto t = Table::open(disk, peopleLikeDef());
        ASSERT_TRUE(t.ok());
        appendRecord(*t.value(), {{"FIO", nameFor(1)}, {"INFO", memoFor(1, 100)}}, 1);
        appendRecord(*t.value(), {{"FIO", nameFor(2)}, {"INFO", memoFor(2, 100)}}, 2);
        ASSERT_TRUE(mount.fillLeaving(0));
        Table &table = *t.value();
        ASSERT_TRUE(table.goTo(1));
        ASSERT_TRUE(table.edit().ok());
        ASSERT_TRUE(table.setText("INFO", QString(60000, u'я')).ok());
        const Status s = table.post();
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(s.message().contains(QStringLiteral("«people.dbt»"))) << s.message().toStdString();
        table.cancel();
    }
    mount.unfill();
    expectStored(disk, 2, 100, "after a failed memo edit");
}

// A table made on a full disk: the creation fails naming the file and leaves
// no file behind, so once space is free the table is made afresh instead of
// an empty file being refused as damaged at every later open.
TEST(FullDisk, ATableThatCannotBeMadeLeavesNoFile)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    test::ScratchMount mount;
    if (!mount.mountTinyDisk(disk, 128))
        GTEST_SKIP() << "mounting a tiny disk is not permitted here";
    ASSERT_TRUE(mount.fillLeaving(0));
    const TableDef def = measureLikeDef();
    const QString file = QDir(disk).filePath(def.fileName);
    {
        auto t = Table::open(disk, def);
        ASSERT_FALSE(t.ok());
        EXPECT_TRUE(t.message().contains(QStringLiteral("Не удалось создать файл таблицы")))
            << t.message().toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    mount.unfill();
    auto t = Table::open(disk, def);
    ASSERT_TRUE(t.ok()) << t.message().toStdString();
    EXPECT_EQ(t.value()->exactCount(), 0);
    appendRecord(*t.value(), {}, 1);
    EXPECT_EQ(t.value()->exactCount(), 1);
}
