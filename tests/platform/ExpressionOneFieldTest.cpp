/*
 * Builds records in memory, evaluates key expressions on them in two ways, directly and through
 * the expression tree, and requires the same answer from both. keyLayout() gives the fields and
 * keyRecords() fills them with ordinary, extreme and malformed values, in part through the codec
 * and in part as raw bytes. The first test runs every expression over every record at both table
 * levels. The second compares date keys with answers written out by hand. No files are involved,
 * so a record's bytes and its layout are all the evaluation has to go on.
 */
#include "platform/Cp1251.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/FieldCodec.h"

#include <QDate>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace talvis;
using namespace talvis::dbf;

// A key of one field is read straight from the record's bytes; these hold
// that reading to the tree's answer for the values a register can hold.
namespace {

// The same fields serve both levels; the level decides how numbers are stored, so the codec calls
// in keyRecords() pass it on.
RecordLayout keyLayout(TableLevel level)
{
    return RecordLayout::fromFields(level, {
                                               {"FIO", FieldType::Character, 60, 0},
                                               {"SEX", FieldType::Character, 1, 0},
                                               {"BIRTHDAY", FieldType::Date, 8, 0},
                                               {"IDX", FieldType::Integer, 4, 0},
                                               {"SUM", FieldType::Numeric, 12, 2},
                                               {"SCHOOL", FieldType::Numeric, 6, 0},
                                               {"RATE", FieldType::Float, 10, 3},
                                               {"NOTE", FieldType::Character, 120, 0},
                                               {"INFO", FieldType::Memo, 10, 0},
                                               {"CHK", FieldType::Logical, 1, 0},
                                           });
}

// The name must be one of those in keyLayout(), because the index found is used without a check.
// The reference points into the layout, which must outlive it.
const FieldLayout &field(const RecordLayout &layout, const char *name)
{
    return layout.fields[layout.indexOf(QString::fromLatin1(name))];
}

// Stores bytes as given, left-aligned, padded with blanks and cut at the field's length, past the
// codec's checks. "-0" in the six-byte SCHOOL becomes "-0" and four blanks.
void putBytes(QByteArray &rec, const FieldLayout &f, QByteArrayView bytes)
{
    std::memset(rec.data() + f.offset, ' ', size_t(f.length));
    std::memcpy(rec.data() + f.offset, bytes.data(), size_t(std::min<qsizetype>(bytes.size(), f.length)));
}

// Records of every kind of value the key fields can hold.
std::vector<QByteArray> keyRecords(const RecordLayout &layout)
{
    // Ten live records are built (one blank, one full, one with national letters and negative
    // numbers, seven malformed), then copied as deleted, twenty in all.
    std::vector<QByteArray> records;
    records.push_back(codec::blankRecord(layout)); // every field blank

    QByteArray full = codec::blankRecord(layout);
    // Fills the field to its last byte, as each letter takes one byte in the code page, so no
    // trailing blank marks the end. The numbers below fill theirs too: 999999999.99 is exactly 12
    // characters.
    codec::writeText(full.data(), field(layout, "FIO"), QString(60, QChar(u'Ж')));
    codec::writeText(full.data(), field(layout, "SEX"), QStringLiteral("ё"));
    codec::writeText(full.data(), field(layout, "NOTE"), QString(120, QChar(u'ъ')));
    codec::writeDate(full.data(), field(layout, "BIRTHDAY"), QDate(2012, 2, 29));
    EXPECT_TRUE(codec::writeInteger(full.data(), field(layout, "IDX"), layout.level, 2147483647));
    EXPECT_TRUE(codec::writeNumber(full.data(), field(layout, "SUM"), layout.level, 999999999.99));
    EXPECT_TRUE(codec::writeNumber(full.data(), field(layout, "SCHOOL"), layout.level, 999999));
    EXPECT_TRUE(codec::writeNumber(full.data(), field(layout, "RATE"), layout.level, 123456.789));
    putBytes(full, field(layout, "INFO"), "123");
    records.push_back(full);

    QByteArray national = codec::blankRecord(layout);
    codec::writeText(national.data(), field(layout, "FIO"), QStringLiteral("Ёлкина Ёжина-О'Рейли Ъ"));
    codec::writeText(national.data(), field(layout, "SEX"), QStringLiteral("Ж"));
    codec::writeText(national.data(), field(layout, "NOTE"), QStringLiteral("ул. Молодёжная, 5"));
    codec::writeDate(national.data(), field(layout, "BIRTHDAY"), QDate(1, 1, 1));
    EXPECT_TRUE(codec::writeInteger(national.data(), field(layout, "IDX"), layout.level, -2147483647));
    EXPECT_TRUE(codec::writeNumber(national.data(), field(layout, "SUM"), layout.level, -12.5));
    EXPECT_TRUE(codec::writeNumber(national.data(), field(layout, "SCHOOL"), layout.level, 0));
    EXPECT_TRUE(codec::writeNumber(national.data(), field(layout, "RATE"), layout.level, -0.001));
    records.push_back(national);

    // Bytes no setter writes: a text ending in zero bytes, days that are not
    // in the calendar, digits cut short, numbers spelt otherwise.
    const char *badDates[] = {"20100229", "20101301", "20100100", "0000 101", "2010013 ", "00000000", "99991231"};
    // Seven dates meet six spellings, so the index wraps, and the shifts by one and two give the
    // three number fields different texts in each record. A narrow field cuts them: "       -1.25"
    // fits SUM, leaves "       -1." in RATE and only blanks in SCHOOL.
    const char *numbers[] = {"  1E3", "-0", "+7", "abc", "1.5.", "       -1.25"};
    for (size_t i = 0; i < std::size(badDates); ++i) {
        QByteArray odd = codec::blankRecord(layout);
        putBytes(odd, field(layout, "FIO"), QByteArrayView("Ann\0\0", 5));
        putBytes(odd, field(layout, "BIRTHDAY"), badDates[i]);
        putBytes(odd, field(layout, "SUM"), numbers[i % std::size(numbers)]);
        putBytes(odd, field(layout, "SCHOOL"), numbers[(i + 1) % std::size(numbers)]);
        putBytes(odd, field(layout, "RATE"), numbers[(i + 2) % std::size(numbers)]);
        records.push_back(odd);
    }

    // Deleted records keep their keys in the index file.
    const size_t live = records.size();
    // The count is taken beforehand because the loop grows the vector. Each record is copied
    // before the push, which may move the storage, and changing the copy's flag leaves the
    // original live.
    for (size_t i = 0; i < live; ++i) {
        QByteArray deleted = records[i];
        deleted[0] = codec::kDeletedFlag;
        records.push_back(deleted);
    }
    return records;
}

// oneField is the expected answer of readsOneField(), so an expression that quietly falls back to
// the tree fails even though its values agree.
struct KeyCase {
    const char *expression;
    bool oneField;
};

} // namespace

TEST(ExpressionOneField, ReadsTheSameValueAsTheTree)
{
    // Field names match in any case, and brackets or blanks around a name do not stop the direct
    // reading. CHK is a lone field too, yet it goes through the tree.
    const KeyCase cases[] = {
        {"FIO", true},
        {"fio", true},
        {"SEX", true},
        {"NOTE", true},
        {"INFO", true},
        {"BIRTHDAY", true},
        {"DTOS(BIRTHDAY)", true},
        {"DTOS( birthday )", true},
        {"(FIO)", true},
        {"IDX", true},
        {"SUM", true},
        {"SCHOOL", true},
        {"RATE", true},
        // Anything computed is evaluated through the tree.
        {"CHK", false},
        {"SUBSTR(FIO,1,5)", false},
        {"FIO+SEX", false},
        {"DTOS(BIRTHDAY)+FIO", false},
        {"STR(IDX,10)", false},
        {"IDX+0", false},
        {"'x'", false},
        {"7", false},
    };
    for (TableLevel level : {TableLevel::DBase7, TableLevel::FoxPro}) {
        const RecordLayout layout = keyLayout(level);
        const std::vector<QByteArray> records = keyRecords(layout);
        for (const KeyCase &c : cases) {
            SCOPED_TRACE(c.expression);
            const Result<Expression> parsed = Expression::parse(QString::fromLatin1(c.expression), layout);
            ASSERT_TRUE(parsed.ok()) << parsed.message().toStdString();
            const Expression &e = parsed.value();
            EXPECT_EQ(e.readsOneField(), c.oneField);
            // Two buffers, because a returned view may point into its scratch and the second
            // evaluation would overwrite the first. At least one byte keeps data() a usable
            // pointer when no scratch is needed.
            std::vector<char> scratchA(size_t(std::max(e.scratchSize(), 1))), scratchB(scratchA.size());
            for (size_t r = 0; r < records.size(); ++r) {
                SCOPED_TRACE(r);
                const char *rec = records[r].constData();
                if (e.type() == Expression::Type::Number) {
                    const double direct = e.numberValue(rec), byTree = e.numberValueByTree(rec);
                    // Compared bit by bit, so 0.0 and -0.0, which == treats as equal, count as
                    // different; the "-0" records reach this case.
                    EXPECT_EQ(std::memcmp(&direct, &byTree, sizeof direct), 0) << direct << " " << byTree;
                } else {
                    const QByteArrayView direct = e.evaluateText(rec, scratchA.data());
                    EXPECT_EQ(direct.toByteArray(), e.evaluateTextByTree(rec, scratchB.data()).toByteArray());
                    // The direct text may be shorter than the key, while textValue() must come out
                    // at exactly the key's width.
                    EXPECT_LE(direct.size(), e.width());
                    EXPECT_EQ(e.textValue(rec).size(), e.width());
                }
            }
        }
    }
}

// The shortcut's answers for the values it reads, spelt out, so that it and
// the tree cannot agree on a wrong one.
TEST(ExpressionOneField, DatesThatAreNoDayReadAsBlanks)
{
    const RecordLayout layout = keyLayout(TableLevel::DBase7);
    const Expression e = Expression::parse(QStringLiteral("DTOS(BIRTHDAY)"), layout).value();
    // 2012 and 2000 are leap years, 2010 and 1900 are not, 1900 being divisible by 100 but not by
    // 400. A date that is no day gives eight blanks, so the key keeps its width, and year 0 is
    // refused while year 1 is kept.
    const struct {
        const char *stored;
        const char *key;
    } cases[] = {
        {"20120229", "20120229"}, {"20100229", "        "}, {"19000229", "        "}, {"20000229", "20000229"},
        {"20101231", "20101231"}, {"20101232", "        "}, {"        ", "        "}, {"2010 231", "        "},
        {"00010101", "00010101"}, {"00000101", "        "},
    };
    for (const auto &c : cases) {
        QByteArray rec = codec::blankRecord(layout);
        putBytes(rec, field(layout, "BIRTHDAY"), c.stored);
        // One byte serves only while this expression needs no more scratch; one that builds its
        // text needs scratchSize() bytes, as in the test above.
        char scratch[1];
        EXPECT_EQ(e.evaluateText(rec.constData(), scratch).toByteArray(), QByteArray(c.key)) << c.stored;
    }
}
