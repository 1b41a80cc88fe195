/*
 * Checks how one imported record, a list of text fields, becomes an ImportedPupil. A pattern is
 * built from four lines, with the column keys first and two date expressions after them, and
 * ImportRules pairs keys with fields by position. The later tests drive DateRule directly, first
 * for what a single text gives and then for the dates it remembers between reads. Those compare a
 * long-lived rule with a freshly made one or with known days, so a remembered answer has to equal
 * the one the expressions would give.
 */
#include "exchange/import/ImportRules.h"
#include "exchange/import/DateRule.h"
#include "exchange/import/ImportPattern.h"

#include <gtest/gtest.h>

using namespace talvis::exchange;

namespace {

// Groups come in the order day, month, year here and year, month, day in kDateB, so DateRule takes
// the groups of its first and second expression in different orders.
const QString kDateA = QStringLiteral("(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})");
const QString kDateB = QStringLiteral("(\\d{4})-(\\d{1,2})-(\\d{1,2})");
// A fixed import day, because a pattern without the ID_ISSUED key puts this very date into the
// pupil and the test must not depend on the clock.
const QDate kToday(2026, 3, 14);

// The empty fourth line has to be there: with only three lines, reading a record ends in a list
// index error.
ImportPattern patternWith(const QString &keys, const QString &a = kDateA, const QString &b = kDateB)
{
    return ImportPattern::fromLines({keys, a, b, QString()});
}

ImportedPupil readOne(const ImportPattern &pattern, const QStringList &fields)
{
    ImportRules rules(pattern, kToday);
    ImportedPupil pupil;
    // EXPECT is used because ASSERT cannot return from a function that has a value; after an error
    // the caller still gets the pupil as far as it was filled.
    const auto error = rules.read(fields, pupil);
    EXPECT_FALSE(error.has_value()) << (error ? error->message.toStdString() : "");
    return pupil;
}

TEST(ImportRules, KeysAreComparedWithLatinCapitals)
{
    // Only Latin letters are raised to capitals and nothing is trimmed, so the Cyrillic key and
    // the key with a leading space match no known key. Their columns are still counted, but the
    // values under them go nowhere.
    const ImportPattern pattern = patternWith(QStringLiteral("fio;Sex; ADDRESS;фио"));
    EXPECT_EQ(pattern.keys, (QStringList{"FIO", "SEX", " ADDRESS", "фио"}));
    const ImportedPupil pupil = readOne(pattern, {"Петров Иван", "ж", "ул. Мира", "x"});
    EXPECT_EQ(pupil.fio, "Петров Иван");
    EXPECT_EQ(pupil.sex, "ж");
    EXPECT_EQ(pupil.address, "") << "a key with a space is not ADDRESS";
}

TEST(ImportRules, SexValues)
{
    // The first character alone decides: Ж or ж gives "ж", and anything else, an empty text
    // included, gives "м". So " ж" fails on its blank, while Ж followed by a combining accent
    // still passes, as the accent is a second character.
    const struct {
        QString field;
        QString sex;
    } cases[] = {
        {"Женский", "ж"},
        {"жен", "ж"},
        {"МУЖ", "м"},
        {"м", "м"},
        {"F", "м"},
        {"", "м"},
        {" ж", "м"},
        // First characters the code page has no place for, or its own '?'.
        {"?ж", "м"},
        {"\u0416\u0301", "ж"},
        {"\U0001F600ж", "м"},
        {"\u04DCж", "м"},
        {"Ёж", "м"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(readOne(patternWith("SEX"), {c.field}).sex, c.sex) << c.field.toStdString();
    }
    // A key whose field is missing is treated like an empty field and gives "м"; without the key
    // the value is not set at all.
    EXPECT_EQ(readOne(patternWith("FIO;SEX"), {"Иванов"}).sex, "м") << "missing field";
    EXPECT_EQ(readOne(patternWith("FIO"), {"Иванов"}).sex, "") << "no SEX key";
}

TEST(ImportRules, NameRules)
{
    // A full name under three characters is replaced by the parts if those have more than three
    // characters together, spaces not counted. "Ли" and "Ян" make four and give "Ли Ян " with the
    // space before the empty third part; "Ли" and "Я" make three and are left alone. A name is
    // accepted from four characters on.
    const struct {
        const char *name;
        QStringList fields;
        QString fio;
        bool accepted;
    } cases[] = {
        {"full name of four characters", {"Ивин", "", "", ""}, "Ивин", true},
        {"full name of three characters is rejected", {"Ким", "", "", ""}, "Ким", false},
        {"three characters are kept though the parts are longer", {"Ким", "Ли", "Ян", "Ок"}, "Ким", false},
        {"two characters are built from the parts", {"ЛЯ", "Ли", "Ян", ""}, "Ли Ян ", true},
        {"parts of exactly three characters are not used", {"", "Ли", "Я", ""}, "", false},
        {"missing FIO field gives a dash, then the parts", {}, "-", false},
        {"all parts, empty middle keeps its spaces", {"", "Иванов", "", "Петрович"}, "Иванов  Петрович", true},
    };
    // Sex and birthday come first and are valid in each case, so acceptance depends on the name
    // alone.
    const ImportPattern pattern = patternWith("SEX;BIRTHDAY;FIO;F;I;O");
    for (const auto &c : cases) {
        QStringList fields{"м", "01.09.2015"};
        fields += c.fields;
        const ImportedPupil pupil = readOne(pattern, fields);
        EXPECT_EQ(pupil.fio, c.fio) << c.name;
        EXPECT_EQ(ImportRules::accepts(pupil), c.accepted) << c.name;
    }
}

TEST(ImportRules, MissingFioBuildsNameFromParts)
{
    // FIO stands last and the record has only three fields, so its dash is set after the parts are
    // read. The name is right only if the parts are joined once all columns are done.
    const ImportPattern pattern = ImportPattern::fromLines({"F;I;O;FIO", kDateA, kDateB, ""});
    EXPECT_EQ(readOne(pattern, {"Сидоров", "Пётр", "Ильич"}).fio, "Сидоров Пётр Ильич");
}

TEST(ImportRules, AddressesAreJoinedAndRightmostColumnWins)
{
    // Address columns are joined with a comma and a space, skipping the empty one, whereas a
    // repeated INSURANCE column overwrites the value to its left.
    const ImportedPupil pupil = readOne(patternWith("ADDRESS;ADDRESS;ADDRESS;INSURANCE;INSURANCE"),
                                        {"г. Орёл", "", "ул. Мира 5", "111", "222"});
    EXPECT_EQ(pupil.address, "г. Орёл, ул. Мира 5");
    EXPECT_EQ(pupil.insurance, "222");
}

TEST(ImportRules, FieldsGoToTheirValuesAndIgnoredKeysAreSkipped)
{
    // The first two keys set none of the checked values but take up a column each, so INSURANCE
    // reads the third field. The last date is written year first and is read by the second
    // expression.
    const ImportedPupil pupil = readOne(
        patternWith("SCH;NUM_LTR;INSURANCE;MINSURANCE;BIRTHCERT;ID;ID_ISSUEDBY;ID_ISSUED"),
        {"12", "5А", "123-456-789 00", "7700000000000000", "I-МЮ 123456", "4510 123456", "ОВД Арбат", "2020-05-07"});
    EXPECT_EQ(pupil.insurance, "123-456-789 00");
    EXPECT_EQ(pupil.minsurance, "7700000000000000");
    EXPECT_EQ(pupil.birthcert, "I-МЮ 123456");
    EXPECT_EQ(pupil.idNumber, "4510 123456");
    EXPECT_EQ(pupil.idIssuedBy, "ОВД Арбат");
    EXPECT_EQ(pupil.idIssued, QDate(2020, 5, 7));
}

TEST(ImportRules, DefaultsForMissingFieldsAndKeys)
{
    const ImportedPupil shortRecord = readOne(patternWith("FIO;SEX;ID_ISSUEDBY;ID_ISSUED;BIRTHDAY"), {"Иванов"});
    EXPECT_EQ(shortRecord.idIssuedBy, " ");
    EXPECT_EQ(shortRecord.idIssued, DateRule::noDate()) << "key present, field missing";
    EXPECT_EQ(shortRecord.birthday, DateRule::noDate());

    // A missing key and a missing field differ: without ID_ISSUED the import day is used, while a
    // present key with no field or an unreadable one gives noDate.
    const ImportedPupil noKeys = readOne(patternWith("FIO"), {"Иванов"});
    EXPECT_EQ(noKeys.idIssuedBy, "");
    EXPECT_EQ(noKeys.idIssued, kToday) << "no ID_ISSUED key: the import day";
    EXPECT_EQ(noKeys.birthday, DateRule::noDate());
    EXPECT_EQ(readOne(patternWith("ID_ISSUED"), {"не дата"}).idIssued, DateRule::noDate());
}

TEST(ImportRules, BirthdayBoundary)
{
    const ImportPattern pattern = patternWith("FIO;SEX;BIRTHDAY");
    // The earliest accepted birthday is 31.12.1899. Text that is no date is read without an error,
    // and the pupil is then refused by accepts.
    const struct {
        QString birthday;
        bool accepted;
    } cases[] = {{"30.12.1899", false}, {"31.12.1899", true}, {"01.01.1800", false}, {"нет", false}};
    for (const auto &c : cases)
        EXPECT_EQ(ImportRules::accepts(readOne(pattern, {"Иванов", "м", c.birthday})), c.accepted)
            << c.birthday.toStdString();
}

TEST(ImportRules, PatternOfThreeLinesIsAListIndexError)
{
    // A pattern of three lines can be built; the error comes only when a record is read. Counted
    // from zero the fourth line has index 3, which the message must name.
    const ImportPattern pattern = ImportPattern::fromLines({"FIO;SEX;BIRTHDAY", kDateA, kDateB});
    ImportRules rules(pattern, kToday);
    ImportedPupil pupil;
    const auto error = rules.read({"Иванов", "м", "01.01.2010"}, pupil);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->typeName, "EListError");
    EXPECT_TRUE(error->message.contains("(3)")) << error->message.toStdString();
}

// An empty date is an invalid QDate and sends the case to the error branch of the loop; errorType
// is compared only there.
struct DateCase {
    const char *name;
    QString a;
    QString b;
    QString text;
    QDate date;            // when valid, the expected date
    const char *errorType; // else the expected error type ("" for noDate)
};

TEST(ImportDateRule, ReadsDates)
{
    // An expression's faults show up in read, and only if that expression is tried, so an empty B
    // does no harm while A matches. Once A matches, its groups are final: 31.02.2010 is an error
    // and B is not asked. In Unicode ё and Ё lie outside а-я and А-Я, so the rule has to widen
    // those ranges itself.
    const QList<DateCase> cases = {
        {"expression A", kDateA, kDateB, "07.05.2010", QDate(2010, 5, 7), ""},
        {"A is searched, not anchored", kDateA, kDateB, "род. 7.5.2010 г.", QDate(2010, 5, 7), ""},
        {"B when A does not match", kDateA, kDateB, "2010-05-07", QDate(2010, 5, 7), ""},
        {"neither matches", kDateA, kDateB, "май 2010", DateRule::noDate(), ""},
        {"empty text", kDateA, kDateB, "", DateRule::noDate(), ""},
        {"impossible date", kDateA, kDateB, "31.02.2010", {}, "EConvertError"},
        {"group not a number", "(\\w+)\\.(\\d+)\\.(\\d+)", kDateB, "ab.02.2010", {}, "EConvertError"},
        {"empty expression A", "", kDateB, "07.05.2010", {}, "ERegExprError"},
        {"empty B is not used when A matches", kDateA, "", "07.05.2010", QDate(2010, 5, 7), ""},
        {"empty B is used when A fails", kDateA, "", "x", {}, "ERegExprError"},
        {"malformed expression", "(\\d+", kDateB, "x", {}, "ERegExprError"},
        {"case-sensitive", "(\\d+) (\\d+) (\\d+)Г", kDateB, "7 5 2010г", DateRule::noDate(), ""},
        {"dot matches line breaks", "(\\d+).(\\d+).(\\d+)", kDateB, "7\n5\n2010", QDate(2010, 5, 7), ""},
        {"а-я covers ё", "(\\d+) [а-я]+ (\\d+) (\\d+)", kDateB, "7 ёж 5 2010", QDate(2010, 5, 7), ""},
        {"А-Я covers Ё", "(\\d+)[А-Я](\\d+)[А-Я](\\d+)", kDateB, "7Ё5Ё2010", QDate(2010, 5, 7), ""},
    };
    for (const DateCase &c : cases) {
        const auto read = DateRule(c.a, c.b).read(c.text);
        if (c.date.isValid()) {
            // Checked with ASSERT because std::get throws when the variant holds the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<QDate>(read)) << c.name;
            EXPECT_EQ(std::get<QDate>(read), c.date) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<ImportError>(read)) << c.name;
            EXPECT_EQ(std::get<ImportError>(read).typeName, c.errorType) << c.name;
        }
    }
}

// Asks `kept` about every text in turn, `rounds` times over, and checks each
// answer against a rule of the same expressions that has seen no text
// before (so answers from its own expressions).
void expectSameDates(const QString &a, const QString &b, const QStringList &texts, int rounds, bool remembering)
{
    const DateRule kept(a, b);
    // The first round lets the rule meet the texts; from then on it may answer from memory.
    for (int round = 0; round < rounds; ++round)
        for (const QString &text : texts) {
            const auto answer = kept.read(text);
            const auto fresh = DateRule(a, b).read(text);
            // Once both variants hold the same alternative, the one found in the fresh answer can
            // be taken from the kept answer too.
            ASSERT_EQ(answer.index(), fresh.index()) << text.toStdString() << " round " << round;
            if (const QDate *date = std::get_if<QDate>(&fresh))
                EXPECT_EQ(std::get<QDate>(answer), *date) << text.toStdString() << " round " << round;
            else
                EXPECT_EQ(std::get<ImportError>(answer).typeName, std::get<ImportError>(fresh).typeName)
                    << text.toStdString() << " round " << round;
        }
    EXPECT_EQ(kept.remembering(), remembering) << a.toStdString();
}

// Dates read again are the expressions' own answers: valid dates, texts only
// the second expression reads, texts neither reads, impossible dates, texts
// differing only in blanks or a line break, and the empty text.
TEST(ImportDateRule, DatesReadAgainAnswerAsTheExpressions)
{
    // Several texts name the same day but differ in a blank, a line break or leading zeros. Each
    // must be remembered as its own text.
    const QStringList texts = {"07.05.2010",   "7.5.2010",   "2010-05-07", "2010-5-7",   "07.05.2010 ", " 07.05.2010",
                               "май 2010",     "",           "31.02.2010", "2010-02-31", "29.02.2012",  "29.02.2011",
                               "07.05.2010\n", "00.00.0000", "2010-13-01", "07.05.2010", "2010-05-07",  "7 ёж 5 2010",
                               "07.05.2010"};
    expectSameDates(kDateA, kDateB, texts, 3, true);
    // With an empty second expression, texts that the first cannot read give errors, so repeated
    // errors are compared as well.
    expectSameDates(kDateA, QString(), texts, 2, true);
    // This looser first expression also matches 2010-05-07, taking 2010 as the day, so the text
    // gives an error although B could read it.
    expectSameDates(QStringLiteral("(\\d+)\\D+(\\d+)\\D+(\\d+)"), kDateB, texts, 2, true);
}

// Where few dates repeat they stop being kept, and the answers stay right;
// where most do they are kept however many are read.
TEST(ImportDateRule, GivesUpKeepingWhenFewDatesRepeat)
{
    const int count = int(DateRule::kReviewEvery) * 3;
    const QDate first(1950, 1, 1);
    // With count distinct days no text comes twice. With 700, an even number, i and i + 700 have
    // the same parity, so a day returns in the same spelling and counts as a repeat.
    for (const int distinctDays : {count, 700}) {
        const DateRule rule(kDateA, kDateB);
        for (int i = 0; i < count; ++i) {
            const QDate day = first.addDays(i % distinctDays);
            const QString text = i % 2 ? day.toString("dd.MM.yyyy") : day.toString("yyyy-M-d");
            const auto read = rule.read(text);
            ASSERT_TRUE(std::holds_alternative<QDate>(read)) << text.toStdString();
            ASSERT_EQ(std::get<QDate>(read), day) << text.toStdString();
        }
        EXPECT_EQ(rule.remembering(), distinctDays != count) << distinctDays;
    }
}

// Past the most it keeps, new texts are still read by the expressions and
// the kept ones still answer.
TEST(ImportDateRule, TextsPastTheMostKeptAreStillRead)
{
    const DateRule rule(kDateA, kDateB);
    const QDate first(1800, 1, 1);
    // More distinct texts than the rule keeps. Each is read twice in a row, so half of the reads
    // are repeats and the rule has no cause to give up remembering.
    const int count = int(DateRule::kMostKept + DateRule::kReviewEvery);
    for (int i = 0; i < count; ++i) {
        const QDate day = first.addDays(i);
        const QString text = day.toString("dd.MM.yyyy");
        for (int twice = 0; twice < 2; ++twice) {
            const auto read = rule.read(text);
            ASSERT_TRUE(std::holds_alternative<QDate>(read)) << text.toStdString();
            ASSERT_EQ(std::get<QDate>(read), day) << text.toStdString();
        }
    }
    EXPECT_TRUE(rule.remembering());
    EXPECT_EQ(std::get<QDate>(rule.read("01.01.1800")), first);
    // The last day in a spelling not used before, so the second expression has to read it.
    EXPECT_EQ(std::get<QDate>(rule.read(first.addDays(count - 1).toString("yyyy-MM-dd"))), first.addDays(count - 1));
}

} // namespace
