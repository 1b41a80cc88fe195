// The flat form a filter runs as (Expression::passes) against the parsed
// tree evaluated node by node (Expression::passesByTree), which is the
// meaning of every filter: the same answer for every filter the language
// accepts, every record and every comparison option.
#include "platform/Cp1251.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/FieldCodec.h"

#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace talvis;
using namespace talvis::dbf;

namespace {

RecordLayout testLayout()
{
    return RecordLayout::fromFields(TableLevel::DBase7, {
                                                            {"IDX", FieldType::Integer, 4, 0},
                                                            {"FIO", FieldType::Character, 20, 0},
                                                            {"SEX", FieldType::Character, 1, 0},
                                                            {"BIRTHDAY", FieldType::Date, 8, 0},
                                                            {"ISSUED", FieldType::Date, 8, 0},
                                                            {"SCHOOL", FieldType::Numeric, 6, 0},
                                                            {"PROZ", FieldType::Numeric, 12, 4},
                                                            {"CHK", FieldType::Logical, 1, 0},
                                                            {"NOTE", FieldType::Character, 4, 0},
                                                        });
}

// A record's fields as text; '~' stands for a zero byte.
struct Values {
    char flag;
    std::optional<qint64> idx;
    const char *fio, *sex, *birthday, *issued, *school, *proz;
    char chk;
    const char *note;
};

QByteArray rawRecord(const RecordLayout &layout, const Values &v)
{
    QByteArray rec = codec::blankRecord(layout);
    rec[0] = v.flag;
    const auto put = [&](int index, const char *text) {
        QByteArray bytes = cp1251::encode(QString::fromUtf8(text));
        bytes.replace('~', '\0');
        const FieldLayout &f = layout.fields[index];
        std::memcpy(rec.data() + f.offset, bytes.constData(), std::min<qsizetype>(bytes.size(), f.length));
    };
    if (v.idx) {
        EXPECT_TRUE(codec::writeInteger(rec.data(), layout.fields[0], layout.level, *v.idx));
    }
    put(1, v.fio);
    put(2, v.sex);
    put(3, v.birthday);
    put(4, v.issued);
    put(5, v.school);
    put(6, v.proz);
    rec[layout.fields[7].offset] = v.chk;
    put(8, v.note);
    return rec;
}

const std::vector<Values> &handMadeRecords()
{
    static const std::vector<Values> records = {
        {' ', 15, "Иванова Анна", "ж", "20100307", "20150901", "    12", "      2.5000", 'T', "ab"},
        {'*', 16, "ИВАНОВА", "Ж", "20101231", "        ", "12", "2.5", 't', "AB"},
        {' ', 17, "петров", "м", "        ", "20100101", "", "", 'F', ""},
        // dates that are no real day read as blanks
        {' ', std::nullopt, "Петров~~", "ж", "20101399", "20100229", "x", "1e3", '?', "~~~~"},
        {' ', 0, "~", "Ж", "2010    ", "20120229", "  -0", "     -0.0000", ' ', "  a "},
        {' ', -5, "Ёлкина Ёлка", "ж", "20100000", "00000101", "999999", "12345678.123", 'Y', "ёЁ"},
        {' ', 2147483647, "ёлкина ёлка", "Ж", "2010013a", "99991231", "+7", "7", 'n', "AB~ "},
        {'*', std::nullopt, "Ив", " ", "19991231", "20100307", "  15  ", " 15", 'y', "a  b"},
        {' ', 12, "Ива   ", "ж", "20080229", "20090229", "12", "12.0000", 'f', "ab  "},
        {' ', 2010, "2010", "Ж", "20100101", "20100101", "2010", "2010", 'T', "2010"},
    };
    return records;
}

// Records of bytes picked from those the filters care about: blanks, zero
// bytes, digits of dates and numbers, both cases of the same letters.
std::vector<QByteArray> randomRecords(const RecordLayout &layout, int count)
{
    const QByteArray alphabet =
        cp1251::encode(QStringLiteral(" 0123ИиВвАаЖжМмЁёЕеabAB-+.*TtFf?")) + QByteArray(1, '\0') + QByteArray("2010");
    QRandomGenerator random(20101231);
    std::vector<QByteArray> records;
    for (int i = 0; i < count; ++i) {
        QByteArray rec(layout.recordLength, ' ');
        for (char &c : rec)
            c = alphabet[random.bounded(int(alphabet.size()))];
        // Dates of real days half of the time, so the year tests meet both.
        if (random.bounded(2)) {
            const QByteArray day = QByteArray::number(1990 + random.bounded(30)) + "0"
                                   + QByteArray::number(1 + random.bounded(9))
                                   + QByteArray::number(10 + random.bounded(19));
            std::memcpy(rec.data() + layout.fields[3].offset, day.constData(), 8);
        }
        records.push_back(rec);
    }
    return records;
}

// Every form of comparison, function and chain the language has, with the
// bounds, blanks and types at their edges.
const char *const kFilters[] = {
    // the register's own filters
    "(SUBSTR(DTOS(BIRTHDAY),1,4)='2010') and ((SEX='ж') or (SEX='Ж'))",
    "(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2010') and ((SEX='ж') or (SEX='Ж'))",
    "(IDX=15)",
    "(IDX=0)",
    "((SEX='м') or (SEX='М'))",
    // text fields against constants: blanks, zero bytes, case, lengths
    "FIO='Иванова Анна'",
    "FIO='иванова анна   '",
    "FIO='Петров'",
    "FIO=''",
    "FIO='   '",
    "FIO=' Ив'",
    "FIO='Иванова Анна Петровна Сидорова'",
    "NOTE='ab'",
    "NOTE='a'",
    "NOTE='ёё'",
    "SEX='ж'",
    "SEX=''",
    "SEX='жж'",
    // SUBSTR with every kind of constant bound, and with bounds from fields
    "SUBSTR(FIO,1,3)='Ива'",
    "SUBSTR(FIO,0,3)='Ива'",
    "SUBSTR(FIO,3)='анова Анна'",
    "SUBSTR(FIO,20,5)='а'",
    "SUBSTR(FIO,21)=''",
    "SUBSTR(FIO,2,0)=''",
    "SUBSTR(FIO,2,0)='x'",
    "SUBSTR(FIO,2,1000)='ванова Анна'",
    "SUBSTR(SUBSTR(FIO,2,6),2,2)='ан'",
    "SUBSTR(FIO,SCHOOL,2)='ан'",
    "SUBSTR(FIO,1,SCHOOL)='Ив'",
    // dates: their digits, parts of them, dates that are no real day
    "DTOS(BIRTHDAY)='20100307'",
    "DTOS(BIRTHDAY)=''",
    "DTOS(BIRTHDAY)='        '",
    "DTOS(ISSUED)='20120229'",
    "SUBSTR(DTOS(BIRTHDAY),1,4)='2010'",
    "SUBSTR(DTOS(BIRTHDAY),5,2)='01'",
    "SUBSTR(DTOS(BIRTHDAY),1,4)=''",
    "SUBSTR(DTOS(BIRTHDAY),1,4)='201'",
    "SUBSTR(DTOS(BIRTHDAY),1,4)='2010 '",
    "SUBSTR(DTOS(BIRTHDAY),9)=''",
    "SUBSTR(DTOS(ISSUED),7,2)='29'",
    "BIRTHDAY=ISSUED",
    "DTOS(BIRTHDAY)=DTOS(ISSUED)",
    // numbers
    "SCHOOL=12",
    "12=SCHOOL",
    "SCHOOL=0",
    "PROZ=2.5",
    "PROZ=0",
    "PROZ=1000",
    "IDX=2147483647",
    "IDX+SCHOOL=27",
    "SCHOOL=PROZ",
    "1=1",
    "STR(SCHOOL,3)=' 12'",
    "STR(PROZ,8,2)='    2.50'",
    // logical fields, alone and compared
    "CHK",
    "CHK=CHK",
    "(CHK) and (SEX='ж')",
    "(CHK) or (SCHOOL=12)",
    // constants and fields on the other side, joined texts
    "'ж'=SEX",
    "'Ива'=SUBSTR(FIO,1,3)",
    "''=''",
    "'a'='a '",
    "SEX+NOTE='жab'",
    "FIO=FIO",
    "SUBSTR(FIO,1,1)=SEX",
    // chains nested every way
    "((SEX='ж') or (SEX='Ж')) and ((SUBSTR(DTOS(BIRTHDAY),1,4)='2010') or (SCHOOL=12))",
    "(SEX='ж') or (SEX='Ж') or (CHK) or (IDX=17)",
    "(SEX='ж') and (SEX='Ж')",
    "(((SEX='ж')))",
    "((SEX='ж') and ((NOTE='ab') or ((IDX=15) and (CHK)))) or (FIO='')",
    // whole filters that are no condition
    "0",
    "1",
    "IDX",
    "SCHOOL+PROZ",
    "FIO",
};

const CompareOptions kOptions[] = {{false, false}, {true, false}, {false, true}, {true, true}};

void expectSameAnswers(const RecordLayout &layout, const std::vector<QByteArray> &records)
{
    for (const char *text : kFilters) {
        const Result<Expression> e = Expression::parse(QString::fromUtf8(text), layout);
        ASSERT_TRUE(e.ok()) << text << ": " << e.message().toStdString();
        for (const CompareOptions &options : kOptions)
            for (size_t r = 0; r < records.size(); ++r)
                EXPECT_EQ(e->passes(records[r].constData(), options), e->passesByTree(records[r].constData(), options))
                    << text << ", record " << r << ", ignoreCase " << options.ignoreCase << ", partial "
                    << options.partialCompare;
    }
}

} // namespace

TEST(FilterProgram, AnswersAsTheTreeOnHandMadeRecords)
{
    const RecordLayout layout = testLayout();
    std::vector<QByteArray> records;
    for (const Values &v : handMadeRecords())
        records.push_back(rawRecord(layout, v));
    expectSameAnswers(layout, records);
}

TEST(FilterProgram, AnswersAsTheTreeOnRandomRecords)
{
    const RecordLayout layout = testLayout();
    expectSameAnswers(layout, randomRecords(layout, 3000));
}

// The register's filters select what they say on the hand-made records
// (the tree and the flat form could agree on a wrong answer).
TEST(FilterProgram, YearAndSexFilterSelectsTheGirlsOfTheYear)
{
    const RecordLayout layout = testLayout();
    const Result<Expression> e =
        Expression::parse(QStringLiteral("(SUBSTR(DTOS(BIRTHDAY),1,4)='2010') and ((SEX='ж') or (SEX='Ж'))"), layout);
    ASSERT_TRUE(e.ok());
    std::vector<int> passed;
    for (size_t r = 0; r < handMadeRecords().size(); ++r)
        if (e->passes(rawRecord(layout, handMadeRecords()[r]).constData(), {}))
            passed.push_back(int(r));
    // Not 3 (13th month), 4 (no day), 5 (day 0), 6 (a letter in the date).
    EXPECT_EQ(passed, (std::vector<int>{0, 1, 9}));
}

// The exact text "=" tells a value's own bytes from its padding by the
// blank and the zero byte; lower case must keep them apart from the rest.
TEST(FilterProgram, LowerCaseKeepsBlanksApart)
{
    for (int b = 0; b < 256; ++b) {
        const unsigned char lower = cp1251::lowerByte(static_cast<unsigned char>(b));
        const bool blank = b == ' ' || b == 0;
        EXPECT_EQ(blank, lower == ' ' || lower == 0) << b;
    }
}
