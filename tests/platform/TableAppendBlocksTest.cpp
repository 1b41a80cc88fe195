// Appends written in blocks, tags built when first needed, and tags kept in
// order when a batch of records with long shared key beginnings is merged in.
#include "KilledWriter.h"
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Collation.h"
#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// The record count the file's header holds, as another process reads it.
quint32 countOnDisk(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(8);
    return head.size() == 8 ? qFromLittleEndian<quint32>(head.constData() + 4) : 0;
}

Status appendRow(Table &t, qint64 idx, const QString &fio)
{
    if (Status s = t.append(); !s)
        return s;
    if (Status s = t.setInteger("IDX", idx); !s)
        return s;
    if (Status s = t.setText("FIO", fio); !s)
        return s;
    return t.post();
}

QString rowName(qint32 i) { return QStringLiteral("Запись %1").arg(i); }
// Every third record has a memo, some of them longer than a memo block.
QString rowMemo(qint32 i)
{
    return i % 3 != 0 ? QString() : QStringLiteral("Примечание %1.").arg(i).repeated(i % 9 == 0 ? 40 : 1);
}

// Child: appends records 1, 2, ... in a block batch, reporting each posted one.
[[noreturn]] void appendBlocksForever(const QString &folder, int reportFd)
{
    auto t = Table::open(folder, peopleLikeDef());
    if (!t)
        _exit(3);
    t.value()->beginAppendBlocks();
    for (qint32 i = 1;; ++i) {
        Table &table = *t.value();
        if (!table.append().ok() || !table.setInteger("IDX", i).ok() || !table.setText("FIO", rowName(i)).ok()
            || (!rowMemo(i).isEmpty() && !table.setText("INFO", rowMemo(i)).ok()) || !table.post().ok())
            _exit(4);
        if (write(reportFd, &i, sizeof i) != sizeof i)
            _exit(5);
    }
}

int recordsPerBlock()
{
    return int(Table::kAppendBlockBytes / Table::createInMemory(peopleLikeDef())->layout().recordLength) + 1;
}

} // namespace

TEST(TableAppendBlocks, HeaderCountsWholeBlocksAndEveryRecordAtTheEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("people.dbf");
    auto opened = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(opened.ok());
    Table &t = *opened.value();
    const int perBlock = recordsPerBlock();

    t.beginAppendBlocks();
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(appendRow(t, i, rowName(i)).ok());
    // Seen by this process at once, not yet counted in the file.
    EXPECT_EQ(t.exactCount(), 10);
    EXPECT_EQ(countOnDisk(path), 0u);
    // A full block goes out with one header update.
    for (int i = 11; i <= perBlock + 10; ++i)
        ASSERT_TRUE(appendRow(t, i, rowName(i)).ok());
    const quint32 afterBlock = countOnDisk(path);
    EXPECT_GT(afterBlock, 10u);
    EXPECT_LT(afterBlock, quint32(perBlock + 10));
    // Changing a record writes the block first, so the file never holds a
    // change to a record its header does not count.
    ASSERT_TRUE(t.locate("IDX", qint64(perBlock + 5)));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.setText("FIO", QStringLiteral("Изменённая")).ok());
    ASSERT_TRUE(t.post().ok());
    EXPECT_EQ(countOnDisk(path), quint32(perBlock + 10));
    ASSERT_TRUE(appendRow(t, perBlock + 11, rowName(perBlock + 11)).ok());
    EXPECT_EQ(countOnDisk(path), quint32(perBlock + 10));
    ASSERT_TRUE(t.endAppendBlocks().ok());
    EXPECT_EQ(countOnDisk(path), quint32(perBlock + 11));

    // Outside a block batch every post is in the file at once, as before.
    ASSERT_TRUE(appendRow(t, perBlock + 12, rowName(perBlock + 12)).ok());
    EXPECT_EQ(countOnDisk(path), quint32(perBlock + 12));
    t.beginBatch();
    ASSERT_TRUE(appendRow(t, perBlock + 13, rowName(perBlock + 13)).ok());
    EXPECT_EQ(countOnDisk(path), quint32(perBlock + 13));
    ASSERT_TRUE(t.endBatch().ok());

    opened.value().reset();
    auto again = Table::openFile(path);
    ASSERT_TRUE(again.ok()) << again.message().toStdString();
    ASSERT_EQ(again.value()->exactCount(), perBlock + 13);
    for (quint32 r = 1; r <= quint32(perBlock + 13); ++r) {
        ASSERT_EQ(again.value()->integerAt(r, "IDX"), qint64(r));
        EXPECT_EQ(again.value()->textAt(r, "FIO"),
                  r == quint32(perBlock + 5) ? QStringLiteral("Изменённая") : rowName(qint32(r)));
    }
}

TEST(TableAppendBlocks, KilledWriterLosesAtMostTheBlockBeingWritten)
{
    QTemporaryDir dir;
    const int perBlock = recordsPerBlock();
    for (int round = 0; round < 3; ++round) {
        {
            ASSERT_TRUE(Table::open(dir.path(), peopleLikeDef()).ok());
        }
        // Kills land a few blocks in, at a different point of a block each round.
        const qint32 target = 2 * perBlock + round * (perBlock / 3 + 17);
        const KilledWriter writer = killWriterAfter(target, [&](int fd) { appendBlocksForever(dir.path(), fd); });
        const qint32 done = writer.done;
        ASSERT_TRUE(writer.killed) << "child ended on its own: " << writer.exitCode;

        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        Table &table = *t.value();
        const int count = table.exactCount();
        EXPECT_EQ(quint32(count), table.physicalCount()) << "a deleted or half record";
        EXPECT_GE(count, done - perBlock) << "more than one block lost";
        EXPECT_LE(count, done + 1);
        // The memo file's header names a next free block past every memo a
        // counted record points to: another program adding a memo would not
        // write over one of them.
        const QByteArray memoHead = readFile(dir.filePath("people.dbt")).left(4);
        ASSERT_EQ(memoHead.size(), 4);
        const quint32 nextFree = qFromLittleEndian<quint32>(memoHead.constData());
        const QByteArray dbf = readFile(dir.filePath("people.dbf"));
        const int headerLength = qFromLittleEndian<quint16>(dbf.constData() + 8);
        const int recordLength = qFromLittleEndian<quint16>(dbf.constData() + 10);
        const int infoOffset = 1 + 4 + 20 + 8 + 4; // after IDX, FIO, BORN, PASS
        for (quint32 r = 1; r <= quint32(count); ++r) {
            ASSERT_EQ(table.integerAt(r, "IDX"), qint64(r)) << r;
            ASSERT_EQ(table.textAt(r, "FIO"), rowName(qint32(r))) << r;
            ASSERT_EQ(table.textAt(r, "INFO"), rowMemo(qint32(r))) << r;
            const quint32 block =
                dbf.mid(headerLength + qsizetype(r - 1) * recordLength + infoOffset, 10).trimmed().toUInt();
            ASSERT_EQ(block != 0, !rowMemo(qint32(r)).isEmpty()) << r;
            const quint32 blocks = quint32((rowMemo(qint32(r)).size() + 8 + 511) / 512); // one byte a character
            ASSERT_LE(block + blocks, nextFree) << "record " << r << "'s memo lies past the next free block";
        }
        ASSERT_TRUE(table.setIndexTag("F").ok());
        EXPECT_EQ(table.exactCount(), count);
        // The table takes new records after the crash where the last whole one ended.
        ASSERT_TRUE(appendRow(table, count + 1, rowName(count + 1)).ok());
        t.value().reset();
        auto reread = Table::openFile(dir.filePath("people.dbf"));
        ASSERT_TRUE(reread.ok());
        EXPECT_EQ(reread.value()->textAt(quint32(count + 1), "FIO"), rowName(count + 1));
        reread.value().reset();
        for (const char *name : {"people.dbf", "people.dbt", "people.mdx"})
            QFile::remove(dir.filePath(name));
    }
}

TEST(TableTagsOnDemand, BuiltWhenAnOrderOrSearchNeedsThemAndAllBeforeTheIndexFile)
{
    QTemporaryDir dir;
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        for (int i = 1; i <= 50; ++i)
            ASSERT_TRUE(appendRow(*t.value(), 51 - i, rowName(i)).ok());
    }
    const QString mdx = dir.filePath("people.mdx");
    ASSERT_TRUE(QFile::remove(mdx));
    const QByteArray dbf = readFile(dir.filePath("people.dbf"));

    // A read-only count with a filter builds nothing.
    {
        auto t = Table::openFile(dir.filePath("people.dbf"), Table::Access::ReadOnly, peopleLikeDef().tags);
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.value()->setFilter(QStringLiteral("SUBSTR(FIO,1,8)='Запись 4'")).ok());
        EXPECT_EQ(t.value()->exactCount(), 11);
        for (const char *tag : {"I", "F", "P"})
            EXPECT_FALSE(t.value()->isTagBuilt(tag)) << tag;
        // Ordering builds the one tag asked for.
        ASSERT_TRUE(t.value()->setIndexTag("I").ok());
        ASSERT_TRUE(t.value()->first());
        EXPECT_EQ(t.value()->integer("IDX"), 2); // record 49
        EXPECT_TRUE(t.value()->isTagBuilt("I"));
        EXPECT_FALSE(t.value()->isTagBuilt("F"));
        EXPECT_FALSE(t.value()->isTagBuilt("P"));
    }
    EXPECT_FALSE(QFileInfo::exists(mdx));

    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_FALSE(QFileInfo::exists(mdx)) << "written before any tag was needed";
        ASSERT_TRUE(t.value()->setIndexTag("F").ok());
        ASSERT_TRUE(t.value()->locatePrefix("FIO", rowName(7)));
        EXPECT_EQ(t.value()->integer("IDX"), 44);
        EXPECT_FALSE(t.value()->isTagBuilt("I"));
        // A record changed and one added before the unbuilt tags exist: they
        // are built from the records as they are by then.
        ASSERT_TRUE(t.value()->edit().ok());
        ASSERT_TRUE(t.value()->setInteger("IDX", 1000).ok());
        ASSERT_TRUE(t.value()->post().ok());
        ASSERT_TRUE(appendRow(*t.value(), -5, rowName(51)).ok());
        // The command's flush builds every tag and writes the index file.
        ASSERT_TRUE(t.value()->flush().ok());
        for (const char *tag : {"I", "F", "P"})
            EXPECT_TRUE(t.value()->isTagBuilt(tag)) << tag;
        EXPECT_TRUE(QFileInfo::exists(mdx));
        ASSERT_TRUE(t.value()->setIndexTag("I").ok());
        ASSERT_TRUE(t.value()->first());
        EXPECT_EQ(t.value()->integer("IDX"), -5);
        ASSERT_TRUE(t.value()->last());
        EXPECT_EQ(t.value()->integer("IDX"), 1000);
    }
    const QByteArray written = readFile(mdx);
    // The same file as a table opened and closed with every tag built at once.
    ASSERT_TRUE(QFile::remove(mdx));
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        t.value()->buildTags();
        for (const char *tag : {"I", "F", "P"})
            EXPECT_TRUE(t.value()->isTagBuilt(tag)) << tag;
    }
    EXPECT_EQ(readFile(mdx), written);
    EXPECT_NE(readFile(dir.filePath("people.dbf")), dbf); // the changes above reached the table
}

// Keys that agree in their first eight bytes (and far beyond) differ only in
// letters, Ё or case late in the text: the order after merging a batch into
// a built tag is the one sorting the whole table gives, and the collation's.
TEST(TableTagsOnDemand, BatchMergedIntoTiesKeepsCollationOrder)
{
    const QStringList endings = {QStringLiteral("а"), QStringLiteral("Б"), QStringLiteral("е"), QStringLiteral("ё"),
                                 QStringLiteral("Е"), QStringLiteral("Ё"), QStringLiteral("я"), QStringLiteral(" "),
                                 QStringLiteral("1"), QStringLiteral("z")};
    auto name = [&](int i) {
        return QStringLiteral("Константинопольс") + endings[i % endings.size()] + endings[(i / 7) % endings.size()];
    };
    QTemporaryDir dir;
    auto opened = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(opened.ok());
    Table &t = *opened.value();
    t.beginAppendBlocks();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(appendRow(t, i, name(i)).ok());
    ASSERT_TRUE(t.endAppendBlocks().ok());
    ASSERT_TRUE(t.setIndexTag("F").ok());
    ASSERT_TRUE(t.first());
    // A batch of tying keys, and some records deleted, into the built tag.
    t.beginAppendBlocks();
    for (int i = 300; i < 420; ++i)
        ASSERT_TRUE(appendRow(t, i, name(i * 3 + 1)).ok());
    ASSERT_TRUE(t.endAppendBlocks().ok());
    for (qint64 idx : {5, 77, 301})
        ASSERT_TRUE(t.locate("IDX", idx) && t.deleteRecord().ok()) << idx;
    const std::vector<quint32> merged = t.visibleRecNos();
    ASSERT_TRUE(t.flush().ok());
    const QByteArray mergedIndex = readFile(dir.filePath("people.mdx"));

    std::vector<quint32> expected;
    for (quint32 r = 1; r <= t.physicalCount(); ++r)
        if (!t.isDeletedAt(r))
            expected.push_back(r);
    std::stable_sort(expected.begin(), expected.end(), [&](quint32 a, quint32 b) {
        return collation::compare(cp1251::encode(t.textAt(a, "FIO")), cp1251::encode(t.textAt(b, "FIO")), false) < 0;
    });
    EXPECT_EQ(merged, expected);

    opened.value().reset();
    QFile::remove(dir.filePath("people.mdx"));
    auto fresh = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.value()->setIndexTag("F").ok());
    EXPECT_EQ(fresh.value()->visibleRecNos(), expected);
    ASSERT_TRUE(fresh.value()->flush().ok());
    EXPECT_EQ(readFile(dir.filePath("people.mdx")), mergedIndex);
}

// New records wait in a built tag until its next sort: records changed or
// deleted before then, new ones and old ones alike, in a batch of blocks or
// posted one by one, end up in the tags' order and in the index file
// exactly as if the tags had been built from the records afterwards.
TEST(TableTagsOnDemand, RecordsChangedOrDeletedBeforeTheTagsSortThemKeepOrderAndIndexFile)
{
    auto name = [](int i) {
        return QStringLiteral("Константинопольс") + QChar(i % 3 == 0 ? u'ё' : u'е') + QString::number(i % 17);
    };
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "in a batch of blocks" : "posted one by one");
        QTemporaryDir dir;
        auto opened = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(opened.ok());
        Table &t = *opened.value();
        auto add = [&](int i) {
            ASSERT_TRUE(t.append().ok());
            ASSERT_TRUE(t.setInteger("IDX", i).ok());
            ASSERT_TRUE(t.setText("FIO", name(i)).ok());
            ASSERT_TRUE(t.setText("PASS", QString::number(i % 40)).ok());
            ASSERT_TRUE(t.post().ok());
        };
        // In the physical order no tag is sorted, so the new records stay
        // unsorted in the tags until the orders are asked for below.
        auto change = [&](qint64 idx, const QString &fio, qint64 newIdx) {
            ASSERT_TRUE(t.locate("IDX", idx)) << idx;
            ASSERT_TRUE(t.edit().ok());
            ASSERT_TRUE(t.setText("FIO", fio).ok());
            ASSERT_TRUE(t.setInteger("IDX", newIdx).ok());
            ASSERT_TRUE(t.post().ok());
        };
        for (int i = 0; i < 200; ++i)
            add(i);
        for (const char *tag : {"F", "I", "P"}) {
            ASSERT_TRUE(t.setIndexTag(tag).ok());
            ASSERT_TRUE(t.first());
        }
        ASSERT_TRUE(t.setIndexTag("").ok());

        if (blocks)
            t.beginAppendBlocks();
        for (int i = 200; i < 500; ++i)
            add(i);
        change(250, name(1), -250);             // a new record, changed
        change(260, name(260), 100260);         // a new record, its number only
        change(10, name(499), -10);             // an old record, changed
        change(-250, QStringLiteral("А"), 250); // the same new record again
        for (qint64 idx : {300, 301, 12, 499})
            ASSERT_TRUE(t.locate("IDX", idx) && t.deleteRecord().ok()) << idx;
        for (int i = 500; i < 520; ++i)
            add(i);
        if (blocks) {
            ASSERT_TRUE(t.endAppendBlocks().ok());
        }

        std::vector<quint32> byName, byNumber;
        for (quint32 r = 1; r <= t.physicalCount(); ++r)
            if (!t.isDeletedAt(r))
                byName.push_back(r);
        byNumber = byName;
        std::stable_sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) {
            return collation::compare(cp1251::encode(t.textAt(a, "FIO")), cp1251::encode(t.textAt(b, "FIO")), false)
                   < 0;
        });
        std::stable_sort(byNumber.begin(), byNumber.end(),
                         [&](quint32 a, quint32 b) { return *t.integerAt(a, "IDX") < *t.integerAt(b, "IDX"); });
        ASSERT_TRUE(t.setIndexTag("F").ok());
        EXPECT_EQ(t.visibleRecNos(), byName);
        ASSERT_TRUE(t.setIndexTag("I").ok());
        EXPECT_EQ(t.visibleRecNos(), byNumber);
        ASSERT_TRUE(t.setIndexTag("P").ok());
        EXPECT_EQ(t.exactCount(), 40);
        ASSERT_TRUE(t.flush().ok());
        opened.value().reset();
        const QByteArray written = readFile(dir.filePath("people.mdx"));

        ASSERT_TRUE(QFile::remove(dir.filePath("people.mdx")));
        {
            auto again = Table::open(dir.path(), peopleLikeDef());
            ASSERT_TRUE(again.ok());
            again.value()->buildTags();
        }
        EXPECT_EQ(readFile(dir.filePath("people.mdx")), written);
    }
}

// A bulk command's index file (written while its batch of blocks is open)
// builds the tags nobody asked for only for the file and lets them go once
// written; a tag in use stays. The file is the one a table with every tag
// built writes, and the tags let go come back in order when next used.
TEST(TableTagsOnDemand, ABulkCommandsIndexFileLetsGoOfTagsBuiltOnlyForIt)
{
    auto name = [](int i) {
        return QStringLiteral("Константинопольская %1").arg(QChar(i % 3 == 0 ? u'Ё' : (i % 3 == 1 ? u'е' : u'Е')));
    };
    QTemporaryDir dir;
    auto opened = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(opened.ok());
    Table &t = *opened.value();
    t.beginAppendBlocks();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(appendRow(t, 100000 - i, name(i)).ok());
    ASSERT_TRUE(t.endAppendBlocks().ok());
    ASSERT_TRUE(t.setIndexTag("I").ok());
    ASSERT_TRUE(t.first());

    t.beginAppendBlocks();
    for (int i = 100; i < 21000; ++i) { // enough for the tags to be built on two threads
        ASSERT_TRUE(t.append().ok());
        ASSERT_TRUE(t.setInteger("IDX", 100000 - i).ok());
        ASSERT_TRUE(t.setText("FIO", name(i * 7)).ok());
        ASSERT_TRUE(t.setText("PASS", QString::number(i % 500)).ok());
        ASSERT_TRUE(t.post().ok());
    }
    for (qint64 idx : {100000 - 3, 100000 - 4000})
        ASSERT_TRUE(t.locate("IDX", idx) && t.deleteRecord().ok()) << idx;
    ASSERT_TRUE(t.flush().ok());
    EXPECT_TRUE(t.isTagBuilt("I"));
    EXPECT_FALSE(t.isTagBuilt("F"));
    EXPECT_FALSE(t.isTagBuilt("P"));
    ASSERT_TRUE(t.endAppendBlocks().ok());
    const QByteArray written = readFile(dir.filePath("people.mdx"));
    ASSERT_FALSE(written.isEmpty());

    std::vector<quint32> expected;
    for (quint32 r = 1; r <= t.physicalCount(); ++r)
        if (!t.isDeletedAt(r))
            expected.push_back(r);
    std::stable_sort(expected.begin(), expected.end(), [&](quint32 a, quint32 b) {
        return collation::compare(cp1251::encode(t.textAt(a, "FIO")), cp1251::encode(t.textAt(b, "FIO")), false) < 0;
    });
    ASSERT_TRUE(t.setIndexTag("F").ok());
    EXPECT_EQ(t.visibleRecNos(), expected);
    opened.value().reset();
    EXPECT_EQ(readFile(dir.filePath("people.mdx")), written) << "nothing changed: the close leaves the file";

    ASSERT_TRUE(QFile::remove(dir.filePath("people.mdx")));
    {
        auto again = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(again.ok());
        again.value()->buildTags();
    }
    EXPECT_EQ(readFile(dir.filePath("people.mdx")), written);
}

// Memos appended in blocks are kept back until their block is written: they
// read back at once, and an edit in the same batch (in place, or moved to the
// end) lands on the memo as written, whichever comes first on disk.
TEST(TableAppendBlocks, MemosKeptBackReadAndChangeAsWritten)
{
    QTemporaryDir dir;
    std::map<qint64, QString> memos;
    {
        auto opened = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(opened.ok());
        Table &t = *opened.value();
        t.beginAppendBlocks();
        auto add = [&](qint64 idx, const QString &memo) {
            ASSERT_TRUE(t.append().ok());
            ASSERT_TRUE(t.setInteger("IDX", idx).ok());
            ASSERT_TRUE(t.setText("FIO", rowName(qint32(idx))).ok());
            ASSERT_TRUE(t.setText("INFO", memo).ok());
            ASSERT_TRUE(t.post().ok());
            EXPECT_EQ(t.text("INFO"), memo) << idx;
            memos[idx] = memo;
        };
        auto change = [&](qint64 idx, const QString &memo) {
            ASSERT_TRUE(t.locate("IDX", idx));
            ASSERT_TRUE(t.edit().ok());
            ASSERT_TRUE(t.setText("INFO", memo).ok());
            ASSERT_TRUE(t.post().ok());
            EXPECT_EQ(t.text("INFO"), memo) << idx;
            memos[idx] = memo;
        };
        for (qint64 i = 1; i <= 5; ++i)
            add(i, rowMemo(3 * qint32(i)) + QStringLiteral(" запись %1").arg(i));
        change(2, QStringLiteral("короче"));                          // fits where it was
        change(3, QStringLiteral("длиннее, чем было ").repeated(60)); // goes to the end
        for (qint64 i = 6; i <= 8; ++i)
            add(i, QStringLiteral("после правки %1").arg(i));
        change(7, QStringLiteral("и эта правка"));
        ASSERT_TRUE(t.endAppendBlocks().ok());
        for (const auto &[idx, memo] : memos) {
            ASSERT_TRUE(t.locate("IDX", idx));
            EXPECT_EQ(t.text("INFO"), memo) << idx;
        }
    }
    auto reread = Table::openFile(dir.filePath("people.dbf"));
    ASSERT_TRUE(reread.ok()) << reread.message().toStdString();
    ASSERT_EQ(reread.value()->physicalCount(), 8u);
    for (const auto &[idx, memo] : memos)
        EXPECT_EQ(reread.value()->textAt(quint32(idx), "INFO"), memo) << idx;
}
