// The files the table layer writes: byte layout, and the independent readers.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Encodes a header date as year minus 1900, month and day, one byte each: 5 March 2024 gives 124,
// 3, 5.
QByteArray dateBytes(const QDate &d)
{
    const char b[3] = {char(d.year() - 1900), char(d.month()), char(d.day())};
    return QByteArray(b, 3);
}

// The level-7 header as the published layout gives it, built independently.
QByteArray expectedLevel7Header(quint32 count)
{
    const TableDef def = peopleLikeDef();
    const int headerLength = 68 + 48 * 5 + 1;
    QByteArray h(headerLength, '\0');
    h[0] = char(0x8C);
    // The date is today's, so the expected header matches a file written on the same day.
    h.replace(1, 3, dateBytes(QDate::currentDate()));
    qToLittleEndian<quint32>(count, h.data() + 4);
    qToLittleEndian<quint16>(headerLength, h.data() + 8);
    qToLittleEndian<quint16>(1 + 4 + 20 + 8 + 4 + 10, h.data() + 10);
    h[28] = 0x01;
    h[29] = char(0xC9);
    for (int i = 0; i < def.fields.size(); ++i) {
        char *d = h.data() + 68 + 48 * i;
        // The Latin-1 copy lives until the end of this statement, long enough for memcpy. The zero
        // fill supplies the padding after the name.
        memcpy(d, def.fields[i].name.toLatin1().constData(), def.fields[i].name.size());
        d[32] = char(def.fields[i].type);
        d[33] = char(def.fields[i].length);
        // The positions follow the field order of peopleLikeDef, so moving a field or giving it a
        // tag there calls for a change here.
        d[37] = (i == 0 || i == 1 || i == 3) ? 1 : 0; // fields with a tag of their own
    }
    h[headerLength - 1] = 0x0D;
    return h;
}

// Builds the other header by hand: 32 bytes, six 32-byte descriptors, the terminator at 224 and
// 263 zero bytes after it, 488 in all. Unlike the level-7 descriptor, this one also stores where
// the field starts in the record.
QByteArray expectedFoxHeader(quint32 count)
{
    const TableDef def = measureLikeDef();
    const int headerLength = 32 + 32 * 6 + 1 + 263;
    QByteArray h(headerLength, '\0');
    h[0] = 0x02;
    h.replace(1, 3, dateBytes(QDate::currentDate()));
    qToLittleEndian<quint32>(count, h.data() + 4);
    qToLittleEndian<quint16>(headerLength, h.data() + 8);
    qToLittleEndian<quint16>(1 + 9 + 8 + 4 + 12 + 1 + 18, h.data() + 10);
    h[29] = char(0xC9);
    // Offsets start at 1, after the deletion flag. Widths 9, 8, 4, 12, 1 and 18 give 1, 10, 18,
    // 22, 34 and 35, and the end, 53, equals the record length above.
    int offset = 1;
    for (int i = 0; i < def.fields.size(); ++i) {
        char *d = h.data() + 32 + 32 * i;
        memcpy(d, def.fields[i].name.toLatin1().constData(), def.fields[i].name.size());
        d[11] = char(def.fields[i].type);
        qToLittleEndian<quint32>(offset, d + 12);
        d[16] = char(def.fields[i].length);
        d[17] = char(def.fields[i].decimals);
        offset += def.fields[i].length;
    }
    h[32 + 32 * 6] = 0x0D;
    return h;
}

} // namespace

TEST(TableFile, Level7HeaderRecordsAndIntegersAreByteExact)
{
    QTemporaryDir dir;
    {
        // Opening in an empty folder creates the files, and leaving the scope closes them before
        // their bytes are read.
        auto table = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(table.ok()) << table.message().toStdString();
    }
    const QByteArray empty = readFile(dir.filePath("people.dbf"));
    EXPECT_EQ(empty, expectedLevel7Header(0) + "\x1A");
    const QByteArray dbt = readFile(dir.filePath("people.dbt"));
    // A new memo file is just its header block. The next free block is 1, and the table name is
    // stored without its extension, padded with zeros to eight bytes.
    ASSERT_EQ(dbt.size(), 512);
    EXPECT_EQ(qFromLittleEndian<quint32>(dbt.constData()), 1u);
    EXPECT_EQ(dbt.mid(8, 8), QByteArray("people\0\0", 8));
    EXPECT_EQ(qFromLittleEndian<quint16>(dbt.constData() + 20), 512);

    {
        auto table = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(table.ok());
        Table &t = *table.value();
        // (value stored, I bytes): 1, -1, 0 and no value at all.
        for (std::optional<qint64> v :
             {std::optional<qint64>(1), std::optional<qint64>(-1), std::optional<qint64>(0), std::optional<qint64>()}) {
            ASSERT_TRUE(t.append().ok());
            // The fourth record leaves IDX unset, to show that no value is stored differently from
            // zero.
            if (v) {
                ASSERT_TRUE(t.setInteger("IDX", *v).ok());
            }
            ASSERT_TRUE(t.setText("FIO", QStringLiteral("Ёлкин ёж")).ok());
            ASSERT_TRUE(t.setDate("BORN", QDate(1899, 12, 30)).ok());
            ASSERT_TRUE(t.post().ok());
        }
    }
    const QByteArray full = readFile(dir.filePath("people.dbf"));
    const QByteArray header = expectedLevel7Header(4);
    // 309 bytes of header, four records of 47 and one end-of-file byte make 498. The second
    // session must have overwritten the old end byte, not appended after it.
    ASSERT_EQ(full.size(), header.size() + 4 * 47 + 1);
    EXPECT_EQ(full.left(header.size()), header);
    // Big-endian with the sign bit flipped: 1 is 80 00 00 01, -1 is 7F FF FF FF and 0 is 80 00 00
    // 00. Four zero bytes are left to mean no value. The explicit lengths keep the embedded zeros,
    // at which a plain C string would end.
    const QByteArray ints[] = {QByteArray("\x80\0\0\x01", 4), QByteArray("\x7F\xFF\xFF\xFF", 4),
                               QByteArray("\x80\0\0\0", 4), QByteArray(4, '\0')};
    for (int i = 0; i < 4; ++i) {
        const QByteArray rec = full.mid(header.size() + 47 * i, 47);
        // The date is eight digits of text, so a year before 1900 fits, unlike in the header. The
        // last two fields were never set and stay blank, four and ten spaces wide.
        EXPECT_EQ(rec, " " + ints[i] + cp1251::encode(QStringLiteral("Ёлкин ёж")).leftJustified(20, ' ') + "18991230"
                           + "    " + QByteArray(10, ' '))
            << i;
    }
    EXPECT_EQ(full.back(), '\x1A');

    auto table = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(table.ok());
    Table &t = *table.value();
    // No tag is selected, so first and last go by record order: the record with 1, then the one
    // without a value.
    ASSERT_TRUE(t.first());
    EXPECT_EQ(t.integer("IDX"), 1);
    EXPECT_EQ(t.text("FIO"), QStringLiteral("Ёлкин ёж"));
    EXPECT_EQ(t.date("BORN"), QDate(1899, 12, 30));
    EXPECT_TRUE(t.last());
    EXPECT_FALSE(t.integer("IDX").has_value());
    EXPECT_TRUE(t.isEmpty("IDX"));
}

TEST(TableFile, FoxProHeaderAndRecordsAreByteExactAndReadByDbfread)
{
    QTemporaryDir dir;
    {
        auto table = Table::open(dir.path(), measureLikeDef());
        ASSERT_TRUE(table.ok()) << table.message().toStdString();
    }
    EXPECT_EQ(readFile(dir.filePath("measure.dbf")), expectedFoxHeader(0) + "\x1A");
    // This definition has no memo field, so no memo file may appear.
    EXPECT_FALSE(QFile::exists(dir.filePath("measure.dbt")));
    {
        auto table = Table::open(dir.path(), measureLikeDef());
        ASSERT_TRUE(table.ok());
        Table &t = *table.value();
        ASSERT_TRUE(t.append().ok());
        ASSERT_TRUE(t.setInteger("IDX", 15).ok());
        ASSERT_TRUE(t.setDate("DATE", QDate(2024, 3, 5)).ok());
        ASSERT_TRUE(t.setInteger("FOLD", 12).ok());
        ASSERT_TRUE(t.setText("RES", QStringLiteral("Норма Ёё")).ok());
        ASSERT_TRUE(t.setBoolean("OK", true).ok());
        ASSERT_TRUE(t.setNumber("PROZ", 23).ok());
        ASSERT_TRUE(t.post().ok());
        ASSERT_TRUE(t.append().ok());
        // The other fields of this record stay blank, which the outside reader must report as null
        // and not as zero or false.
        ASSERT_TRUE(t.setInteger("IDX", 7).ok());
        ASSERT_TRUE(t.post().ok());
    }
    const QByteArray file = readFile(dir.filePath("measure.dbf"));
    const QByteArray header = expectedFoxHeader(2);
    EXPECT_EQ(file.left(header.size()), header);
    // The first ten characters are the deletion flag and the nine-wide IDX. Numbers are
    // right-aligned, text is left-aligned, and PROZ fills its 18 places with eight decimals.
    EXPECT_EQ(file.mid(header.size(), 53), QByteArray("        15") + "20240305" + "  12"
                                               + cp1251::encode(QStringLiteral("Норма Ёё")).leftJustified(12, ' ') + "T"
                                               + "       23.00000000");

    // Prints one JSON object per record. Values pass through str so that dates, booleans and
    // numbers can be compared as text, while None stays null and can be told from an empty string.
    const QString script = QStringLiteral(
        "import dbfread, json, sys\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
        "    print(json.dumps({k: (str(v) if v is not None else None) for k, v in r.items()}, ensure_ascii=False))\n");
    const QStringList lines =
        run("/usr/bin/python3", {"-c", script, dir.filePath("measure.dbf")}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(first["IDX"].toString(), "15");
    EXPECT_EQ(first["DATE"].toString(), "2024-03-05");
    EXPECT_EQ(first["FOLD"].toString(), "12");
    EXPECT_EQ(first["RES"].toString(), QStringLiteral("Норма Ёё"));
    EXPECT_EQ(first["OK"].toString(), "True");
    EXPECT_EQ(first["PROZ"].toString(), "23.0");
    const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(second["IDX"].toString(), "7");
    // A missing key would be undefined rather than null in Qt, so these checks also require the
    // field to be present.
    EXPECT_TRUE(second["DATE"].isNull());
    EXPECT_TRUE(second["OK"].isNull());

    // Perl XBase reads the same file.
    const QString perl =
        QStringLiteral("use XBase; my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;"
                       "for my $i (0 .. $t->last_record) { my @r = $t->get_record($i, 'IDX', 'RES', 'PROZ');"
                       " print join('|', map { defined $_ ? $_ : '' } @r), \"\\n\"; }");
    const QStringList perlLines =
        run("perl", {"-e", perl, dir.filePath("measure.dbf")}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(perlLines.size(), 2);
    // The Perl reader counts records from 0 and puts the deletion flag before the requested
    // fields, so a live record begins with 0 and IDX is the second part.
    EXPECT_TRUE(perlLines[0].startsWith("0|15|")) << perlLines[0].toStdString();
    EXPECT_EQ(perlLines[1].section('|', 1, 1), "7");
}

TEST(TableFile, MemosRoundTripAndPerlReadsTheBlocks)
{
    QTemporaryDir dir;
    const QString cyr = QStringLiteral("Примечание: ёлка, Ёж, «кавычки»\r\nвторая строка");
    // The sizes lie around the block limits. With the 8-byte block header, 511 and 512 characters
    // need 519 and 520 bytes, so two blocks each, and 5000 needs ten. Each character is one byte
    // in cp1251. The empty text must leave no reference at all.
    const QList<QString> memos = {QString(),          QString("x"),        QString(511, u'a'),
                                  QString(512, u'б'), QString(5000, u'в'), cyr};
    {
        auto table = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(table.ok());
        for (int i = 0; i < memos.size(); ++i)
            appendRecord(*table.value(), {{"INFO", memos[i]}}, i + 1);
    }
    auto table = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(table.ok());
    Table &t = *table.value();
    ASSERT_TRUE(t.setIndexTag("I").ok());
    ASSERT_TRUE(t.first());
    for (int i = 0; i < memos.size(); ++i, t.next()) {
        EXPECT_EQ(t.text("INFO"), memos[i]) << i;
    }

    // Lengthening a memo moves it; shortening keeps it in place.
    ASSERT_TRUE(t.locate("IDX", qint64(2)));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.setText("INFO", QString(2000, u'г')).ok());
    ASSERT_TRUE(t.post().ok());
    ASSERT_TRUE(t.locate("IDX", qint64(5)));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.setText("INFO", QStringLiteral("коротко")).ok());
    ASSERT_TRUE(t.post().ok());
    table.value().reset();

    auto again = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(again.ok());
    Table &a = *again.value();
    ASSERT_TRUE(a.locate("IDX", qint64(2)));
    EXPECT_EQ(a.text("INFO"), QString(2000, u'г'));
    ASSERT_TRUE(a.locate("IDX", qint64(5)));
    EXPECT_EQ(a.text("INFO"), QStringLiteral("коротко"));
    ASSERT_TRUE(a.locate("IDX", qint64(6)));
    EXPECT_EQ(a.text("INFO"), cyr);
    // Records 4 and 6 were not edited. Reading them again shows that changing the memos around
    // them did no damage.
    ASSERT_TRUE(a.locate("IDX", qint64(4)));
    EXPECT_EQ(a.text("INFO"), QString(512, u'б'));

    // Perl's memo reader follows the block numbers and lengths we wrote.
    const QString perl = QStringLiteral(
        "use XBase::Memo; my $m = XBase::Memo->new(name => $ARGV[0], memosep => '', dbf_version => 0x8C) or die;"
        "binmode STDOUT; for my $b (@ARGV[1..$#ARGV]) { my $t = $m->read_record($b); print length($t), \"\\n\"; }");
    QStringList blocks;
    for (quint32 r = 1; r <= a.physicalCount(); ++r) {
        // Takes the INFO reference straight from the file: record 2 has it at 309 + 47 + 37 = 393.
        // Going by record number fixes the order of the lengths expected below.
        const QByteArray raw =
            readFile(dir.filePath("people.dbf")).mid(68 + 48 * 5 + 1 + 47 * (r - 1) + 37, 10).trimmed();
        if (!raw.isEmpty())
            blocks << QString::number(raw.toInt() - 1); // the reader counts blocks after the header
    }
    // Six records, but the first has an empty memo and a blank reference.
    ASSERT_EQ(blocks.size(), 5);
    const QStringList lengths =
        run("perl", QStringList{"-e", perl, dir.filePath("people.dbt")} + blocks).split('\n', Qt::SkipEmptyParts);
    // The 2000 shows that record 2 refers to its new block, and the 7 that the length was
    // rewritten when the 5000-character memo was shortened.
    EXPECT_EQ(lengths, (QStringList{"2000", "511", "512", "7", QString::number(cp1251::encode(cyr).size())}));
}

// A record with two memo fields: its memos go to the memo file in the order
// of the fields, whatever order they were set in, and a memo set twice
// before the post is written once, with its last text.
TEST(TableFile, MemosOfOneRecordGoInFieldOrderAndTheLastTextWins)
{
    QTemporaryDir dir;
    TableDef def = peopleLikeDef();
    // NOTE becomes the sixth field, directly after INFO, so the header grows by one descriptor.
    def.fields.append({"NOTE", FieldType::Memo, 10, 0});
    const QString path = dir.filePath("people.dbf");
    {
        auto table = Table::open(dir.path(), def);
        ASSERT_TRUE(table.ok());
        Table &t = *table.value();
        ASSERT_TRUE(t.append().ok());
        // NOTE is set before INFO and then again, so writing memos as they are set would give
        // different block numbers and a larger file.
        ASSERT_TRUE(t.setText("NOTE", QStringLiteral("первая")).ok());
        ASSERT_TRUE(t.setText("INFO", QStringLiteral("сведения")).ok());
        ASSERT_TRUE(t.setText("NOTE", QStringLiteral("вторая")).ok());
        EXPECT_EQ(t.text("NOTE"), QStringLiteral("вторая")) << "the buffer reads as last set";
        EXPECT_EQ(t.text("INFO"), QStringLiteral("сведения"));
        ASSERT_TRUE(t.post().ok());
    }
    const QByteArray dbf = readFile(path);
    // The length comes from the file itself, as the extra field makes the header 48 bytes longer
    // than in the other tests.
    const int headerLength = qFromLittleEndian<quint16>(dbf.constData() + 8);
    // Reads a memo reference by field position counted from 0, adding the widths of the earlier
    // fields to the flag byte: 37 for INFO and 47 for NOTE. A blank reference gives 0.
    auto blockOf = [&](int fieldNumber) {
        int offset = 1;
        for (int i = 0; i < fieldNumber; ++i)
            offset += def.fields[i].length;
        return dbf.mid(headerLength + offset, def.fields[fieldNumber].length).trimmed().toInt();
    };
    EXPECT_EQ(blockOf(4), 1) << "INFO, the earlier field, takes the first block";
    EXPECT_EQ(blockOf(5), 2) << "NOTE the next one";
    // The header and two blocks make 1536 bytes; a third text on disk would have added another
    // 512.
    EXPECT_EQ(readFile(dir.filePath("people.dbt")).size(), 3 * 512) << "the replaced text was never written";

    auto again = Table::open(dir.path(), def);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again.value()->first());
    EXPECT_EQ(again.value()->text("INFO"), QStringLiteral("сведения"));
    EXPECT_EQ(again.value()->text("NOTE"), QStringLiteral("вторая"));
}
