/*
 * Checks the body fat estimate from the sex text, two dates and five skin folds down to the
 * percentage, its caption and the conclusion text. The worked examples run the whole chain through
 * estimateFat; the later tests take its steps singly: completed years, rounding of halves and the
 * conclusion for a whole percentage. The tables sit close to the borders between results, so a
 * shifted threshold or another rounding rule shows up as a failing row.
 */
#include "caliper/FatEstimate.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace talvis::caliper;

namespace {

// One input with the results expected at three stages: raw is the unrounded estimate and may be
// negative, percent is that value rounded and held at 0 or above, and the conclusion follows from
// percent, not from raw. So 29.57234 becomes 30 and counts as obesity, although raw is below 30.
struct EstimateCase {
    const char *name;
    const char *sex;
    QDate birthday;
    QDate measured;
    FoldSlots folds; // edt1..edt5
    double raw;      // worked out by hand
    int percent;
    const char *conclusion;
};

const QDate kBorn1994(1994, 1, 1);
const QDate kOn2024(2024, 6, 5); // age 30 for kBorn1994

// Several rows are pairs that differ in one input. The two men with folds of 50 mm are 24 and 25
// years old; that year adds 0.12437 and carries the result from 29 to 30. For the women of 46 and
// 47 a year adds 0.03661, enough to pass 39.5. Only a lower-case "м" selects the man's formula
// here; the empty text and the capital letter both take the woman's. In the last row the folds add
// up to 8589934588, more than 32 bits can hold.
const EstimateCase kEstimates[] = {
    {"man 4x15 aged 30", "м", kBorn1994, kOn2024, {15, 15, 15, 15, 0}, 15.20559, 15, "Средний уровень жира"},
    {"woman 3x20 aged 30", "ж", kBorn1994, kOn2024, {20, 20, 0, 0, 20}, 26.04063, 26, "Выше среднего уровень жира"},
    {"man zeros aged 0 clamps to 0", "м", kOn2024, kOn2024, {0, 0, 0, 0, 0}, -3.28791, 0, "Жизненно необходимый жир"},
    {"woman zeros aged 0", "ж", kOn2024, kOn2024, {0, 0, 0, 0, 0}, 4.03653, 4, "Жизненно необходимый жир"},
    {"man 29 below obesity",
     "м",
     QDate(2000, 1, 1),
     QDate(2024, 1, 1),
     {50, 50, 50, 0, 0},
     29.44797,
     29,
     "Высокий уровень жира"},
    {"man 30 is obesity", "м", QDate(1999, 1, 1), QDate(2024, 1, 1), {50, 50, 50, 0, 0}, 29.57234, 30, "Ожирение"},
    {"woman 39 below obesity",
     "ж",
     QDate(1978, 1, 1),
     QDate(2024, 1, 1),
     {40, 40, 0, 0, 40},
     39.46819,
     39,
     "Высокий уровень жира"},
    {"woman 40 is obesity", "ж", QDate(1977, 1, 1), QDate(2024, 1, 1), {40, 40, 0, 0, 40}, 39.50480, 40, "Ожирение"},
    {"after the birthday: 14",
     "ж",
     QDate(2010, 3, 10),
     QDate(2024, 6, 5),
     {20, 20, 0, 0, 20},
     25.45487,
     25,
     "Средний уровень жира"},
    {"day before the birthday: 13",
     "ж",
     QDate(2010, 3, 10),
     QDate(2024, 3, 9),
     {20, 20, 0, 0, 20},
     25.41826,
     25,
     "Средний уровень жира"},
    {"on the birthday: 14",
     "ж",
     QDate(2010, 3, 10),
     QDate(2024, 3, 10),
     {20, 20, 0, 0, 20},
     25.45487,
     25,
     "Средний уровень жира"},
    // A woman's sum is edt1 + edt2 + edt5: the men's folds must not count.
    {"empty sex is a woman", "", kBorn1994, kOn2024, {20, 20, 99, 99, 20}, 26.04063, 26, "Выше среднего уровень жира"},
    {"capital М is not a man",
     "М",
     kBorn1994,
     kOn2024,
     {20, 20, 99, 99, 20},
     26.04063,
     26,
     "Выше среднего уровень жира"},
    {"a man ignores edt5", "м", kBorn1994, kOn2024, {15, 15, 15, 15, 99}, 15.20559, 15, "Средний уровень жира"},
    {"man large sum falls to 0",
     "м",
     kBorn1994,
     kOn2024,
     {250, 250, 250, 250, 0},
     -251.71681,
     0,
     "Жизненно необходимый жир"},
    {"woman large sum falls to 0",
     "ж",
     kBorn1994,
     kOn2024,
     {200, 200, 0, 0, 100},
     -67.05017,
     0,
     "Жизненно необходимый жир"},
    // An empty birthday reads as 30.12.1899: 124 completed years on 05.03.2024.
    {"empty birthday counts from 1899",
     "м",
     QDate(),
     QDate(2024, 3, 5),
     {0, 0, 0, 0, 0},
     12.13397,
     12,
     "Низкий уровень жира"},
    {"huge folds do not overflow",
     "м",
     kBorn1994,
     kOn2024,
     {2147483647, 2147483647, 2147483647, 2147483647, 0},
     -3.9107095e16,
     0,
     "Жизненно необходимый жир"},
};

} // namespace

TEST(FatEstimate, WorkedExamples)
{
    for (const EstimateCase &c : kEstimates) {
        SCOPED_TRACE(c.name);
        const FatEstimate e = estimateFat(QString::fromUtf8(c.sex), c.birthday, c.measured, c.folds);
        // The tolerance is relative because the raw values span many magnitudes: about 0.0000015
        // for 15.20559, but about 3.9e9 for the row near -3.9e16, where a double cannot match a
        // fixed small limit.
        EXPECT_NEAR(e.raw, c.raw, std::max(1e-9, std::abs(c.raw) * 1e-7));
        EXPECT_EQ(e.percent, c.percent);
        EXPECT_EQ(e.conclusion, QString::fromUtf8(c.conclusion));
        EXPECT_EQ(e.percentCaption, QString::number(c.percent) + QStringLiteral("% жира"));
    }
}

TEST(FatEstimate, PercentCaptionText)
{
    // Raw is -3.28791 here, so the caption must be built from the clamped percentage; otherwise it
    // would show a negative number.
    EXPECT_EQ(estimateFat("м", kOn2024, kOn2024, {0, 0, 0, 0, 0}).percentCaption, QStringLiteral("0% жира"));
    EXPECT_EQ(estimateFat("м", kBorn1994, kOn2024, {15, 15, 15, 15, 0}).percentCaption, QStringLiteral("15% жира"));
}

TEST(FatEstimate, AgeInCompletedYears)
{
    // A year counts from the birthday itself: born 10.03.2010, the age is 13 on 09.03.2024 and 14
    // a day later. For a birth on 29.02.2008 the birthday is still one day off on 28.02.2024,
    // which gives 15. The empty birthday, read as 30.12.1899, turns from 124 to 125 on 30.12.2024.
    struct {
        QDate born, on;
        int age;
    } const cases[] = {
        {QDate(2010, 3, 10), QDate(2024, 6, 5), 14},
        {QDate(2010, 3, 10), QDate(2024, 3, 9), 13},
        {QDate(2010, 3, 10), QDate(2024, 3, 10), 14},
        {QDate(2010, 3, 10), QDate(2024, 2, 28), 13},
        {QDate(2008, 2, 29), QDate(2024, 2, 28), 15},
        {QDate(2024, 5, 1), QDate(2024, 5, 1), 0},
        {QDate(), QDate(2024, 3, 5), 124},
        {QDate(), QDate(2024, 12, 30), 125},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ageInYears(c.born, c.on), c.age)
            << c.born.toString(Qt::ISODate).toStdString() << " " << c.on.toString(Qt::ISODate).toStdString();
    }
}

TEST(FatEstimate, ExactHalvesGoToEven)
{
    // Halves are exact in binary, so these rows are true ties: 14.5 goes down to 14 and 15.5 up to
    // 16. The values just beside 2.5 show that only a tie looks at evenness. For -0.5 a negative
    // zero would pass too, since it compares equal to 0.
    struct {
        double in, out;
    } const cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},       {3.5, 4},       {14.5, 14},     {15.5, 16},     {-0.5, 0},
        {-1.5, -2}, {-2.5, -2}, {2.4999999, 2}, {2.5000001, 3}, {-3.28791, -3}, {15.20559, 15}, {26.0, 26},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(roundHalfToEven(c.in), c.out) << c.in;
    }
}

TEST(FatEstimate, ConclusionBands)
{
    // Both ends of the inner bands are listed, so moving a threshold by one fails a row. The same
    // number reads differently by sex: 20 % is above average for a man but low for a woman.
    struct {
        Sex sex;
        int percent;
        const char *text;
    } const cases[] = {
        {Sex::Male, 0, "Жизненно необходимый жир"},
        {Sex::Male, 5, "Жизненно необходимый жир"},
        {Sex::Male, 6, "Очень низкий уровень жира"},
        {Sex::Male, 9, "Очень низкий уровень жира"},
        {Sex::Male, 10, "Низкий уровень жира"},
        {Sex::Male, 14, "Низкий уровень жира"},
        {Sex::Male, 15, "Средний уровень жира"},
        {Sex::Male, 19, "Средний уровень жира"},
        {Sex::Male, 20, "Выше среднего уровень жира"},
        {Sex::Male, 24, "Выше среднего уровень жира"},
        {Sex::Male, 25, "Высокий уровень жира"},
        {Sex::Male, 29, "Высокий уровень жира"},
        {Sex::Male, 30, "Ожирение"},
        {Sex::Male, 80, "Ожирение"},
        {Sex::Female, 11, "Жизненно необходимый жир"},
        {Sex::Female, 12, "Очень низкий уровень жира"},
        {Sex::Female, 15, "Очень низкий уровень жира"},
        {Sex::Female, 16, "Низкий уровень жира"},
        {Sex::Female, 20, "Низкий уровень жира"},
        {Sex::Female, 21, "Средний уровень жира"},
        {Sex::Female, 25, "Средний уровень жира"},
        {Sex::Female, 26, "Выше среднего уровень жира"},
        {Sex::Female, 30, "Выше среднего уровень жира"},
        {Sex::Female, 31, "Высокий уровень жира"},
        {Sex::Female, 39, "Высокий уровень жира"},
        {Sex::Female, 40, "Ожирение"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(conclusionFor(c.sex, c.percent), QString::fromUtf8(c.text))
            << (c.sex == Sex::Male ? "man " : "woman ") << c.percent;
}
