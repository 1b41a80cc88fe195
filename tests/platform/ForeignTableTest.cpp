// Tables made by other dBASE programs: what the layer writes into them must
// stay readable by those programs' own readers, and what it reads from them
// must be what they hold.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/Table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

struct ForeignField {
    QByteArray name;
    char type;
    int length;
    int decimals;
};

// A dBASE III table as dBASE III writes it: 32-byte header and descriptors,
// records of fixed-width text, the end-of-file mark. Records are given as
// their field texts, already padded to the widths.
QByteArray dbase3Table(unsigned char version, const QList<ForeignField> &fields, const QList<QByteArray> &records)
{
    int recordLength = 1;
    for (const ForeignField &f : fields)
        recordLength += f.length;
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    QByteArray bytes(headerLength, '\0');
    bytes[0] = char(version);
    bytes[1] = char(99);
    bytes[2] = char(7);
    bytes[3] = char(14);
    qToLittleEndian<quint32>(quint32(records.size()), bytes.data() + 4);
    qToLittleEndian<quint16>(quint16(headerLength), bytes.data() + 8);
    qToLittleEndian<quint16>(quint16(recordLength), bytes.data() + 10);
    for (int i = 0; i < fields.size(); ++i) {
        char *d = bytes.data() + 32 + 32 * i;
        std::memcpy(d, fields[i].name.constData(), size_t(fields[i].name.size()));
        d[11] = fields[i].type;
        d[16] = char(fields[i].length);
        d[17] = char(fields[i].decimals);
    }
    bytes[headerLength - 1] = 0x0D;
    for (const QByteArray &r : records) {
        EXPECT_EQ(r.size(), recordLength - 1);
        bytes += ' ' + r;
    }
    bytes += char(0x1A);
    return bytes;
}

// A dBASE III memo file: header block (next free block, version 3 at byte
// 16), then each text in its own run of 512-byte blocks ended by 0x1A 0x1A.
// Returns the file and sets the block of each text.
QByteArray dbase3Memos(const QList<QByteArray> &texts, QList<int> *blocks)
{
    QByteArray bytes(512, '\0');
    bytes[16] = 0x03;
    for (const QByteArray &text : texts) {
        blocks->append(int(bytes.size() / 512));
        QByteArray run = text + "\x1A\x1A";
        run.append(QByteArray((512 - run.size() % 512) % 512, '\0'));
        bytes += run;
    }
    qToLittleEndian<quint32>(quint32(bytes.size() / 512), bytes.data());
    return bytes;
}

QByteArray memoRef(int block) { return QByteArray::number(block).rightJustified(10, ' '); }

// NAME and NOTE of every record, as python3-dbfread reads them.
QList<QPair<QString, QString>> readWithDbfread(const QString &dbf)
{
    const QString script = QStringLiteral(
        "import dbfread, json, sys\n"
        "rows = [[r['NAME'], r['NOTE']] for r in dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')]\n"
        "print(json.dumps(rows, ensure_ascii=True))\n");
    const QJsonArray rows = QJsonDocument::fromJson(run("/usr/bin/python3", {"-c", script, dbf}).toUtf8()).array();
    QList<QPair<QString, QString>> out;
    for (const QJsonValue &row : rows)
        out.append({row.toArray().at(0).toString(), row.toArray().at(1).toString()});
    return out;
}

// The same through Perl XBase (its own memo reader for dBASE III files).
QList<QPair<QString, QString>> readWithPerlXBase(const QString &dbf)
{
    const QString script = QStringLiteral(
        "use XBase; my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr; binmode STDOUT;"
        "for my $i (0 .. $t->last_record) { my ($del, $name, $note) = $t->get_record($i, 'NAME', 'NOTE');"
        " defined $del or die $t->errstr; $note = '' unless defined $note;"
        " print unpack('H*', $name), '|', unpack('H*', $note), \"\\n\"; }");
    QList<QPair<QString, QString>> out;
    for (const QString &line : run("perl", {"-e", script, dbf}).split('\n', Qt::SkipEmptyParts))
        out.append({cp1251::decode(QByteArray::fromHex(line.section('|', 0, 0).toLatin1())).trimmed(),
                    cp1251::decode(QByteArray::fromHex(line.section('|', 1, 1).toLatin1()))});
    return out;
}

Status setMemo(Table &t, quint32 recNo, const QString &text)
{
    if (!t.goTo(recNo))
        return Status::failure(QStringLiteral("нет записи %1").arg(recNo));
    if (Status s = t.edit(); !s)
        return s;
    if (Status s = t.setText("NOTE", text); !s)
        return s;
    return t.post();
}

} // namespace

// A memo edited in a dBASE III table goes into dBASE III blocks: text and
// 0x1A 0x1A, no block header, always after the blocks in use, so the old
// text stays whole and both readers of such files read every record.
TEST(TableForeignFiles, Dbase3MemoEditsStayReadableByDbfreadAndPerl)
{
    QTemporaryDir dir;
    const QString dbf = dir.filePath("notes.dbf");
    const QString dbt = dir.filePath("notes.dbt");
    const QByteArray longer = cp1251::encode(QString(700, u'ж')); // two blocks
    QList<int> blocks;
    writeFile(dbt, dbase3Memos({"first note", longer}, &blocks));
    const QList<ForeignField> fields = {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}};
    writeFile(dbf, dbase3Table(0x83, fields,
                               {cp1251::encode(QStringLiteral("Один")).leftJustified(10, ' ') + memoRef(blocks[0]),
                                cp1251::encode(QStringLiteral("Два")).leftJustified(10, ' ') + memoRef(blocks[1]),
                                cp1251::encode(QStringLiteral("Три")).leftJustified(10, ' ') + QByteArray(10, ' '),
                                cp1251::encode(QStringLiteral("Четыре")).leftJustified(10, ' ') + QByteArray(10, ' '),
                                cp1251::encode(QStringLiteral("Пять")).leftJustified(10, ' ') + QByteArray(10, ' '),
                                cp1251::encode(QStringLiteral("Шесть")).leftJustified(10, ' ') + QByteArray(10, ' ')}));
    const QByteArray memosBefore = readFile(dbt);

    // Lengths around the block size: the end mark just fitting (510 + 2),
    // spilling into the next block, and a text of several blocks.
    const QString grown = QStringLiteral("Длиннее: ") + QString(1200, u'ё') + QStringLiteral("\r\nконец");
    const QString shorter = QStringLiteral("Короче");
    const QString fits = QString(510, u'ф');
    const QString spills = QString(512, u'ы');
    const QString markSplit = QString(511, u'ъ'); // the two end bytes in two blocks
    const QString added = QStringLiteral("Новое примечание «в кавычках»");
    {
        auto table = Table::openFile(dbf, Table::Access::ReadWrite);
        ASSERT_TRUE(table.ok()) << table.message().toStdString();
        Table &t = *table.value();
        ASSERT_TRUE(t.goTo(2));
        EXPECT_EQ(t.text("NOTE"), QString(700, u'ж'));
        for (const auto &[recNo, text] : QList<QPair<quint32, QString>>{
                 {1, grown}, {2, shorter}, {3, fits}, {4, spills}, {5, added}, {6, markSplit}}) {
            const Status s = setMemo(t, recNo, text);
            ASSERT_TRUE(s.ok()) << recNo << " " << s.message().toStdString();
        }
        // The end mark cannot be part of a dBASE III text: refused, record kept.
        ASSERT_TRUE(t.goTo(5));
        ASSERT_TRUE(t.edit().ok());
        ASSERT_TRUE(t.setText("NOTE", QStringLiteral("до\x1Aпосле")).ok());
        const Status refused = t.post();
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.message().contains("notes.dbt")) << refused.message().toStdString();
        EXPECT_TRUE(refused.message().contains("1A")) << refused.message().toStdString();
        t.cancel();
        ASSERT_TRUE(t.flush().ok());
    }

    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("Один"), grown},    {QStringLiteral("Два"), shorter}, {QStringLiteral("Три"), fits},
        {QStringLiteral("Четыре"), spills}, {QStringLiteral("Пять"), added},  {QStringLiteral("Шесть"), markSplit}};
    EXPECT_EQ(readWithDbfread(dbf), expected);
    EXPECT_EQ(readWithPerlXBase(dbf), expected);

    // The file keeps its kind: still a dBASE III table, blocks without the
    // dBASE IV header, the old texts untouched after the header's first word.
    const QByteArray table = readFile(dbf);
    EXPECT_EQ(quint8(table[0]), 0x83);
    const QByteArray memos = readFile(dbt);
    EXPECT_EQ(memos.size() % 512, 0);
    EXPECT_EQ(memos.mid(4, memosBefore.size() - 4), memosBefore.mid(4));
    EXPECT_EQ(qFromLittleEndian<quint32>(memos.constData()), quint32(memos.size() / 512));
    for (qsizetype at = 512; at < memos.size(); at += 512)
        EXPECT_FALSE(memos.mid(at, 4) == QByteArray("\xFF\xFF\x08\x00", 4)) << at / 512;

    // And the layer reads back what it wrote.
    auto again = Table::openFile(dbf);
    ASSERT_TRUE(again.ok()) << again.message().toStdString();
    for (quint32 r = 1; r <= 6; ++r) {
        ASSERT_TRUE(again.value()->goTo(r));
        EXPECT_EQ(again.value()->text("NOTE"), expected[int(r - 1)].second) << r;
    }
}

// Numbers in N fields of foreign tables, read from their digits: a whole
// number is exact anywhere in the 64-bit range, and otherwise no integer at
// all (never a wrapped or rounded one); the display shows the stored digits.
TEST(TableForeignFiles, NumbersAreReadAsStored)
{
    struct Case {
        const char *stored; // the field's text, right-justified in N(20,0) or as given
        const char *shown;
        std::optional<qint64> integer;
        std::optional<double> number;
    };
    const QList<Case> cases = {
        {"9007199254740993", "9007199254740993", 9007199254740993LL, 9007199254740992.0},
        {"-9007199254740993", "-9007199254740993", -9007199254740993LL, -9007199254740992.0},
        {"9223372036854775807", "9223372036854775807", std::numeric_limits<qint64>::max(), 9223372036854775807.0},
        {"-9223372036854775808", "-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0},
        {"9223372036854775808", "9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"-9223372036854775809", "-9223372036854775809", std::nullopt, -9223372036854775808.0},
        {"99999999999999999999", "99999999999999999999", std::nullopt, 1e20},
        {"12.5", "12.5", std::nullopt, 12.5},
        {"-12.5", "-12.5", std::nullopt, -12.5},
        {"0012.500", "12.5", std::nullopt, 12.5},
        {"23.00000000", "23", 23, 23.0},
        {"+7", "7", 7, 7.0},
        {".5", "0.5", std::nullopt, 0.5},
        {"5.", "5", 5, 5.0},
        {"-0.00", "0", 0, 0.0},
        {"1E3", "1000", 1000, 1000.0},
        {"", "", std::nullopt, std::nullopt},
        {"12a", "", std::nullopt, std::nullopt},
        {"-", "", std::nullopt, std::nullopt},
        {"1.2.3", "", std::nullopt, std::nullopt},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("amounts.dbf");
    QList<QByteArray> records;
    for (const Case &c : cases)
        records << QByteArray("row").leftJustified(4, ' ') + QByteArray(c.stored).rightJustified(20, ' ')
                       + QByteArray("12.5").rightJustified(4, ' ');
    writeFile(path, dbase3Table(0x03, {{"NAME", 'C', 4, 0}, {"AMOUNT", 'N', 20, 0}, {"FOLD", 'N', 4, 0}}, records));
    const QByteArray before = readFile(path);

    auto table = Table::openFile(path, Table::Access::ReadWrite);
    ASSERT_TRUE(table.ok()) << table.message().toStdString();
    Table &t = *table.value();
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const quint32 recNo = quint32(i + 1);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(t.displayTextAt(recNo, "AMOUNT"), QString::fromLatin1(c.shown));
        EXPECT_EQ(t.integerAt(recNo, "AMOUNT"), c.integer);
        ASSERT_TRUE(t.goTo(recNo));
        EXPECT_EQ(t.number("AMOUNT"), c.number);
        EXPECT_EQ(t.integer("AMOUNT"), c.integer);
        // "12.5" in an N(4,0) field: read as stored, not rounded to 13.
        EXPECT_EQ(t.displayText("FOLD"), "12.5");
        EXPECT_EQ(t.integer("FOLD"), std::nullopt);
        EXPECT_EQ(t.number("FOLD"), 12.5);
    }
    // Reading changed nothing.
    EXPECT_EQ(readFile(path), before);

    // talvis-tool prints the same digits as JSON numbers: exact, not rounded.
    QProcess dump;
    dump.start(QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"), {"dump", path});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const QList<QByteArray> lines = dump.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QByteArray shown = *cases[i].shown ? QByteArray(cases[i].shown) : QByteArray("null");
        EXPECT_TRUE(lines[i].contains("\"AMOUNT\":" + shown + ",")) << lines[i].constData();
        EXPECT_TRUE(lines[i].contains("\"FOLD\":12.5")) << lines[i].constData();
    }

    // A record written back unchanged keeps its bytes; a changed one keeps
    // every field it did not touch.
    ASSERT_TRUE(t.goTo(1));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.post().ok());
    ASSERT_TRUE(t.goTo(5));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.setText("NAME", "new").ok());
    ASSERT_TRUE(t.post().ok());
    ASSERT_TRUE(t.flush().ok());
    const QByteArray after = readFile(path);
    const int headerLength = 32 + 3 * 32 + 1;
    const int recordLength = 1 + 4 + 20 + 4;
    QByteArray expected = before;
    expected.replace(headerLength + 4 * recordLength + 1, 4, "new ");
    expected.replace(1, 3, after.mid(1, 3)); // the date of the last change
    EXPECT_EQ(after, expected);
}

// The codec's reading of a 64-bit range boundary does not depend on the
// field's width: the same digits right-justified in a wider field.
TEST(TableForeignFiles, IntegerLimitsInAWideField)
{
    const FieldLayout wide{"N", FieldType::Numeric, 1, 30, 0};
    for (const auto &[text, value] : QList<QPair<QByteArray, std::optional<qint64>>>{
             {"-9223372036854775808", std::numeric_limits<qint64>::min()},
             {"00000000009223372036854775807", std::numeric_limits<qint64>::max()},
             {"18446744073709551616", std::nullopt},
             {"-18446744073709551615", std::nullopt},
             {"100000000000000000000000000000", std::nullopt}}) {
        const QByteArray record = ' ' + text.rightJustified(30, ' ');
        EXPECT_EQ(codec::readInteger(record.constData(), wide, TableLevel::FoxPro), value) << text.constData();
    }
}
