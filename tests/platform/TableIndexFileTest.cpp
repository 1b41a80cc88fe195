// The production index file the table keeps beside its records.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Tag entries as Perl's XBase::Index walks them: "key|recno" lines.
QStringList perlTag(const QString &mdx, const QString &tag)
{
    const QString script = QStringLiteral(
        "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or die XBase::Index->errstr;"
        "$i->prepare_select; binmode STDOUT;"
        "while (my ($k, $v) = $i->fetch) { $k =~ s/ +$//; print \"$k|$v\\n\"; }");
    QProcess p;
    p.start("perl", {"-e", script, mdx, tag});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return cp1251::decode(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void fill(Table &t)
{
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("Сидоров"), ""},
        {QStringLiteral("Арбузов"), "1111"},
        {QStringLiteral("Борисов"), ""},
        {QStringLiteral("Абрамов"), "1111"},
    };
    qint64 idx = 10;
    for (const auto &[fio, pass] : rows)
        appendRecord(t, {{"FIO", fio}, {"PASS", pass}}, idx--);
}

quint32 countInHeader(const QString &dbf)
{
    const QByteArray head = readFile(dbf).left(8);
    return head.size() == 8 ? qFromLittleEndian<quint32>(head.constData() + 4) : 0;
}

} // namespace

TEST(TableIndexFile, WrittenAtOpenAndPostAndReadBackByPerl)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_TRUE(QFileInfo::exists(mdx));
        EXPECT_TRUE(perlTag(mdx, "F").isEmpty());
        fill(*t.value());
        // The command's flush brings the index file up to date.
        ASSERT_TRUE(t.value()->flush().ok());
        EXPECT_EQ(perlTag(mdx, "F").size(), 4);
    }
    EXPECT_EQ(perlTag(mdx, "F"), (QStringList{QStringLiteral("Абрамов|4"), QStringLiteral("Арбузов|2"),
                                              QStringLiteral("Борисов|3"), QStringLiteral("Сидоров|1")}));
    // Unique tag: one entry per passport, the first record holding it.
    EXPECT_EQ(perlTag(mdx, "P"), (QStringList{"|1", "1111|2"}));
    const QStringList byIdx = perlTag(mdx, "I");
    ASSERT_EQ(byIdx.size(), 4);
    EXPECT_EQ(byIdx.front().section('|', 1), "4");
    EXPECT_EQ(byIdx.back().section('|', 1), "1");
}

TEST(TableIndexFile, MissingOrStaleIndexIsRebuiltWithNothingLost)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        fill(*t.value());
    }
    const QByteArray good = readFile(mdx);
    ASSERT_FALSE(good.isEmpty());

    ASSERT_TRUE(QFile::remove(mdx));
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.value()->exactCount(), 4);
        ASSERT_TRUE(t.value()->setIndexTag("F").ok());
        ASSERT_TRUE(t.value()->first());
        EXPECT_EQ(t.value()->text("FIO"), QStringLiteral("Абрамов"));
    }
    EXPECT_EQ(readFile(mdx), good);

    // An index left behind by a crash (here: garbage) is never trusted.
    writeFile(mdx, QByteArray(3000, 'x'));
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.value()->exactCount(), 4);
    }
    EXPECT_EQ(readFile(mdx), good);
}

// An import's flush, inside its batch of appended blocks, builds each tag
// nobody asked for only for the index file, and such a build lets go of its
// key bytes before the sort when no deleted record is to be merged in (a
// unique tag then tells its keys apart by where each run of equal key bytes
// began). The file must be the one written after the batch, where every tag
// is built and kept, with and without deleted records, for unique tags
// (short keys, and long ones whose first bytes tie, with case and without)
// and the others.
TEST(TableIndexFile, TagsBuiltOnlyForTheFileWriteWhatKeptTagsWrite)
{
    const QStringList surnames = {QStringLiteral("Иванова"), QStringLiteral("Иванов"),  QStringLiteral("Ёлкин"),
                                  QStringLiteral("абрамов"), QStringLiteral("Абрамов"), QStringLiteral("Абрамова"),
                                  QStringLiteral("Жуков")};
    TableDef def = peopleLikeDef();
    def.tags.append({"N", "FIO", true, false});
    def.tags.append({"M", "FIO", true, true});
    // More records than a tag keeps while all of them are new, so the tags
    // are unbuilt when the flush comes.
    constexpr int kRecords = 5000;
    auto write = [&](const QString &folder, int deletedEvery, bool flushInsideBatch) {
        auto table = Table::open(folder, def);
        EXPECT_TRUE(table.ok());
        if (!table.ok())
            return QByteArray();
        Table &t = *table.value();
        quint32 state = 12345;
        auto next = [&state](quint32 below) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % below;
        };
        t.beginAppendBlocks();
        for (int i = 0; i < kRecords; ++i) {
            // Names that tie on their first letters, in no order; numbers
            // out of order; passports repeating, for the unique tag.
            const QString fio = surnames[int(next(quint32(surnames.size())))] + QStringLiteral(" %1").arg(next(500));
            appendRecord(t, {{"FIO", fio}, {"PASS", QString::number(next(300))}}, qint64(next(100000)));
        }
        for (int r = deletedEvery; deletedEvery > 0 && r <= kRecords; r += deletedEvery) {
            EXPECT_TRUE(t.goTo(quint32(r)));
            EXPECT_TRUE(t.deleteRecord().ok());
        }
        if (flushInsideBatch) {
            EXPECT_TRUE(t.flush().ok());
        }
        EXPECT_TRUE(t.endAppendBlocks().ok());
        EXPECT_TRUE(t.flush().ok());
        return readFile(QDir(folder).filePath("people.mdx"));
    };
    for (const int deletedEvery : {0, 7}) {
        SCOPED_TRACE(deletedEvery);
        QTemporaryDir kept, forTheFile;
        const QByteArray expected = write(kept.path(), deletedEvery, false);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(write(forTheFile.path(), deletedEvery, true), expected);
    }
}

TEST(TableIndexFile, BatchDefersTheIndexUntilItEnds)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    auto t = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(t.ok());
    const QByteArray empty = readFile(mdx);
    t.value()->beginBatch();
    fill(*t.value());
    EXPECT_EQ(readFile(mdx), empty);
    ASSERT_TRUE(t.value()->endBatch().ok());
    EXPECT_EQ(perlTag(mdx, "F").size(), 4);
}

// The index file lists deleted records too, as dBASE keeps them, so a dBASE
// tool that recalls one finds its key. A unique tag still lists one record
// per key: the first in record order, deleted or not (the one dBASE keeps
// when it builds the tag record by record). Cursors never show deleted
// records: their unique tag lists the first live record of each key.
// Batches of appended blocks put their records on disk as they end; the
// index file, rewritten whole, is written once, at the command's flush. An
// index file left behind listing fewer records (a kill before the flush) is
// written again after the next open.
TEST(TableIndexFile, AppendBlocksLeaveTheIndexToTheCommandsFlush)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    const QString dbf = dir.filePath("people.dbf");
    QByteArray stale;
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        fill(*t.value());
        ASSERT_TRUE(t.value()->flush().ok());
        const QByteArray four = readFile(mdx);
        for (int batch = 0; batch < 2; ++batch) {
            t.value()->beginAppendBlocks();
            for (int i = 0; i < 2; ++i)
                appendRecord(*t.value(), {{"FIO", QStringLiteral("Пакетов %1-%2").arg(batch).arg(i)}},
                             20 + batch * 2 + i);
            ASSERT_TRUE(t.value()->endAppendBlocks().ok());
            EXPECT_EQ(countInHeader(dbf), quint32(6 + batch * 2)) << "the batch's records are on disk";
            EXPECT_EQ(readFile(mdx), four) << "no index file at the end of batch " << batch;
        }
        stale = readFile(mdx);
        ASSERT_TRUE(t.value()->flush().ok());
        EXPECT_EQ(perlTag(mdx, "F").size(), 8);
    }
    const QByteArray good = readFile(mdx);
    writeFile(mdx, stale);
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.value()->exactCount(), 8);
        ASSERT_TRUE(t.value()->flush().ok());
    }
    EXPECT_EQ(readFile(mdx), good);
}

// The exit deletes the index files of its data folder after closing the
// tables: tables of that folder write none and build no tag for one, while
// their records still reach the disk. Other folders keep theirs.
TEST(TableIndexFile, TablesOfAFolderWhoseIndexFilesGoWriteNone)
{
    QTemporaryDir leaving, staying;
    for (const QTemporaryDir *dir : {&leaving, &staying}) {
        auto t = Table::open(dir->path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        fill(*t.value());
    }
    const QByteArray leavingIndex = readFile(leaving.filePath("people.mdx"));
    ASSERT_EQ(perlTag(leaving.filePath("people.mdx"), "F").size(), 4);
    {
        auto left = Table::open(leaving.path(), peopleLikeDef());
        auto kept = Table::open(staying.path(), peopleLikeDef());
        ASSERT_TRUE(left.ok() && kept.ok());
        // A second cursor on the same file shares the store and builds no tag either.
        auto second = Table::open(leaving.path(), peopleLikeDef(), Table::Access::ReadOnly);
        ASSERT_TRUE(second.ok());
        for (Table *t : {left.value().get(), kept.value().get()})
            appendRecord(*t, {{"FIO", QStringLiteral("Последний")}}, 99);
        Table::leaveIndexFilesUnwritten(leaving.path() + QStringLiteral("/."));
        ASSERT_TRUE(left.value()->flush().ok());
        for (const TagDef &tag : peopleLikeDef().tags)
            EXPECT_FALSE(left.value()->isTagBuilt(tag.name)) << tag.name.toStdString();
        EXPECT_EQ(countInHeader(leaving.filePath("people.dbf")), 5u);
    }
    EXPECT_EQ(readFile(leaving.filePath("people.mdx")), leavingIndex);
    EXPECT_EQ(countInHeader(leaving.filePath("people.dbf")), 5u);
    EXPECT_EQ(perlTag(staying.filePath("people.mdx"), "F").size(), 5);

    // Opened again, the table writes its index file as ever.
    {
        auto t = Table::open(leaving.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        ASSERT_TRUE(t.value()->flush().ok());
    }
    EXPECT_EQ(perlTag(leaving.filePath("people.mdx"), "F").size(), 5);
}

TEST(TableIndexFile, DeletedRecordsAreListedInTheFileButNeverShown)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    QByteArray written;
    {
        auto table = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(table.ok());
        Table &t = *table.value();
        fill(t); // 1 Сидоров "", 2 Арбузов 1111, 3 Борисов "", 4 Абрамов 1111
        appendRecord(t, {{"FIO", QStringLiteral("Волков")}, {"PASS", "2222"}}, 6);
        // Record 2 holds the first 1111; record 3 a later empty passport.
        for (const qint64 idx : {9, 8}) {
            ASSERT_TRUE(t.locate("IDX", idx));
            ASSERT_TRUE(t.deleteRecord().ok());
        }
        ASSERT_TRUE(t.flush().ok());

        EXPECT_EQ(perlTag(mdx, "F"),
                  (QStringList{QStringLiteral("Абрамов|4"), QStringLiteral("Арбузов|2"), QStringLiteral("Борисов|3"),
                               QStringLiteral("Волков|5"), QStringLiteral("Сидоров|1")}));
        EXPECT_EQ(perlTag(mdx, "P"), (QStringList{"|1", "1111|2", "2222|5"}));
        const QStringList byIdx = perlTag(mdx, "I");
        QStringList recnos;
        for (const QString &entry : byIdx)
            recnos << entry.section('|', 1);
        EXPECT_EQ(recnos, (QStringList{"5", "4", "3", "2", "1"}));

        // The cursors: deleted records nowhere, the unique tag falling back
        // to the live Абрамов for 1111.
        auto visible = [&t](const QString &tag) {
            EXPECT_TRUE(t.setIndexTag(tag).ok());
            QStringList names;
            for (bool more = t.first(); more; more = t.next())
                names << t.text("FIO");
            return names;
        };
        EXPECT_EQ(visible("P"),
                  (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Абрамов"), QStringLiteral("Волков")}));
        EXPECT_EQ(visible("F"),
                  (QStringList{QStringLiteral("Абрамов"), QStringLiteral("Волков"), QStringLiteral("Сидоров")}));
        EXPECT_EQ(t.exactCount(), 3);

        // A new record with a deleted record's key: listed after it in the
        // file, and the unique tag's file entry stays with the first one.
        appendRecord(t, {{"FIO", QStringLiteral("Арбузов")}, {"PASS", "1111"}}, 5);
        ASSERT_TRUE(t.flush().ok());
        EXPECT_EQ(perlTag(mdx, "P"), (QStringList{"|1", "1111|2", "2222|5"}));
        EXPECT_EQ(perlTag(mdx, "F").mid(1, 2), (QStringList{QStringLiteral("Арбузов|2"), QStringLiteral("Арбузов|6")}));
        EXPECT_EQ(visible("P"),
                  (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Абрамов"), QStringLiteral("Волков")}));
        written = readFile(mdx);
    }
    // Built afresh from the table at the next open: the very same file.
    ASSERT_TRUE(QFile::remove(mdx));
    {
        auto table = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(table.ok());
        Table &t = *table.value();
        EXPECT_EQ(t.exactCount(), 4);
        ASSERT_TRUE(t.setIndexTag("P").ok());
        QStringList names;
        for (bool more = t.first(); more; more = t.next())
            names << t.text("FIO");
        EXPECT_EQ(names, (QStringList{QStringLiteral("Сидоров"), QStringLiteral("Абрамов"), QStringLiteral("Волков")}));
    }
    EXPECT_EQ(readFile(mdx), written);
}

// The register itself: after removals every one of its eight tags in the
// index file lists every record, deleted ones included; the unique tags
// one record per key, the first in record order.
TEST(TableIndexFile, RegisterIndexListsEveryRecordOfEveryTag)
{
    struct Row {
        const char *fio;
        const char *insurance;
        const char *passport;
        bool removed;
    };
    const QList<Row> rows = {
        {"Иванов Иван", "11111111111", "", true}, {"Петрова Анна", "11111111111", "4500123456", false},
        {"Сидоров Олег", "", "", true},           {"Ёлкина Мария", "", "4500123456", true},
        {"Жуков Пётр", "22222222222", "", false}, {"Абрамов Юрий", "22222222222", "4500999999", false},
    };
    QTemporaryDir dir;
    {
        auto table = Table::open(dir.path(), tables::peopleDef());
        ASSERT_TRUE(table.ok()) << table.message().toStdString();
        Table &t = *table.value();
        for (int i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(t.append().ok());
            ASSERT_TRUE(t.setInteger("IDX", i + 1).ok());
            ASSERT_TRUE(t.setText("FIO", QString::fromUtf8(rows[i].fio)).ok());
            ASSERT_TRUE(t.setText("SEX", QStringLiteral("м")).ok());
            ASSERT_TRUE(t.setDate("BIRTHDAY", QDate(2010, 1, 1).addDays(i)).ok());
            ASSERT_TRUE(t.setText("INSURANCE", QString::fromLatin1(rows[i].insurance)).ok());
            ASSERT_TRUE(t.setText("RUPASSPORT", QString::fromLatin1(rows[i].passport)).ok());
            ASSERT_TRUE(t.post().ok());
        }
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].removed)
                continue;
            ASSERT_TRUE(t.locate("IDX", qint64(i + 1)));
            ASSERT_TRUE(t.deleteRecord().ok());
        }
        ASSERT_TRUE(t.flush().ok());
        EXPECT_EQ(t.exactCount(), 3);
    }
    const QString mdx = dir.filePath("patients.mdx");
    auto recnos = [&](const QString &tag) {
        QStringList out;
        for (const QString &entry : perlTag(mdx, tag))
            out << entry.section('|', -1);
        return out;
    };
    const QStringList all = {"1", "2", "3", "4", "5", "6"};
    for (const char *tag : {"I", "F", "X", "B", "A"}) {
        QStringList listed = recnos(QString::fromLatin1(tag));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, all) << tag;
    }
    EXPECT_EQ(recnos("I"), all); // IDX 1..6 in record order
    EXPECT_EQ(recnos("B"), all); // birthdays one day apart
    // Unique: "" first held by 3, 11111111111 by 1 (removed), 22222222222 by 5.
    EXPECT_EQ(recnos("U"), (QStringList{"3", "1", "5"}));
    // "" by 1 (removed), 4500123456 by 2, 4500999999 by 6.
    EXPECT_EQ(recnos("P"), (QStringList{"1", "2", "6"}));
    // Every birth certificate is empty: one entry, record 1, removed.
    EXPECT_EQ(recnos("C"), QStringList{"1"});
}

namespace {

// Every entry of one tag of an index file, in file order: (key bytes, recno).
QList<QPair<QByteArray, quint32>> entriesOf(const QByteArray &mdx, const QString &tag)
{
    QList<QPair<QByteArray, quint32>> entries;
    const char *p = mdx.constData();
    const int tags = qFromLittleEndian<quint16>(p + 28);
    for (int t = 0; t < tags; ++t) {
        const char *e = p + 544 + t * 32;
        if (QByteArray(e + 4).left(10) != tag.toLatin1())
            continue;
        const char *h = p + qsizetype(qFromLittleEndian<quint32>(e)) * 512;
        const int keyLength = qFromLittleEndian<quint16>(h + 12);
        const int item = qFromLittleEndian<quint16>(h + 18);
        const quint32 last = qFromLittleEndian<quint32>(h + 252);
        for (quint32 page = qFromLittleEndian<quint32>(h + 248); page <= last; page += 2) {
            const char *leaf = p + qsizetype(page) * 512;
            const quint32 count = qFromLittleEndian<quint32>(leaf);
            for (quint32 i = 0; i < count; ++i) {
                const char *at = leaf + 8 + qsizetype(i) * item;
                entries.append({QByteArray(at + 4, keyLength), qFromLittleEndian<quint32>(at)});
            }
        }
    }
    return entries;
}

} // namespace

// Keys that repeat from one entry to the next (the build gathers them by
// their texts) are written without reading every record again: each entry
// must still carry its own record's key, also where texts equal but for
// case or Ё sit side by side in a tag that ignores case, and once deleted
// records join the file's list.
TEST(TableIndexFile, RepeatedKeysCarryTheirOwnRecordsKeys)
{
    const QStringList names = {QStringLiteral("Иванов"), QStringLiteral("ИВАНОВ"),
                               QStringLiteral("иванов"), QStringLiteral("Ёлкин"),
                               QStringLiteral("Елкин"),  QString(),
                               QString(20, QChar(u'Я')), QStringLiteral("Иванов Иван Иванович")};
    const QList<QDate> dates = {QDate(2010, 5, 1), QDate(), QDate(2009, 12, 31), QDate(2010, 5, 1)};
    TableDef def{
        QStringLiteral("kids.dbf"),
        TableLevel::DBase7,
        {{"IDX", FieldType::Integer, 4, 0}, {"FIO", FieldType::Character, 20, 0}, {"BIRTHDAY", FieldType::Date, 8, 0}},
        {{"F", "FIO", false, false},
         {"G", "FIO", false, true},
         {"B", "DTOS(BIRTHDAY)", false, false},
         {"U", "FIO", true, false}}};
    constexpr int kRecords = 6000; // past what a tag keeps collecting one by one
    auto fioOf = [&](int r) { return names[(r * 7 + r / 5) % names.size()]; };
    auto dateOf = [&](int r) { return dates[(r / 3) % dates.size()]; };
    QTemporaryDir dir;
    const QString mdx = dir.filePath("kids.mdx");
    auto expectOwnKeys = [&](const char *when) {
        const QByteArray bytes = readFile(mdx);
        ASSERT_FALSE(bytes.isEmpty()) << when;
        for (const char *tag : {"F", "G", "B", "U"}) {
            const auto entries = entriesOf(bytes, QString::fromLatin1(tag));
            if (QByteArrayView(tag) != "U") {
                EXPECT_EQ(entries.size(), kRecords) << when << " " << tag;
            }
            for (const auto &[key, recno] : entries) {
                const int r = int(recno) - 1;
                ASSERT_TRUE(r >= 0 && r < kRecords) << when << " " << tag;
                const QByteArray expected =
                    QByteArrayView(tag) == "B"
                        ? (dateOf(r).isValid() ? dateOf(r).toString(QStringLiteral("yyyyMMdd")).toLatin1()
                                               : QByteArray(8, ' '))
                        : cp1251::encode(fioOf(r)).leftJustified(20, ' ');
                ASSERT_EQ(key, expected) << when << " tag " << tag << " record " << recno;
            }
        }
    };
    {
        auto opened = Table::open(dir.path(), def);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        Table &t = *opened.value();
        t.beginBatch();
        for (int r = 0; r < kRecords; ++r) {
            ASSERT_TRUE(t.append().ok());
            ASSERT_TRUE(t.setInteger("IDX", r + 1).ok());
            ASSERT_TRUE(t.setText("FIO", fioOf(r)).ok());
            ASSERT_TRUE(t.setDate("BIRTHDAY", dateOf(r)).ok());
            ASSERT_TRUE(t.post().ok());
        }
        ASSERT_TRUE(t.endBatch().ok());
        ASSERT_TRUE(t.flush().ok());
    }
    expectOwnKeys("after the appends");
    // Written again from the records by a table opened without it.
    ASSERT_TRUE(QFile::remove(mdx));
    {
        auto opened = Table::open(dir.path(), def);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        ASSERT_TRUE(opened.value()->flush().ok());
    }
    expectOwnKeys("after opening without the index");
    {
        auto opened = Table::open(dir.path(), def);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        Table &t = *opened.value();
        for (int idx : {3, 4, 500, 5999}) {
            ASSERT_TRUE(t.locate("IDX", qint64(idx)));
            ASSERT_TRUE(t.deleteRecord().ok());
        }
        ASSERT_TRUE(t.flush().ok());
    }
    expectOwnKeys("with deleted records");
}
