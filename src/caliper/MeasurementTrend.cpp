/*
 * Builds a patient's measurement history from the table and answers for it with axis ranges and
 * texts. fromTable reads records by number and drops those without a date; the constructor sorts
 * the points, which is why later code can take the front as the first measurement and the back as
 * the latest. Both axes go through roundedRange, and the texts share percentText and dateText, so
 * numbers and dates look alike throughout.
 */
#include "caliper/MeasurementTrend.h"

#include "caliper/MeasurementStore.h"
#include "platform/dbf/Table.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace talvis::caliper {

namespace {

// Room above and below the values, and the least height of the axis, so a
// single point or a flat line still sits inside its bands.
constexpr double kPercentRoom = 3;
constexpr double kFoldRoom = 3;
constexpr double kLeastSpan = 10;
constexpr double kStep = 5;

ValueRange roundedRange(double low, double high, double room)
{
    // Widens the values by the room, then rounds outwards to multiples of 5: 13 to 18 with room 3
    // becomes 10 to 21 and then 10 to 25. The low end stops at 0.
    ValueRange range{std::max(0.0, std::floor((low - room) / kStep) * kStep), std::ceil((high + room) / kStep) * kStep};
    // Extends upwards only, so the low end keeps its place: a single value of 1 gives 0 to 5 and
    // becomes 0 to 10, as does the empty 0 to 0.
    if (range.high - range.low < kLeastSpan)
        range.high = range.low + kLeastSpan;
    return range;
}

QString dateText(const QDate &date)
{
    // Day, month and a four-digit year, as every date the user reads.
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

// Uses the default locale's decimal sign. Format 'g' drops trailing zeros, and 15 digits hide
// binary noise: 0.1 + 0.2 is written as 0.3.
QString percentText(double percent) { return QLocale().toString(percent, 'g', 15) + QStringLiteral(" %"); }

MeasurementTrend::MeasurementTrend(Sex sex, QList<TrendPoint> points) : sex_(sex), points_(std::move(points))
{
    std::stable_sort(points_.begin(), points_.end(),
                     [](const TrendPoint &a, const TrendPoint &b) { return a.date < b.date; });
}

MeasurementTrend MeasurementTrend::fromTable(dbf::Table &measurements, Sex sex)
{
    QList<TrendPoint> points;
    for (const quint32 recNo : measurements.visibleRecNos()) {
        TrendPoint point;
        point.recNo = recNo;
        point.date = measurements.dateAt(recNo, MeasurementStore::dateField());
        // A record without a date has no place on a time axis.
        if (!point.date.isValid())
            continue;
        const QString percent = measurements.displayTextAt(recNo, MeasurementStore::fatPercentField());
        // Parsed with the C locale, whatever the user's locale is, so the decimal sign must be a
        // point. Text that is not a number, the empty one included, gives 0.
        point.percent = QLocale::c().toDouble(percent.trimmed());
        point.conclusion = measurements.textAt(recNo, MeasurementStore::conclusionField());
        for (int slot = 0; slot < 5; ++slot)
            point.folds[slot] = measurements.integerAt(recNo, MeasurementStore::slotField(slot)).value_or(0);
        points.append(point);
    }
    return MeasurementTrend(sex, std::move(points));
}

QList<FoldSite> MeasurementTrend::foldSites(Sex sex)
{
    // Must name the same slots that foldSum adds: 1 to 4 for a man, 1, 2 and 5 for a woman. Slots
    // count from 1, so readers of folds subtract 1. The order here is the order in the hover text.
    if (sex == Sex::Male) {
        return {{1, QStringLiteral("бок")},
                {2, QStringLiteral("живот")},
                {3, QStringLiteral("грудь")},
                {4, QStringLiteral("подмышка")}};
    }
    return {{5, QStringLiteral("плечо")}, {1, QStringLiteral("бок")}, {2, QStringLiteral("живот")}};
}

int MeasurementTrend::indexOfRecord(quint32 recNo) const
{
    for (int i = 0; i < points_.size(); ++i) {
        if (points_[i].recNo == recNo)
            return i;
    }
    return -1;
}

ValueRange MeasurementTrend::percentRange() const
{
    // With no points there is no element to dereference below; the axis becomes 0 to 10.
    if (points_.isEmpty())
        return roundedRange(0, 0, 0);
    const auto [low, high] = std::minmax_element(
        points_.begin(), points_.end(), [](const TrendPoint &a, const TrendPoint &b) { return a.percent < b.percent; });
    return roundedRange(low->percent, high->percent, kPercentRoom);
}

ValueRange MeasurementTrend::foldRange() const
{
    if (points_.isEmpty())
        return roundedRange(0, 0, 0);
    double low = 0, high = 0;
    // Seeds both ends from the first fold; starting from 0 would pin the low end there. Folds of
    // 20 to 30 give an axis of 15 to 35. Slots the sex does not use are left out.
    bool first = true;
    for (const TrendPoint &point : points_) {
        for (const FoldSite &site : foldSites(sex_)) {
            const double value = double(point.folds[site.slot - 1]);
            low = first ? value : std::min(low, value);
            high = first ? value : std::max(high, value);
            first = false;
        }
    }
    return roundedRange(low, high, kFoldRoom);
}

QString MeasurementTrend::hoverText(int index) const
{
    // Also covers the -1 that indexOfRecord returns for an unknown record.
    if (index < 0 || index >= points_.size())
        return QString();
    const TrendPoint &point = points_[index];
    QStringList folds;
    for (const FoldSite &site : foldSites(sex_))
        folds << QStringLiteral("%1 %2").arg(site.name).arg(point.folds[site.slot - 1]);
    QStringList lines{dateText(point.date), QStringLiteral("Жир: ") + percentText(point.percent)};
    // An empty conclusion adds no line, so the text has three or four lines.
    if (!point.conclusion.isEmpty())
        lines << point.conclusion;
    lines << QStringLiteral("Складки, мм: ") + folds.join(QStringLiteral(", "));
    return lines.join(u'\n');
}

QString MeasurementTrend::accessibleDescription() const
{
    if (points_.isEmpty())
        return noMeasurementsText();
    const TrendPoint &latest = points_.back();
    const TrendPoint &first = points_.front();
    const QString now = percentText(latest.percent);
    if (points_.size() == 1)
        return QStringLiteral("%1, единственный замер %2").arg(now, dateText(latest.date));
    // The sign picks the word and the size is written without it: from 13 to 11 the change is -2,
    // which reads as 2 % "ниже".
    const double change = latest.percent - first.percent;
    if (change == 0)
        return QStringLiteral("%1, как и %2").arg(now, dateText(first.date));
    // The inserted texts contain percent signs themselves; a single arg() call with all of them
    // replaces the markers in one pass and does not scan the inserted text again.
    return QStringLiteral("%1, на %2 %3, чем %4")
        .arg(now, percentText(std::abs(change)), change > 0 ? QStringLiteral("выше") : QStringLiteral("ниже"),
             dateText(first.date));
}

} // namespace talvis::caliper
