// A table opened for one pass reads its records in pieces instead of mapping
// them: what the pass sees, and what it refuses, is what a mapped open gives.
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Enough records for several pieces of the scan and a short last one.
constexpr int kRecords = 13001;

// The records a pass finds, or the message of the failure that stops it.
struct Outcome {
    std::vector<quint32> recNos;
    QString failure;
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    return out << o.recNos.size() << " records, failure \"" << o.failure.toStdString() << '"';
}

// Through the mapped open and the cursor's list of visible rows.
Outcome listed(const QString &path, const QString &filter)
{
    auto t = Table::openFile(path);
    if (!t)
        return {{}, t.message()};
    if (Status s = t.value()->setFilter(filter); !s)
        return {{}, s.message()};
    return {t.value()->visibleRecNos(), {}};
}

// Through scanVisible(). A streamed table refuses a damaged file at the
// pass, which therefore comes before a malformed filter's error.
Outcome scanned(Result<std::unique_ptr<Table>> t, const QString &filter)
{
    if (!t)
        return {{}, t.message()};
    const Status filtered = t.value()->setFilter(filter);
    Outcome o;
    if (Status s = t.value()->scanVisible([&o](quint32 recNo, const char *) { o.recNos.push_back(recNo); }); !s)
        return {{}, s.message()};
    if (!filtered)
        return {{}, filtered.message()};
    return o;
}

// A people-like table of kRecords records made from three written through
// the cursor, repeated, each with its own IDX, every seventh deleted.
void writeLargeTable(const QString &folder)
{
    {
        auto t = Table::open(folder, peopleLikeDef());
        ASSERT_TRUE(t.ok());
        appendRecord(*t.value(), {{"FIO", "Анна"}, {"INFO", "памятка"}}, 1);
        appendRecord(*t.value(), {{"FIO", "Борис"}}, 2);
        appendRecord(*t.value(), {{"FIO", "Вера"}}, 3);
    }
    QFile::remove(folder + "/people.mdx");
    const QString path = folder + "/people.dbf";
    const QByteArray small = readFile(path);
    const int headerLength = qFromLittleEndian<quint16>(small.constData() + 8);
    const int recordLength = qFromLittleEndian<quint16>(small.constData() + 10);
    auto t = Table::openFile(path);
    ASSERT_TRUE(t.ok());
    const int idxAt = t.value()->layout().fields[0].offset;
    const int bornAt = t.value()->layout().fields[2].offset;
    const char *births[] = {"20100305", "20111117", "20100101", "20091231", "        "};
    QByteArray big = small.left(headerLength);
    for (int r = 0; r < kRecords; ++r) {
        QByteArray rec = small.mid(headerLength + (r % 3) * recordLength, recordLength);
        qToBigEndian<quint32>(quint32(r + 1) ^ 0x80000000u, rec.data() + idxAt); // dBASE 7 integers
        rec.replace(bornAt, 8, births[r % 5]);
        if (r % 7 == 6)
            rec[0] = '*';
        big.append(rec);
    }
    big.append('\x1a');
    qToLittleEndian<quint32>(kRecords, big.data() + 4);
    writeFile(path, big);
}

} // namespace

TEST(TableScan, PassSeesAndRefusesWhatTheMappedOpenDoes)
{
    QTemporaryDir dir;
    writeLargeTable(dir.path());
    const QString path = dir.filePath("people.dbf");
    const QByteArray sound = readFile(path);
    const QByteArray memos = readFile(dir.filePath("people.dbt"));
    const int headerLength = qFromLittleEndian<quint16>(sound.constData() + 8);
    const int recordLength = qFromLittleEndian<quint16>(sound.constData() + 10);
    auto t = Table::openFile(path);
    ASSERT_TRUE(t.ok()) << t.message().toStdString();
    const int infoAt = t.value()->layout().fields[4].offset;
    t.value().reset();
    auto pointTo = [&](QByteArray &f, int recNo, const char *number) {
        f.replace(headerLength + (recNo - 1) * recordLength + infoAt, 10, QByteArray(number).rightJustified(10, ' '));
    };

    struct Case {
        const char *what;
        std::function<void(QByteArray &dbf)> change;
        QString filter;
        bool refused;
    };
    const QList<Case> cases = {
        {"every live record", {}, QString(), false},
        {"a text filter", {}, QStringLiteral("FIO='Борис'"), false},
        {"a year filter", {}, QStringLiteral("(SUBSTR(DTOS(BORN),1,4)='2010') and (FIO='Вера')"), false},
        {"a filter no record passes", {}, QStringLiteral("FIO='Глеб'"), false},
        {"a malformed filter", {}, QStringLiteral("FIO='"), true},
        {"a block out of the memo file in a later piece", [&](QByteArray &f) { pointTo(f, 9000, "99"); },
         QStringLiteral("FIO='Анна'"), true},
        {"a number that is none before a faulty block",
         [&](QByteArray &f) {
             pointTo(f, 12000, "99");
             pointTo(f, 12999, "1x");
         },
         QString(), true},
        {"a malformed filter on a damaged file", [&](QByteArray &f) { pointTo(f, kRecords, "77"); },
         QStringLiteral("FIO=="), true},
        {"records cut short", [](QByteArray &f) { f.chop(100); }, QString(), true},
        {"no records",
         [&](QByteArray &f) {
             f.truncate(headerLength);
             f.append('\x1a');
             qToLittleEndian<quint32>(0, f.data() + 4);
         },
         QString(), false},
    };
    for (const Case &c : cases) {
        QByteArray dbf = sound;
        if (c.change)
            c.change(dbf);
        writeFile(path, dbf);
        const Outcome expected = listed(path, c.filter);
        EXPECT_EQ(!expected.failure.isEmpty(), c.refused) << c.what << ": " << expected;
        EXPECT_EQ(scanned(Table::openFileForScan(path), c.filter), expected) << c.what;
        EXPECT_EQ(scanned(Table::openFile(path), c.filter), expected) << c.what;
        EXPECT_EQ(readFile(path), dbf) << c.what;
        EXPECT_EQ(readFile(dir.filePath("people.dbt")), memos) << c.what;
    }
}

TEST(TableScan, MissingMemoFileIsRefusedAsByTheMappedOpen)
{
    QTemporaryDir dir;
    writeLargeTable(dir.path());
    ASSERT_TRUE(QFile::remove(dir.filePath("people.dbt")));
    const Outcome expected = listed(dir.filePath("people.dbf"), QString());
    ASSERT_FALSE(expected.failure.isEmpty());
    EXPECT_EQ(scanned(Table::openFileForScan(dir.filePath("people.dbf")), QString()), expected);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("people.dbt")));
}

// A streamed open shares nothing: a cursor opened while it is open reads
// the records as usual.
TEST(TableScan, StreamedOpenLeavesOtherOpensMapped)
{
    QTemporaryDir dir;
    writeLargeTable(dir.path());
    const QString path = dir.filePath("people.dbf");
    auto streamed = Table::openFileForScan(path);
    ASSERT_TRUE(streamed.ok());
    EXPECT_FALSE(streamed.value()->hasRecord());
    auto mapped = Table::openFile(path);
    ASSERT_TRUE(mapped.ok());
    ASSERT_TRUE(mapped.value()->goTo(kRecords));
    EXPECT_EQ(mapped.value()->integer("IDX").value_or(0), kRecords);
    EXPECT_EQ(mapped.value()->exactCount(), kRecords - kRecords / 7);
}

// A table opened for one pass holds no records: every other way of reading
// them finds none, rather than reading memory that is not there.
TEST(TableScan, StreamedTableReadsNothingButItsPass)
{
    QTemporaryDir dir;
    writeLargeTable(dir.path());
    auto opened = Table::openFileForScan(dir.filePath("people.dbf"), {{QStringLiteral("IDX"), QStringLiteral("IDX")}});
    ASSERT_TRUE(opened.ok());
    Table &t = *opened.value();
    EXPECT_EQ(t.physicalCount(), quint32(kRecords));
    EXPECT_FALSE(t.first());
    EXPECT_FALSE(t.last());
    EXPECT_FALSE(t.next());
    EXPECT_FALSE(t.goTo(1));
    EXPECT_EQ(t.exactCount(), 0);
    EXPECT_FALSE(t.locate(QStringLiteral("IDX"), qint64(1)));
    EXPECT_EQ(t.recordBytesAt(1), nullptr);
    EXPECT_EQ(t.textAt(1, QStringLiteral("FIO")), QString());
    EXPECT_FALSE(t.integerAt(1, QStringLiteral("IDX")).has_value());
    EXPECT_FALSE(t.maxInteger(QStringLiteral("IDX")).has_value());
    EXPECT_FALSE(t.setIndexTag(QStringLiteral("IDX")).ok()) << "no tag to order records it does not hold";
    quint64 passed = 0;
    ASSERT_TRUE(t.scanVisible([&passed](quint32, const char *) { ++passed; }).ok());
    EXPECT_EQ(passed, quint64(kRecords - kRecords / 7));
}
