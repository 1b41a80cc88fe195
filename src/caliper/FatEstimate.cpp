/*
 * Turns a sex field, two dates and five folds into a fat percentage and its wording. estimateFat
 * drives the rest: the sex picks the folds to sum, the coefficients and the band limits, the age
 * comes from the two dates, and the raw result is rounded, clamped and matched to a band.
 * conclusionBands reads the same band table as conclusionFor, so ranges and verdicts share one set
 * of limits. The functions keep no state.
 */
#include "caliper/FatEstimate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace talvis::caliper {

namespace {

struct Coefficients {
    double a, b, c, d;
};

constexpr Coefficients kMale{0.27784, 0.00053, 0.12437, -3.28791};
constexpr Coefficients kFemale{0.41563, 0.00112, 0.03661, 4.03653};

struct Band {
    int maleFrom;
    int femaleFrom;
    const char16_t *text;
};

// Lower bounds, inclusive; a band reaches up to the next one.
constexpr Band kBands[] = {
    {30, 40, u"Ожирение"},
    {25, 31, u"Высокий уровень жира"},
    {20, 26, u"Выше среднего уровень жира"},
    {15, 21, u"Средний уровень жира"},
    {10, 16, u"Низкий уровень жира"},
    {6, 12, u"Очень низкий уровень жира"},
};
constexpr char16_t kEssentialFat[] = u"Жизненно необходимый жир";

} // namespace

Sex sexFromField(const QString &sexField) { return sexField == QStringLiteral("м") ? Sex::Male : Sex::Female; }

QDate zeroDate() { return QDate(1899, 12, 30); }

int ageInYears(const QDate &birthday, const QDate &on)
{
    const QDate born = birthday.isValid() ? birthday : zeroDate();
    int age = on.year() - born.year();
    // The year difference counts one too many until the birthday is reached: born 15.06.1980,
    // measured 14.06.2020 gives 40 - 1 = 39, a day later 40.
    if (on.month() < born.month() || (on.month() == born.month() && on.day() < born.day()))
        --age;
    return age;
}

double rawFatPercent(Sex sex, qint64 foldSum, int age)
{
    const Coefficients &k = sex == Sex::Male ? kMale : kFemale;
    // Converted before squaring, so S*S is a floating-point product and cannot overflow qint64. A
    // man with S = 60 at 40 gets 16.6704 - 1.908 + 4.9748 - 3.28791 = 16.449, hence 16 percent.
    const double s = static_cast<double>(foldSum);
    const double linear = k.a * s;
    const double square = k.b * s * s;
    double r = linear - square;
    r = r + k.c * age;
    r = r + k.d;
    return r;
}

double roundHalfToEven(double value)
{
    // floor keeps the fraction in 0..1 for negative values too: -2.5 gives -3 and 0.5, and the odd
    // -3 moves up to -2. Likewise 22.5 becomes 22 and 23.5 becomes 24.
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

QString conclusionFor(Sex sex, int percent)
{
    // The first match wins, so kBands must stay ordered from the highest bound down. At 22 a man
    // stops at the bound 20, a woman at 21; below the last bound the essential-fat text remains.
    for (const Band &band : kBands) {
        if (percent >= (sex == Sex::Male ? band.maleFrom : band.femaleFrom))
            return QString::fromUtf16(band.text);
    }
    return QString::fromUtf16(kEssentialFat);
}

QList<ConclusionBand> conclusionBands(Sex sex)
{
    // Starts with one open band from 0; each step closes the last band at the new lower bound and
    // opens the next. For a man that gives 0-6, 6-10, 10-15 and so on, with 30 left open.
    QList<ConclusionBand> bands{{0, std::nullopt, QString::fromUtf16(kEssentialFat)}};
    // kBands runs from the top down; the chart and its readers go upwards.
    for (auto band = std::rbegin(kBands); band != std::rend(kBands); ++band) {
        const int from = sex == Sex::Male ? band->maleFrom : band->femaleFrom;
        bands.back().to = from;
        bands.append({from, std::nullopt, QString::fromUtf16(band->text)});
    }
    return bands;
}

qint64 foldSum(Sex sex, const FoldSlots &folds)
{
    if (sex == Sex::Male)
        return folds[0] + folds[1] + folds[2] + folds[3];
    return folds[0] + folds[1] + folds[4];
}

FatEstimate estimateFat(const QString &sexField, const QDate &birthday, const QDate &measured, const FoldSlots &folds)
{
    const Sex sex = sexFromField(sexField);
    FatEstimate result;
    result.raw = rawFatPercent(sex, foldSum(sex, folds), ageInYears(birthday, measured));
    // Clamped before the conversion: a slot may hold any integer, and the
    // equation falls far below zero for very large sums.
    const double rounded = std::clamp(roundHalfToEven(result.raw), 0.0, double(INT_MAX));
    result.percent = static_cast<int>(rounded);
    result.conclusion = conclusionFor(sex, result.percent);
    result.percentCaption = QString::number(result.percent) + QStringLiteral("% жира");
    return result;
}

} // namespace talvis::caliper
