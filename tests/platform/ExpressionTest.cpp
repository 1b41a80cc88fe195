/*
 * Checks the expression language that filters records and builds index keys, from parsing down to
 * the bytes it yields. Most tests build a record layout, fill a blank record through the field
 * codec, parse a source text against that layout, then evaluate the result on the raw record
 * bytes. Parsing binds field names to offsets, so a record must be built with the same layout its
 * expression was parsed with. Filters go through parseFilter, which demands a condition; keys go
 * through parse, which accepts a value of another type too. Failures are checked by message and
 * position, and long or deeply nested sources probe the limits.
 */
#include "platform/dbf/Expression.h"
#include "platform/Cp1251.h"
#include "platform/dbf/FieldCodec.h"

#include <QDate>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

using namespace talvis;
using namespace talvis::dbf;

namespace {

// The register's fields, as the filters see them.
RecordLayout registerLayout()
{
    // The list order fixes the byte offsets. The test of the bytes an expression reads relies on
    // it: IDX comes first, SEX directly before BIRTHDAY, and LASTLOG last, so moving a field
    // changes the spans expected there.
    return RecordLayout::fromFields(TableLevel::DBase7, {
                                                            {"IDX", FieldType::Integer, 4, 0},
                                                            {"FIO", FieldType::Character, 60, 0},
                                                            {"SEX", FieldType::Character, 1, 0},
                                                            {"BIRTHDAY", FieldType::Date, 8, 0},
                                                            {"ADDRESS", FieldType::Character, 80, 0},
                                                            {"LASTLOG", FieldType::Integer, 4, 0},
                                                        });
}

// The working list's fields, with the columns of the ALL key.
RecordLayout listLayout()
{
    // Widths here feed the expected key widths: LETTER's 20 and FIO's 60 are counted in the cases
    // below, and SCHOOL's 6 is the length of the malformed number copied in by hand. IDX must stay
    // first, since one test writes it through fields[0].
    return RecordLayout::fromFields(TableLevel::FoxPro, {
                                                            {"IDX", FieldType::Integer, 4, 0},
                                                            {"CHK", FieldType::Logical, 1, 0},
                                                            {"FIO", FieldType::Character, 60, 0},
                                                            {"BIRTHDAY", FieldType::Date, 8, 0},
                                                            {"SCHOOL", FieldType::Numeric, 6, 0},
                                                            {"CLASS", FieldType::Numeric, 6, 0},
                                                            {"LETTER", FieldType::Character, 20, 0},
                                                            {"PROZ", FieldType::Numeric, 18, 8},
                                                        });
}

// The values one register record is filled from. LASTLOG has no member here, so it stays as the
// blank record leaves it.
struct Patient {
    // Without a value the field is left unwritten, which differs from writing 0 even though both
    // compare equal to 0 in a filter.
    std::optional<qint64> idx;
    QString fio;
    QString sex;
    QDate birthday;
    QString address;
};

// Starts from a blank record and overwrites the known fields, so what is not written keeps its
// blank form. It needs a layout that has IDX, FIO, SEX, BIRTHDAY and ADDRESS, which the register's
// layout does and the working list's does not.
QByteArray patientRecord(const RecordLayout &layout, const Patient &p)
{
    QByteArray rec = codec::blankRecord(layout);
    // Looks a field up by name and hands out a reference into the layout. The found index is used
    // unchecked, so a name must exist in the layout passed in.
    auto field = [&](const char *name) -> const FieldLayout & {
        return layout.fields[layout.indexOf(QString::fromLatin1(name))];
    };
    if (p.idx) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the record.
        EXPECT_TRUE(codec::writeInteger(rec.data(), field("IDX"), layout.level, *p.idx));
    }
    codec::writeText(rec.data(), field("FIO"), p.fio);
    codec::writeText(rec.data(), field("SEX"), p.sex);
    codec::writeDate(rec.data(), field("BIRTHDAY"), p.birthday);
    codec::writeText(rec.data(), field("ADDRESS"), p.address);
    return rec;
}

// For tests whose source must parse. A refusal is recorded as a test failure together with the
// source and the message, and the caller still gets an expression to go on with.
Expression parsed(const QString &text, const RecordLayout &layout)
{
    Result<Expression> e = Expression::parse(text, layout);
    EXPECT_TRUE(e.ok()) << text.toStdString() << ": " << e.message().toStdString();
    // The stand-by expression is the constant 0, which names no field and so parses against either
    // layout. Later checks in the same test may then fail as well; the first failure is the one to
    // read.
    return e.ok() ? e.value() : Expression::parse(QStringLiteral("0"), layout).value();
}

// The four patients differ in what the filters look at: small and capital ж, an apostrophe and Ё
// in a name, a surname in capitals, a missing birthday, a missing address and a missing number.
// Changing one of them shifts the expected columns of the filter table.
const Patient kIvanova{15, QStringLiteral("Иванова Анна Петровна"), QStringLiteral("ж"), QDate(2005, 3, 7),
                       QStringLiteral("ул. Школьная, 5")};
const Patient kOreilly{16, QStringLiteral("О'Рейли Ёлка"), QStringLiteral("Ж"), QDate(2006, 12, 31), QString()};
const Patient kPetrov{17, QStringLiteral("ПЕТРОВ Пётр"), QStringLiteral("м"), QDate(), QString()};
const Patient kNoIdx{std::nullopt, QStringLiteral("Без номера"), QStringLiteral("м"), QDate(2005, 1, 1), QString()};

} // namespace

// One filter with its two comparison options and, for each of the four patients, whether the
// record should pass.
struct FilterCase {
    const char *filter;
    bool ignoreCase;
    bool partial;
    // These follow the order of the record array in the test, which pairs them by index.
    bool ivanova, oreilly, petrov, noIdx;
};

// Every form of the register's filters, and the language around them.
TEST(Expression, FiltersSelectTheRightRecords)
{
    const RecordLayout layout = registerLayout();
    // Index i here and in the expected array below must mean the same patient.
    const QByteArray recs[4] = {patientRecord(layout, kIvanova), patientRecord(layout, kOreilly),
                                patientRecord(layout, kPetrov), patientRecord(layout, kNoIdx)};
    // The columns are the filter, ignoreCase, partial, then the four expected results. To trace
    // one: IDX=15 OR IDX=16 AnD SEX='м' passes Иванова alone, because AND binds first and О'Рейли
    // is Ж. Were OR taken first, nobody would pass, as neither 15 nor 16 has SEX 'м'. With partial
    // set, the left text must begin with the right one: FIO='Иванова' passes, while
    // SUBSTR(FIO,1,3)='Ива ' fails, since three characters cannot begin with four.
    const FilterCase cases[] = {
        // patient filter
        {"(IDX=15)", true, false, true, false, false, false},
        {"(IDX=0)", true, false, false, false, false, true},
        {"(idx=17)", false, false, false, false, true, false},
        // birth year, sex and quick search as the register builds them
        {"(SUBSTR(DTOS(BIRTHDAY),1,4)='2005')", true, false, true, false, false, true},
        {"((SEX='ж') or (SEX='Ж'))", false, false, true, true, false, false},
        {"((SEX='м') or (SEX='М'))", false, false, false, false, true, true},
        {"(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))", true, false, true, false, false, false},
        {"(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))", true, false,
         true, false, false, false},
        {"(SUBSTR(FIO,1,3)='ива')", true, false, true, false, false, false},
        {"(SUBSTR(FIO,1,3)='ива')", false, false, false, false, false, false},
        {"(SUBSTR(FIO,1,3)='ИВА')", true, false, true, false, false, false},
        {"(SUBSTR(FIO,1,6)='петров')", true, false, false, false, true, false},
        // ё and Ё fold to each other, and are not е
        {"(SUBSTR(FIO,1,6)='о''рейл')", true, false, false, true, false, false},
        {"(SUBSTR(FIO,1,12)='О''Рейли ЁЛКА')", true, false, false, true, false, false},
        {"(SUBSTR(FIO,1,12)='О''Рейли ёлка')", true, false, false, true, false, false},
        {"(SUBSTR(FIO,1,12)='О''Рейли елка')", true, false, false, false, false, false},
        {"(SUBSTR(FIO,1,12)='О''Рейли ёлка')", false, false, false, false, false, false},
        // a name shorter than the search text does not match
        {"(SUBSTR(FIO,1,11)='ПЕТРОВ Пётр')", false, false, false, false, true, false},
        {"(SUBSTR(FIO,1,12)='ПЕТРОВ Пётрх')", false, false, false, false, false, false},
        // the field's trailing blanks do not count; the constant's neither
        {"FIO='Иванова Анна Петровна'", false, false, true, false, false, false},
        {"FIO='Иванова Анна Петровна   '", false, false, true, false, false, false},
        {"FIO='Иванова'", false, false, false, false, false, false},
        {"FIO='Иванова'", false, true, true, false, false, false},
        {"FIO=''", false, true, true, true, true, true},
        // a partial comparison keeps the blanks of the right text
        {"FIO='Ива '", false, true, false, false, false, false},
        {"FIO='иванова анна '", true, true, true, false, false, false},
        {"SUBSTR(FIO,1,3)='Ива '", false, true, false, false, false, false},
        {"SUBSTR(FIO,1,7)='Иванова'", false, true, true, false, false, false},
        {"FIO=SUBSTR(FIO,1,3)", false, true, true, true, true, true},
        {"SUBSTR(FIO,1,3)=FIO", false, true, false, false, false, false},
        {"SUBSTR(FIO,1,3)=FIO", false, false, false, false, false, false},
        {"FIO=''", false, false, false, false, false, false},
        {"ADDRESS=''", false, false, false, true, true, true},
        // DTOS of no date is blanks
        {"DTOS(BIRTHDAY)='        '", false, false, false, false, true, false},
        {"DTOS(BIRTHDAY)=''", false, false, false, false, true, false},
        {"DTOS(BIRTHDAY)='20061231'", false, false, false, true, false, false},
        {"BIRTHDAY=BIRTHDAY", false, false, true, true, true, true},
        // operators, keywords in any case, precedence: and before or
        {"IDX=15 OR IDX=16 AnD SEX='м'", false, false, true, false, false, false},
        {"(IDX=15 or IDX=16) and SEX='Ж'", false, false, false, true, false, false},
        {"IDX=15 or IDX=16 or IDX=17", false, false, true, true, true, false},
        {"IDX=7+8", false, false, true, false, false, false},
        {"SEX+'x'='жx'", false, false, true, false, false, false},
        {"'ж'=SEX", true, false, true, true, false, false},
        {"  ( ( IDX = 15 ) )  ", false, false, true, false, false, false},
        // whole numbers as filters: "0" lets nothing pass
        {"0", false, false, false, false, false, false},
        {"1", false, false, true, true, true, true},
        {"IDX", false, false, true, true, true, false},
    };
    for (const FilterCase &c : cases) {
        // Parsed once and run on the four records, as evaluation takes the record and the options
        // as arguments and the expression itself holds neither.
        const Result<Expression> e = Expression::parseFilter(QString::fromUtf8(c.filter), layout);
        // Must be fatal: the result is dereferenced below and holds an expression only when
        // parsing succeeded.
        ASSERT_TRUE(e.ok()) << c.filter << ": " << e.message().toStdString();
        const CompareOptions options{c.ignoreCase, c.partial};
        const bool expected[4] = {c.ivanova, c.oreilly, c.petrov, c.noIdx};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(e->passes(recs[i].constData(), options), expected[i])
                << c.filter << " record " << i << " ignoreCase=" << c.ignoreCase << " partial=" << c.partial;
    }
}

// A search text is one constant whatever it holds: quotes, keywords,
// parentheses cannot change the structure of the filter.
TEST(Expression, QuotedTextStaysOneConstant)
{
    const RecordLayout layout = registerLayout();
    // Search texts that would close the constant early, add a condition that is true for
    // everybody, or unbalance the parentheses if they were pasted in without doubling their
    // quotes.
    const QString hostile[] = {QStringLiteral("') or (1=1) or ('"),
                               QStringLiteral("'"),
                               QStringLiteral("''"),
                               QStringLiteral("a'b"),
                               QStringLiteral(" and "),
                               QStringLiteral("Иванова Анна Петровна') or ('x"),
                               QStringLiteral("(((")};
    // This patient's name is itself the first search text, so a correctly quoted filter has a
    // record it should find.
    const QByteArray rec = patientRecord(layout, {1, QStringLiteral("') or (1=1) or ('"), "м", QDate(), {}});
    const QByteArray other = patientRecord(layout, kIvanova);
    for (const QString &text : hostile) {
        QString inner = text;
        // Inside a constant a doubled quote stands for one quote. So a'b is written as 'a''b' and
        // still compares as three characters.
        inner.replace(u'\'', QStringLiteral("''"));
        // The length comes from the text before doubling, since that is what the field holds: a'b
        // gives SUBSTR(FIO,1,3)='a''b'. The search text is filled in by the last arg call, so a
        // percent sign and digit inside it would not be taken for a place marker.
        const QString filter = QStringLiteral("(SUBSTR(FIO,1,%1)='%2')").arg(text.size()).arg(inner);
        const Result<Expression> e = Expression::parseFilter(filter, layout);
        ASSERT_TRUE(e.ok()) << filter.toStdString() << ": " << e.message().toStdString();
        // None of the texts begins this patient's name, so a pass would mean that part of the text
        // was read as a condition such as 1=1.
        EXPECT_FALSE(e->passes(other.constData(), {true, false})) << filter.toStdString();
        // The filter compares the beginning of the name, so the expected result is the same
        // question asked of QString. It holds for the whole name and for the single quote; two
        // quotes fail, because the name's second character is a parenthesis.
        EXPECT_EQ(e->passes(rec.constData(), {true, false}), QStringLiteral("') or (1=1) or ('").startsWith(text))
            << filter.toStdString();
    }
}

// A source that must be refused, the place the message names, and a piece of the reason.
struct ErrorCase {
    const char *source;
    // Counted in characters from 1. A source that stops too early is faulted one past its end:
    // (IDX=15 has 7 characters and reports 8.
    int position;
    // Only part of the reason is compared, so the rest of its wording may change without touching
    // the table.
    const char *fragment;
};

TEST(Expression, MalformedExpressionsNameThePlaceOfTheFault)
{
    const RecordLayout layout = registerLayout();
    // Which position is named depends on the kind of fault. An unclosed constant is reported at
    // its opening quote, so (SEX='ж) gives 6; a comparison of unlike types at the operator, so
    // IDX='15' gives 4; a wrong argument at that argument; and a wrong argument count at the
    // function name, so the second SUBSTR in its case gives 23. In SEX='ж'' the last two quotes
    // are one doubled quote, which leaves the constant open.
    const ErrorCase cases[] = {
        {"", 1, "пустое выражение"},
        {"   ", 1, "пустое выражение"},
        {"(IDX=15", 8, "ожидается «)»"},
        {"IDX=15)", 7, "лишняя закрывающая скобка"},
        {"(SEX='ж)", 6, "не закрыта текстовая константа"},
        {"SEX='ж''", 5, "не закрыта текстовая константа"},
        {"NAME='x'", 1, "нет поля «NAME»"},
        {"ФИО='x'", 1, "нет поля «ФИО»"},
        {"IDX=", 5, "выражение оборвано"},
        {"IDX=15 and", 11, "выражение оборвано"},
        {"IDX==15", 5, "ожидается поле"},
        {"IDX=15 SEX='м'", 8, "лишний текст"},
        {"IDX='15'", 4, "нельзя сравнивать число и текст"},
        {"BIRTHDAY='20050307'", 9, "нельзя сравнивать дата и текст"},
        {"FIO+1", 4, "«+» соединяет"},
        {"IDX=15 and FIO", 12, "должен быть условием"},
        {"FIO or IDX=1", 1, "должен быть условием"},
        {"SUBSTR(FIO,1)='И' and SUBSTR(FIO)='И'", 23, "функции SUBSTR нужно аргументов: 2 или 3, а дано 1"},
        {"SUBSTR(IDX,1,2)='1'", 8, "аргумент 1 функции SUBSTR должен быть типа «текст»"},
        {"SUBSTR(FIO,'1',2)='1'", 12, "аргумент 2 функции SUBSTR"},
        {"DTOS(FIO)='x'", 6, "аргумент 1 функции DTOS должен быть типа «дата»"},
        {"DTOS()='x'", 1, "функции DTOS нужно аргументов: 1, а дано 0"},
        {"STR(IDX,0)='x'", 9, "аргумент 2 функции STR должен быть целым числом от 1 до 255"},
        {"STR(IDX,LASTLOG)='x'", 9, "аргумент 2 функции STR"},
        {"STR(IDX,5,-1)='x'", 11, "недопустимый знак «-»"},
        {"UPPER(FIO)='X'", 1, "неизвестная функция «UPPER»"},
        {"IDX=15 & SEX='м'", 8, "недопустимый знак «&»"},
        {"IDX=15x", 7, "недопустимый знак «x» в числе"},
        {"SUBSTR(FIO,1,2;", 15, "недопустимый знак «;»"},
        {"SUBSTR(FIO,1,2 3)='x'", 16, "ожидается «,» или «)»"},
        {"FIO", 1, "фильтр должен быть условием"},
        {"DTOS(BIRTHDAY)", 1, "фильтр должен быть условием"},
    };
    for (const ErrorCase &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        // parseFilter rather than parse, because the last two cases are well-formed expressions
        // that are refused just for not being conditions.
        const Result<Expression> e = Expression::parseFilter(source, layout);
        ASSERT_FALSE(e.ok()) << c.source;
        // The message repeats the source exactly as given, blanks included. The source is filled
        // in before the position, so a source added to the table must not contain a percent sign
        // followed by a digit, which the second arg call would replace.
        const QString expectedStart =
            QStringLiteral("Ошибка в выражении «%1», позиция %2: ").arg(source).arg(c.position);
        EXPECT_TRUE(e.message().startsWith(expectedStart)) << c.source << " -> " << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment)))
            << c.source << " -> " << e.message().toStdString();
    }
}

// Type and width are known from the expression and its layout alone, with no record at hand, so an
// index can fix its key length before any key is built.
TEST(Expression, KeyExpressionsGiveTypesAndWidths)
{
    const RecordLayout layout = listLayout();
    struct Case {
        const char *source;
        Expression::Type type;
        // Bytes of the text value; 0 for numbers and logicals, which have no text form, and also
        // for a SUBSTR that can select nothing.
        int width;
    } cases[] = {
        {"IDX", Expression::Type::Number, 0},
        {"FIO", Expression::Type::Text, 60},
        {"BIRTHDAY", Expression::Type::Date, 8},
        {"DTOS(BIRTHDAY)", Expression::Type::Text, 8},
        {"CHK", Expression::Type::Logical, 0},
        {"STR(SCHOOL,5)+STR(CLASS,2)+LETTER+SUBSTR(FIO,1,40)", Expression::Type::Text, 67},
        {"STR(SCHOOL)", Expression::Type::Text, 10},
        {"SUBSTR(FIO,55,10)", Expression::Type::Text, 6},
        {"SUBSTR(FIO,61,1)", Expression::Type::Text, 0},
        {"SUBSTR(FIO,0,3)", Expression::Type::Text, 3},
        {"SUBSTR(FIO,5)", Expression::Type::Text, 56},
        {"SUBSTR(FIO,1,0)", Expression::Type::Text, 0},
        {"SUBSTR(FIO,1,IDX)", Expression::Type::Text, 60},
        {"'abc'+'de'", Expression::Type::Text, 5},
        {"IDX+SCHOOL", Expression::Type::Number, 0},
    };
    // Some widths traced: the long key is 5+2+20+40 = 67. SUBSTR(FIO,55,10) is cut at the field's
    // end, 60-55+1 = 6. A start of 0 counts as 1, so SUBSTR(FIO,0,3) still has 3. When the count
    // comes from a field, as in SUBSTR(FIO,1,IDX), it is unknown until a record is read, so the
    // full 60 is reserved.
    for (const Case &c : cases) {
        const Expression e = parsed(QString::fromUtf8(c.source), layout);
        EXPECT_EQ(e.type(), c.type) << c.source;
        EXPECT_EQ(e.width(), c.width) << c.source;
        EXPECT_EQ(e.source(), QString::fromUtf8(c.source));
    }
}

// An expression reports one span from the first byte it may read up to the end of the last. A
// caller that loads just this span must still have everything the evaluation touches.
TEST(Expression, NamesTheRecordBytesItReads)
{
    const RecordLayout layout = registerLayout();
    const auto start = [&](const char *name) {
        return layout.fields[layout.indexOf(QString::fromLatin1(name))].offset;
    };
    // One past the field's last byte, so the spans are half-open.
    const auto end = [&](const char *name) {
        const FieldLayout &f = layout.fields[layout.indexOf(QString::fromLatin1(name))];
        return f.offset + f.length;
    };
    struct Case {
        const char *source;
        int first;
        int end;
    } cases[] = {
        {"SEX='ж'", start("SEX"), end("SEX")},
        {"(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))", start("SEX"), end("BIRTHDAY")},
        {"(SEX='ж') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005')", start("SEX"), end("BIRTHDAY")},
        {"LASTLOG=1 or IDX=2", start("IDX"), end("LASTLOG")},
        {"SUBSTR(ADDRESS,1,IDX)='ул'", start("IDX"), end("ADDRESS")},
        {"FIO", start("FIO"), end("FIO")},
        {"'а'='а'", 0, 0},
        {"0", 0, 0},
    };
    // The span covers the fields lying between those named: LASTLOG=1 or IDX=2 runs from IDX to
    // the end of LASTLOG, whatever order the source names them in. A field used as an argument
    // counts too, which is why SUBSTR(ADDRESS,1,IDX) starts at IDX. With no field at all, both
    // ends are 0.
    for (const Case &c : cases) {
        const Expression e = parsed(QString::fromUtf8(c.source), layout);
        EXPECT_EQ(e.firstByte(), c.first) << c.source;
        EXPECT_EQ(e.endByte(), c.end) << c.source;
    }
}

// Follows a whole composite key byte by byte: 5 for the school, 2 for the class, 20 for the letter
// and 40 for the name, so the name starts at byte 27.
TEST(Expression, AllTagKeyWithEmptySchoolClassAndLetter)
{
    const RecordLayout layout = listLayout();
    // SCHOOL, CLASS and LETTER stay blank for the first half of the test, and just the name is
    // written.
    QByteArray rec = codec::blankRecord(layout);
    codec::writeText(rec.data(), layout.fields[layout.indexOf(u"FIO")],
                     QStringLiteral("Ёжиков Пётр Семёнович, очень длинное имя для сорока знаков"));
    const Expression all = parsed(QStringLiteral("STR(SCHOOL,5)+STR(CLASS,2)+LETTER+SUBSTR(FIO,1,40)"), layout);
    const QByteArray key = all.textValue(rec.constData());
    ASSERT_EQ(key.size(), 67);
    // Empty numbers read as 0, the empty letter is 20 blanks.
    EXPECT_EQ(key.left(27), QByteArray("    0 0") + QByteArray(20, ' '));
    // The name is longer than 40 characters and is cut there. Windows-1251 uses one byte per
    // character, so cutting before encoding gives the same 40 bytes as cutting after.
    EXPECT_EQ(key.mid(27),
              cp1251::encode(QStringLiteral("Ёжиков Пётр Семёнович, очень длинное имя для сорока знаков").left(40)));

    // The same parsed expression is evaluated again after the record changes, so it must read the
    // bytes afresh. School 1234 fills five places as a blank and four digits, class 11 fills its
    // two exactly, and no separator stands between them.
    codec::writeInteger(rec.data(), layout.fields[layout.indexOf(u"SCHOOL")], layout.level, 1234);
    codec::writeInteger(rec.data(), layout.fields[layout.indexOf(u"CLASS")], layout.level, 11);
    codec::writeText(rec.data(), layout.fields[layout.indexOf(u"LETTER")], QStringLiteral("Б"));
    EXPECT_EQ(all.textValue(rec.constData()).left(27),
              QByteArray(" 123411") + cp1251::encode(QStringLiteral("Б")) + QByteArray(19, ' '));
}

// STR gives text of a fixed width, 10 places and no decimals unless told otherwise. Numbers are
// aligned right so that keys of equal width sort by value for non-negative numbers.
TEST(Expression, StrRightAlignsAndOverflowsToAsterisks)
{
    const RecordLayout layout = listLayout();
    // PROZ has 8 decimals, so the fractions in the cases reach STR as written and the rounding
    // seen is STR's own.
    const FieldLayout &proz = layout.fields[layout.indexOf(u"PROZ")];
    struct Case {
        // No value leaves the field blank, which STR prints as 0.
        std::optional<double> value;
        const char *expr;
        const char *text;
    } cases[] = {
        {std::nullopt, "STR(PROZ,5)", "    0"},
        {12.0, "STR(PROZ,5)", "   12"},
        {12.0, "STR(PROZ,2)", "12"},
        {123.0, "STR(PROZ,2)", "**"},
        {-5.0, "STR(PROZ,3)", " -5"},
        {-5.0, "STR(PROZ,1)", "*"},
        {12.346, "STR(PROZ,8,2)", "   12.35"},
        {-12.346, "STR(PROZ,8,1)", "   -12.3"},
        {12.345, "STR(PROZ,5)", "   12"},
        {-0.2, "STR(PROZ,3)", "  0"},
        {0.5, "STR(PROZ,4,1)", " 0.5"},
        {2.5, "STR(PROZ)", "         3"},
        {-2.5, "STR(PROZ,3)", " -3"},
        {99999.0, "STR(PROZ,5)", "99999"},
        {100000.0, "STR(PROZ,5)", "*****"},
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A value that rounds to zero
    // loses its minus, so -0.2 prints as 0. The sign takes a place, so -5 does not fit in one and
    // turns into an asterisk, just as 100000 does in five. Asterisks fill the whole width, which
    // keeps the key length unchanged.
    for (const Case &c : cases) {
        QByteArray rec = codec::blankRecord(layout);
        if (c.value) {
            ASSERT_TRUE(codec::writeNumber(rec.data(), proz, layout.level, *c.value));
        }
        const Expression e = parsed(QString::fromUtf8(c.expr), layout);
        // The -1 is only a label in the failure text for the case without a value.
        EXPECT_EQ(e.textValue(rec.constData()), QByteArray(c.text)) << c.expr << " of " << c.value.value_or(-1);
    }
}

TEST(Expression, SubstrEdgeValues)
{
    const RecordLayout layout = listLayout();
    QByteArray rec = codec::blankRecord(layout);
    codec::writeText(rec.data(), layout.fields[layout.indexOf(u"FIO")], QStringLiteral("Абвгд"));
    // 3 and -2 serve as start and count arguments taken from the record, which the parser cannot
    // know in advance.
    codec::writeInteger(rec.data(), layout.fields[layout.indexOf(u"SCHOOL")], layout.level, 3);
    codec::writeInteger(rec.data(), layout.fields[layout.indexOf(u"CLASS")], layout.level, -2);
    struct Case {
        const char *expr;
        const char *text;
    } cases[] = {
        {"SUBSTR(FIO,1,3)", "Абв"},
        {"SUBSTR(FIO,2,2)", "бв"},
        {"SUBSTR(FIO,0,2)", "Аб"},
        {"SUBSTR(FIO,5,1)", "д"},
        {"SUBSTR(FIO,6,3)", "   "},
        {"SUBSTR(FIO,60,1)", " "},
        {"SUBSTR(FIO,61,1)", ""},
        {"SUBSTR(FIO,100,5)", ""},
        {"SUBSTR(FIO,1,0)", ""},
        {"SUBSTR(FIO,58,10)", "   "},
        {"SUBSTR(FIO,4)", "гд"},
        {"SUBSTR('Абвгд',2,3)", "бвг"},
        {"SUBSTR(SUBSTR(FIO,2,3),2,1)", "в"},
        // start and count from fields: the key keeps the source's width
        {"SUBSTR(FIO,SCHOOL,2)", "вг"},
        {"SUBSTR(FIO,1,CLASS)", ""},
        {"SUBSTR(FIO,CLASS,SCHOOL)", "Абв"},
    };
    // A start below 1 counts as 1 and the count is not shortened for it: with CLASS = -2 and
    // SCHOOL = 3, SUBSTR(FIO,CLASS,SCHOOL) gives the first three letters. A negative count gives
    // nothing. A start past the five letters but within the 60 bytes of the field gives blanks,
    // and past the field gives empty text.
    for (const Case &c : cases) {
        const Expression e = parsed(QString::fromUtf8(c.expr), layout);
        QByteArray expected = cp1251::encode(QString::fromUtf8(c.text));
        // The value is always as wide as the expression declares, so the expected text is filled
        // up with blanks. SUBSTR(FIO,1,CLASS) selects nothing here but is declared 60 wide, so 60
        // blanks are expected.
        expected.append(e.width() - expected.size(), ' ');
        EXPECT_EQ(e.textValue(rec.constData()), expected) << c.expr;
    }
}

TEST(Expression, DateKeysAreDigitsOrBlanks)
{
    const RecordLayout layout = listLayout();
    const FieldLayout &birthday = layout.fields[layout.indexOf(u"BIRTHDAY")];
    // DTOS makes text of the date, while the bare field keeps the type Date; both give the same
    // eight bytes for a key.
    const Expression dtos = parsed(QStringLiteral("DTOS(BIRTHDAY)"), layout);
    const Expression date = parsed(QStringLiteral("BIRTHDAY"), layout);
    QByteArray rec = codec::blankRecord(layout);
    EXPECT_EQ(dtos.textValue(rec.constData()), QByteArray(8, ' '));
    EXPECT_EQ(date.textValue(rec.constData()), QByteArray(8, ' '));
    codec::writeDate(rec.data(), birthday, QDate(1899, 12, 30));
    EXPECT_EQ(dtos.textValue(rec.constData()), QByteArray("18991230"));
    // Every date a field holds as eight digits, small years zero-filled;
    // none outside years 1..9999, and no date, as eight blanks.
    const std::pair<QDate, QByteArray> written[] = {
        {QDate(1, 1, 1), "00010101"},
        {QDate(987, 6, 5), "09870605"},
        {QDate(2010, 10, 31), "20101031"},
        {QDate(9999, 12, 31), "99991231"},
        {QDate(10000, 1, 1), QByteArray(8, ' ')},
        {QDate(-5, 1, 1), QByteArray(8, ' ')},
        {QDate(), QByteArray(8, ' ')},
    };
    for (const auto &[value, bytes] : written) {
        codec::writeDate(rec.data(), birthday, value);
        // Looks at the stored bytes directly, so that a mistake shared by writing and reading
        // cannot hide itself.
        EXPECT_EQ(QByteArray(rec.constData() + birthday.offset, 8), bytes) << value.toString().toStdString();
        // An invalid QDate has year 0, so it falls in the second branch together with the years
        // that do not fit four digits.
        EXPECT_EQ(codec::readDate(rec.constData(), birthday),
                  value.year() >= 1 && value.year() <= 9999 ? value : QDate());
    }
    // Bytes that are no real date read as no date.
    std::memcpy(rec.data() + birthday.offset, "20051399", 8);
    EXPECT_EQ(dtos.textValue(rec.constData()), QByteArray(8, ' '));
    // Blanks in place of leading zeros are refused too, not read as 7 March 2005.
    std::memcpy(rec.data() + birthday.offset, "2005 3 7", 8);
    EXPECT_EQ(dtos.textValue(rec.constData()), QByteArray(8, ' '));
}

TEST(Expression, NumberKeysAndLogicalFields)
{
    const RecordLayout layout = listLayout();
    QByteArray rec = codec::blankRecord(layout);
    const Expression idx = parsed(QStringLiteral("IDX"), layout);
    const Expression sum = parsed(QStringLiteral("SCHOOL+CLASS+1"), layout);
    // An unwritten number counts as 0 in a value and in a sum, so SCHOOL+CLASS+1 gives 1 on the
    // blank record.
    EXPECT_EQ(idx.numberValue(rec.constData()), 0.0);
    EXPECT_EQ(sum.numberValue(rec.constData()), 1.0);
    codec::writeInteger(rec.data(), layout.fields[0], layout.level, -7);
    codec::writeInteger(rec.data(), layout.fields[layout.indexOf(u"SCHOOL")], layout.level, 12);
    EXPECT_EQ(idx.numberValue(rec.constData()), -7.0);
    EXPECT_EQ(sum.numberValue(rec.constData()), 13.0);
    // A number has no text form. Its text value is empty, which agrees with the width of 0 it
    // declares.
    EXPECT_EQ(idx.textValue(rec.constData()), QByteArray());

    const Expression chk = parsed(QStringLiteral("CHK"), layout);
    // IDX is -7 at this point, so the second half is false and the whole stays false even once CHK
    // is set.
    const Expression chkAnd = parsed(QStringLiteral("CHK and IDX=7"), layout);
    EXPECT_FALSE(Expression::parse(QStringLiteral("CHK and IDX=-7"), layout).ok()); // no unary minus
    // A logical field never written reads as false. Unlike a text field, it is a condition by
    // itself and needs no comparison.
    EXPECT_FALSE(chk.passes(rec.constData(), {}));
    codec::writeLogical(rec.data(), layout.fields[layout.indexOf(u"CHK")], true);
    EXPECT_TRUE(chk.passes(rec.constData(), {}));
    EXPECT_FALSE(chkAnd.passes(rec.constData(), {}));

    // A malformed number reads as 0.
    std::memcpy(rec.data() + layout.fields[layout.indexOf(u"SCHOOL")].offset, "1x2   ", 6);
    // One bad character spoils the whole number: 1x2 is taken neither as 1 nor as 12, so the sum
    // is 0+0+1.
    EXPECT_EQ(sum.numberValue(rec.constData()), 1.0);
}

// Eight fields of 254 bytes make a key of 2032, far longer than the other fixed layouts give. Each
// field holds its own letter, so parts joined in the wrong order or cut short would show.
TEST(Expression, LongKeysUseMoreThanTheStackBuffer)
{
    QList<FieldDef> fields;
    for (int i = 0; i < 8; ++i)
        fields.append({QStringLiteral("T%1").arg(i), FieldType::Character, 254, 0});
    const RecordLayout layout = RecordLayout::fromFields(TableLevel::FoxPro, fields);
    QByteArray rec = codec::blankRecord(layout);
    for (int i = 0; i < 8; ++i)
        codec::writeText(rec.data(), layout.fields[i], QString(254, QChar(u'a' + i)));
    const Expression e = parsed(QStringLiteral("T0+T1+T2+T3+T4+T5+T6+T7"), layout);
    ASSERT_EQ(e.width(), 8 * 254);
    const QByteArray key = e.textValue(rec.constData());
    // The fields fill the record without gaps after its first byte, the deletion mark, so the
    // joined key must equal everything behind that byte.
    EXPECT_EQ(key, rec.mid(1));
    // The plus binds tighter than the equals sign, so this compares two joined texts of 2032 bytes
    // each.
    const Expression eq = parsed(QStringLiteral("T0+T1+T2+T3+T4+T5+T6+T7=T0+T1+T2+T3+T4+T5+T6+T7"), layout);
    EXPECT_TRUE(eq.passes(rec.constData(), {}));
}

// A copy must keep working after the expression it was made from is gone.
TEST(Expression, CopiesShareTheParsedTree)
{
    const RecordLayout layout = registerLayout();
    const QByteArray rec = patientRecord(layout, kIvanova);
    Expression copy = parsed(QStringLiteral("(IDX=15)"), layout);
    {
        const Expression original = parsed(QStringLiteral("(SUBSTR(FIO,1,3)='Ива')"), layout);
        // Replaces an expression already held by the copy. The original goes out of scope at the
        // closing brace, before the copy is used.
        copy = original;
    }
    // The source is checked as well because the record has IDX 15: the replaced expression would
    // pass it too, so passing alone would not show that the assignment took effect.
    EXPECT_EQ(copy.source(), QStringLiteral("(SUBSTR(FIO,1,3)='Ива')"));
    EXPECT_TRUE(copy.passes(rec.constData(), {}));
}

TEST(Expression, DeepNestingIsRefusedAndLongChainsStayFlat)
{
    const RecordLayout layout = registerLayout();
    const QByteArray rec = patientRecord(layout, kIvanova);
    // 100 levels are fine, 101 are refused with the place where they begin.
    const QString ok = QString(99, u'(') + QStringLiteral("IDX=15") + QString(99, u')');
    EXPECT_TRUE(parsed(ok, layout).passes(rec.constData(), {}));
    // With 100 parentheses the content begins at character 101, which is the place the message
    // must name.
    const QString deep = QString(100, u'(') + QStringLiteral("IDX=15") + QString(100, u')');
    const Result<Expression> refused = Expression::parse(deep, layout);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().contains(QStringLiteral("позиция 101: слишком глубокая вложенность")))
        << refused.message().toStdString();
    // Repeats a word by replacing each letter of a string of 200; Qt does not search the replaced
    // text again, so the S in SUBSTR is left alone. The result is 200 calls nested in one another,
    // which shows that calls are limited as parentheses are.
    const QString calls = QString(200, u'S').replace(QStringLiteral("S"), QStringLiteral("SUBSTR("))
                          + QStringLiteral("FIO")
                          + QString(200, u'S').replace(QStringLiteral("S"), QStringLiteral(",1,1)"));
    EXPECT_FALSE(Expression::parse(calls, layout).ok());

    // Long sums, joins and chains of or/and need no deep recursion.
    QStringList ones, names, conditions;
    // Chains at one level must be told apart from nesting: 100000 summands are far beyond the 100
    // levels allowed, yet have to parse and evaluate.
    for (int i = 0; i < 100000; ++i)
        ones << QStringLiteral("1");
    for (int i = 0; i < 20000; ++i)
        conditions << QStringLiteral("IDX=%1").arg(i);
    for (int i = 0; i < 2000; ++i)
        names << QStringLiteral("SEX");
    // Each long chain has a result that depends on its parts: 100000 ones add up to 100000, and
    // 2000 one-byte fields give 2000 letters. Among the conditions IDX=0 to IDX=19999 exactly one,
    // IDX=15, is true, so the chain of OR passes and the chain of AND does not.
    EXPECT_EQ(parsed(ones.join(u'+'), layout).numberValue(rec.constData()), 100000.0);
    EXPECT_EQ(parsed(names.join(u'+'), layout).textValue(rec.constData()), cp1251::encode(QString(2000, u'ж')));
    EXPECT_TRUE(parsed(conditions.join(QStringLiteral(" or ")), layout).passes(rec.constData(), {}));
    EXPECT_FALSE(parsed(conditions.join(QStringLiteral(" and ")), layout).passes(rec.constData(), {}));
}
