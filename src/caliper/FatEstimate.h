#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// Body-fat percentage from skinfolds (Jackson-Pollock type quadratic
// equations), rounded to a whole percent and put into words.
namespace talvis::caliper {

enum class Sex { Male, Female };

// Exactly "м" is a man; every other value, the empty one included, a woman.
Sex sexFromField(const QString &sexField);

// The date an empty birthday field reads as.
QDate zeroDate();

// Completed years on the given day; a null birthday counts from zeroDate().
int ageInYears(const QDate &birthday, const QDate &on);

// The raw percentage a*S - b*S*S + c*A + d, evaluated in that order.
double rawFatPercent(Sex sex, qint64 foldSum, int age);

// Nearest whole number, an exact half going to the even neighbour.
double roundHalfToEven(double value);

// The verbal conclusion for a rounded, non-negative percentage.
QString conclusionFor(Sex sex, int percent);

// One conclusion's range of rounded percentages: from `from` (inclusive) up
// to `to` (exclusive); the last one has no upper end.
struct ConclusionBand {
    int from = 0;
    std::optional<int> to;
    QString text;
};

// The sex's conclusions from the lowest percentage upwards, the first from 0.
QList<ConclusionBand> conclusionBands(Sex sex);

// The five fold folds edt1..edt5 of the conclusion page, in that order.
using FoldSlots = std::array<qint64, 5>;

// Slots summed for the sex: edt1..edt4 for a man, edt1 + edt2 + edt5 for a woman.
qint64 foldSum(Sex sex, const FoldSlots &folds);

struct FatEstimate {
    double raw = 0;
    int percent = 0;        // rounded, never below 0
    QString conclusion;     // for lbl_zakl and RES
    QString percentCaption; // for lbl_proz: "23% жира"
};

FatEstimate estimateFat(const QString &sexField, const QDate &birthday, const QDate &measured, const FoldSlots &folds);

} // namespace talvis::caliper
