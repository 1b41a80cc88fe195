// Files from elsewhere: other writers' tables open, damaged ones are refused
// untouched.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// A level-7 table as another writer might lay it out: its own language
// driver, a field-properties structure after the terminator, memo numbers
// written with leading zeros, and no end-of-file byte.
QByteArray foreignLevel7(const QList<QByteArray> &names, const QList<QByteArray> &memoNumbers)
{
    const int fields = 3;
    // The header takes 68 bytes, three 48-byte descriptors, the terminator and 16 bytes of
    // properties: 68 + 144 + 1 + 16 = 229. A record is the flag byte plus widths 4, 10 and 10, so
    // 25. The lengths array below must agree with these widths, or the descriptors contradict the
    // record length.
    const int headerLength = 68 + 48 * fields + 1 + 16;
    const int recordLength = 1 + 4 + 10 + 10;
    QByteArray h(headerLength, '\0');
    h[0] = char(0x8C);
    h[1] = char(121);
    h[2] = 6;
    h[3] = 30;
    qToLittleEndian<quint32>(quint32(names.size()), h.data() + 4);
    qToLittleEndian<quint16>(headerLength, h.data() + 8);
    qToLittleEndian<quint16>(recordLength, h.data() + 10);
    h[29] = char(0x57);
    memcpy(h.data() + 32, "DBWINUS0", 8);
    const char *fieldNames[] = {"IDX", "NAME", "NOTE"};
    const char types[] = {'I', 'C', 'M'};
    const int lengths[] = {4, 10, 10};
    for (int i = 0; i < fields; ++i) {
        // Descriptor i starts at 68 + 48 * i, with its type at offset 32 and its length at 33, so
        // the type of NAME lies at byte 148. The zero fill ends each name.
        char *d = h.data() + 68 + 48 * i;
        memcpy(d, fieldNames[i], strlen(fieldNames[i]));
        d[32] = types[i];
        d[33] = char(lengths[i]);
    }
    h[68 + 48 * fields] = 0x0D;
    // These 16 bytes count towards the header length: the terminator is byte 212, yet the first
    // record starts at 229. A reader that began the records right after the terminator would be 16
    // bytes off.
    char *props = h.data() + 68 + 48 * fields + 1;
    qToLittleEndian<quint16>(16, props + 2);
    qToLittleEndian<quint16>(16, props + 6);
    qToLittleEndian<quint16>(16, props + 10);
    qToLittleEndian<quint16>(16, props + 12);
    qToLittleEndian<quint16>(16, props + 14);
    for (int r = 0; r < names.size(); ++r) {
        QByteArray rec(" ");
        char idx[4];
        // Integers are stored big-endian with the sign bit flipped, so 1 becomes 80 00 00 01 and
        // stored bytes sort in numeric order.
        qToBigEndian<quint32>(quint32(r + 1) ^ 0x80000000u, idx);
        rec.append(idx, 4);
        rec.append(names[r].leftJustified(10, ' '));
        // Padding does not cut, so names and numbers must fit in ten bytes or later fields shift.
        // An empty number becomes ten blanks, which means no memo. The list needs an entry for
        // every name.
        rec.append(memoNumbers[r].leftJustified(10, ' '));
        h.append(rec);
    }
    return h;
}

// Builds a memo file with one memo at block 1. The memo gets 1024 bytes, blocks 1 and 2, so the
// header names 3 as the next free block. The stored length includes the 8-byte block header, and
// the text may take at most 1016 bytes.
QByteArray memoFile(const QByteArray &text)
{
    QByteArray dbt(512, '\0');
    qToLittleEndian<quint32>(3, dbt.data());
    qToLittleEndian<quint16>(512, dbt.data() + 20);
    QByteArray block(1024, '\0');
    memcpy(block.data(), "\xFF\xFF\x08\x00", 4);
    qToLittleEndian<quint32>(quint32(text.size() + 8), block.data() + 4);
    memcpy(block.data() + 8, text.constData(), text.size());
    return dbt + block;
}

} // namespace

TEST(TableForeignFiles, Level7FromAnotherWriterOpensAndStaysReadable)
{
    QTemporaryDir dir;
    // In cp1251 this is 8 + 600 = 608 bytes, or 616 with the block header, so the memo runs over
    // from block 1 into block 2.
    const QByteArray note = cp1251::encode(QStringLiteral("Заметка ") + QString(600, u'ж'));
    writeFile(dir.filePath("other.dbf"),
              foreignLevel7({cp1251::encode(QStringLiteral("Пётр")), "Ivan"}, {"0000000001", ""}));
    writeFile(dir.filePath("other.dbt"), memoFile(note));
    auto t = Table::openFile(dir.filePath("other.dbf"), Table::Access::ReadWrite, {{"N", "NAME", false, false}});
    ASSERT_TRUE(t.ok()) << t.message().toStdString();
    Table &table = *t.value();
    ASSERT_TRUE(table.setIndexTag("N").ok());
    ASSERT_TRUE(table.first());
    // The tag orders by NAME, and Latin letters come before Cyrillic ones, so record 2 is read
    // first and record 1 second. Its blank memo reference must read as empty text.
    EXPECT_EQ(table.text("NAME"), "Ivan");
    EXPECT_TRUE(table.text("NOTE").isEmpty());
    ASSERT_TRUE(table.next());
    EXPECT_EQ(table.text("NAME"), QStringLiteral("Пётр"));
    EXPECT_EQ(table.integer("IDX"), 1);
    EXPECT_EQ(cp1251::encode(table.text("NOTE")), note);
    // Appending to it keeps the other writer's header length.
    appendRecord(table, {{"NAME", "Third"}, {"NOTE", QStringLiteral("ещё")}}, 3);
    // The table is released first, so that the checks below read what reached the disk and not the
    // state of the open object.
    t.value().reset();
    auto again = Table::openFile(dir.filePath("other.dbf"));
    ASSERT_TRUE(again.ok()) << again.message().toStdString();
    EXPECT_EQ(again.value()->exactCount(), 3);
    ASSERT_TRUE(again.value()->last());
    EXPECT_EQ(again.value()->text("NOTE"), QStringLiteral("ещё"));
    // The first memo is read again because the appended one must go after its two blocks, not over
    // them.
    ASSERT_TRUE(again.value()->goTo(1));
    EXPECT_EQ(cp1251::encode(again.value()->text("NOTE")), note);
}

TEST(TableForeignFiles, DamagedFilesAreRefusedWithTheirFaultAndLeftUntouched)
{
    struct Case {
        const char *what;
        std::function<void(QByteArray &dbf, QByteArray &dbt)> damage;
        QString expected;
    };
    // The people table has five fields, so the header is 68 + 240 + 1 = 309 bytes with the
    // terminator at 308. Records are 47 bytes long, and INFO starts at 1 + 4 + 20 + 8 + 4 = 37 in
    // each.
    const int header = 68 + 48 * 5 + 1;
    // Each entry spoils one thing in an otherwise sound pair of files, so the message can be
    // traced to that fault. Descriptor offsets of 68 + 48 point at the second field, FIO, and 512
    // + 4 is the length in memo block 1. Replacements of a memo reference must be ten characters
    // long, or the records after it would shift and cause a different fault.
    const QList<Case> cases = {
        {"too short", [](QByteArray &f, QByteArray &) { f.truncate(20); }, QStringLiteral("файл короче заголовка")},
        {"records cut", [](QByteArray &f, QByteArray &) { f.chop(30); }, QStringLiteral("файл обрезан")},
        {"header length past the end",
         [](QByteArray &f, QByteArray &) { qToLittleEndian<quint16>(60000, f.data() + 8); },
         QStringLiteral("файл короче заголовка")},
        {"header length too small", [](QByteArray &f, QByteArray &) { qToLittleEndian<quint16>(40, f.data() + 8); },
         QStringLiteral("неверная длина заголовка")},
        {"record length", [](QByteArray &f, QByteArray &) { qToLittleEndian<quint16>(50, f.data() + 10); },
         QStringLiteral("длина записи 50 не соответствует полям (47)")},
        {"field type", [](QByteArray &f, QByteArray &) { f[68 + 48 + 32] = 'Q'; },
         QStringLiteral("неизвестный тип поля FIO")},
        {"field name", [](QByteArray &f, QByteArray &) { f[68 + 48] = '\x01'; },
         QStringLiteral("недопустимое имя поля 2")},
        {"no terminator", [header](QByteArray &f, QByteArray &) { f[header - 1] = 'x'; },
         QStringLiteral("описание поля выходит за заголовок")},
        {"memo out of range", [header](QByteArray &f, QByteArray &) { f.replace(header + 37, 10, "        99"); },
         QStringLiteral("запись 1, поле INFO: ссылка на блок 99 вне файла примечаний")},
        {"memo number garbage", [header](QByteArray &f, QByteArray &) { f.replace(header + 37, 10, "     12ab "); },
         QStringLiteral("неверная ссылка на примечание")},
        {"memo length past the end",
         [](QByteArray &, QByteArray &m) { qToLittleEndian<quint32>(100000, m.data() + 512 + 4); },
         QStringLiteral("длина примечания в блоке 1 выходит за файл")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        {
            // Every case builds its own table, and the inner scope closes it before the bytes are
            // read and changed.
            auto t = Table::open(dir.path(), peopleLikeDef());
            ASSERT_TRUE(t.ok());
            appendRecord(*t.value(), {{"FIO", "a"}, {"INFO", "memo"}}, 1);
            appendRecord(*t.value(), {{"FIO", "b"}}, 2);
        }
        // The index file is removed so that its absence at the end proves that a refused open did
        // not build a new one.
        QFile::remove(dir.filePath("people.mdx"));
        QByteArray dbf = readFile(dir.filePath("people.dbf"));
        QByteArray dbt = readFile(dir.filePath("people.dbt"));
        // The damaged arrays are also the baseline for the comparisons below: a refused open must
        // leave exactly these bytes.
        c.damage(dbf, dbt);
        writeFile(dir.filePath("people.dbf"), dbf);
        writeFile(dir.filePath("people.dbt"), dbt);

        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_FALSE(t.ok()) << c.what;
        EXPECT_TRUE(t.message().contains(QStringLiteral("«people.dbf»"))) << t.message().toStdString();
        EXPECT_TRUE(t.message().contains(c.expected)) << c.what << ": " << t.message().toStdString();
        EXPECT_EQ(readFile(dir.filePath("people.dbf")), dbf) << c.what;
        EXPECT_EQ(readFile(dir.filePath("people.dbt")), dbt) << c.what;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("people.mdx"))) << c.what;
    }
}

// Records may share a memo block (another writer's copy of a record, a
// hand-edited file): each block is checked once, and the fault names the
// first record that meets it, whichever way the references are ordered.
TEST(TableForeignFiles, SharedAndFaultyMemoBlocksAreReportedAtTheirFirstRecord)
{
    const int header = 68 + 48 * 5 + 1;
    const int recordLength = 47;
    // Overwrites the INFO reference of a record counted from 1. For record 3 it writes at 309 + 2
    // * 47 + 37 = 440. The number is padded to ten characters to keep the file size.
    auto pointTo = [&](QByteArray &f, int recNo, const char *number) {
        f.replace(header + (recNo - 1) * recordLength + 37, 10, QByteArray(number).rightJustified(10, ' '));
    };
    // Block n starts at 512 * n and holds its length at offset 4, so block 2 is spoilt at byte
    // 1028. A length of 100000 passes the end of the 1536-byte file.
    auto lengthPastEnd = [](QByteArray &m, int block) { qToLittleEndian<quint32>(100000, m.data() + 512 * block + 4); };
    struct Case {
        const char *what;
        std::function<void(QByteArray &dbf, QByteArray &dbt)> damage;
        QString expected; // empty: opens
    };
    // As built, records 1 and 2 refer to blocks 1 and 2, and record 3 has no memo. A case that
    // wants all three on block 2 therefore moves just records 1 and 3. The last two cases swap two
    // kinds of fault between records 2 and 3, so neither kind may be looked for ahead of the
    // other.
    const QList<Case> cases = {
        {"three records on one sound block",
         [&](QByteArray &f, QByteArray &) {
             pointTo(f, 1, "2");
             pointTo(f, 3, "2");
         },
         QString()},
        {"three records on one faulty block",
         [&](QByteArray &f, QByteArray &m) {
             pointTo(f, 3, "2");
             pointTo(f, 1, "2");
             lengthPastEnd(m, 2);
         },
         QStringLiteral("запись 1, поле INFO: длина примечания в блоке 2 выходит за файл")},
        {"a later block faulty for an earlier record",
         [&](QByteArray &f, QByteArray &m) {
             pointTo(f, 3, "1");
             pointTo(f, 1, "2");
             lengthPastEnd(m, 2);
         },
         QStringLiteral("запись 1, поле INFO: длина примечания в блоке 2 выходит за файл")},
        {"out of the file before a number that is none",
         [&](QByteArray &f, QByteArray &) {
             pointTo(f, 2, "99");
             pointTo(f, 3, "1x");
         },
         QStringLiteral("запись 2, поле INFO: ссылка на блок 99 вне файла примечаний")},
        {"a number that is none before a block out of the file",
         [&](QByteArray &f, QByteArray &) {
             pointTo(f, 2, "1x");
             pointTo(f, 3, "99");
         },
         QStringLiteral("запись 2, поле INFO: неверная ссылка на примечание")},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        {
            auto t = Table::open(dir.path(), peopleLikeDef());
            ASSERT_TRUE(t.ok());
            appendRecord(*t.value(), {{"FIO", "a"}, {"INFO", "первое"}}, 1);
            appendRecord(*t.value(), {{"FIO", "b"}, {"INFO", "второе"}}, 2);
            appendRecord(*t.value(), {{"FIO", "c"}}, 3);
        }
        QFile::remove(dir.filePath("people.mdx"));
        QByteArray dbf = readFile(dir.filePath("people.dbf"));
        QByteArray dbt = readFile(dir.filePath("people.dbt"));
        // One header block and one block per memo. The cases rely on blocks 1 and 2 existing and
        // on 99 lying outside the file.
        ASSERT_EQ(dbt.size(), 3 * 512) << c.what;
        c.damage(dbf, dbt);
        writeFile(dir.filePath("people.dbf"), dbf);
        writeFile(dir.filePath("people.dbt"), dbt);

        // Both modes must give the same verdict. The table of the first pass is destroyed before
        // the second pass opens the file.
        for (auto access : {Table::Access::ReadOnly, Table::Access::ReadWrite}) {
            auto t = Table::openFile(dir.filePath("people.dbf"), access);
            if (c.expected.isEmpty()) {
                ASSERT_TRUE(t.ok()) << c.what << ": " << t.message().toStdString();
                for (quint32 recNo : {1u, 2u, 3u}) {
                    ASSERT_TRUE(t.value()->goTo(recNo)) << c.what;
                    EXPECT_EQ(t.value()->text("INFO"), QStringLiteral("второе")) << c.what << ", record " << recNo;
                }
                continue;
            }
            ASSERT_FALSE(t.ok()) << c.what;
            // The whole message is compared, not a part of it, so a wrong record number, field
            // name or extra text fails too.
            EXPECT_EQ(t.message(), QStringLiteral("Файл таблицы «people.dbf» повреждён: %1.").arg(c.expected))
                << c.what << ": " << t.message().toStdString();
        }
        // This also covers the sound case: opening and reading it, even for writing, must not
        // change either file.
        EXPECT_EQ(readFile(dir.filePath("people.dbf")), dbf) << c.what;
        EXPECT_EQ(readFile(dir.filePath("people.dbt")), dbt) << c.what;
    }
}

TEST(TableForeignFiles, MissingFileIsCreatedOnlyWhenAsked)
{
    QTemporaryDir dir;
    // The last argument forbids creation, so the open must fail and leave no file behind, even
    // with write access.
    auto none = Table::open(dir.path(), peopleLikeDef(), Table::Access::ReadWrite, false);
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.message().contains(QStringLiteral("«people.dbf» не найден")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("people.dbf")));
    // With the default arguments a missing table is created, along with the folder "sub", which
    // does not exist yet, and the index file.
    auto inSub = Table::open(dir.filePath("sub"), measureLikeDef());
    ASSERT_TRUE(inSub.ok()) << inSub.message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("sub/measure.dbf")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("sub/measure.mdx")));
}
