#pragma once

#include "caliper/FatEstimate.h"

#include <QDate>
#include <QList>
#include <QString>

namespace talvis {
namespace dbf {
class Table;
}

namespace caliper {

// One stored measurement as the chart shows it.
struct TrendPoint {
    quint32 recNo = 0; // the record in caliper.dbf
    QDate date;
    double percent = 0; // PROZ as stored
    QString conclusion; // RES as stored
    FoldSlots folds{};  // edt1..edt5
};

// A fold site of the chart's fold lines: its slot (1..5) and a short name.
struct FoldSite {
    int slot = 0;
    QString name;
};

// A range of values on the chart's vertical axis.
struct ValueRange {
    double low = 0;
    double high = 0;
};

// The measurements of one patient over time: the points in date order, the
// conclusion bands of the patient's sex, the texts of a hovered point and
// the chart's spoken summary. Knows nothing of widgets.
class MeasurementTrend {
public:
    MeasurementTrend() = default;
    // Points in any order; they are kept in date order, measurements of one
    // day in the order given.
    MeasurementTrend(Sex sex, QList<TrendPoint> points);

    // The records the table shows now (the current patient's), without
    // moving its cursor.
    static MeasurementTrend fromTable(dbf::Table &measurements, Sex sex);

    static QString noMeasurementsText() { return QStringLiteral("Нет замеров"); }
    // The slots the sex's estimate sums, with their sites' names.
    static QList<FoldSite> foldSites(Sex sex);

    Sex sex() const { return sex_; }
    const QList<TrendPoint> &points() const { return points_; }
    bool isEmpty() const { return points_.isEmpty(); }
    // The point of a record; -1 when the record is not among them.
    int indexOfRecord(quint32 recNo) const;
    QList<ConclusionBand> bands() const { return conclusionBands(sex_); }

    // The vertical axis: the values with some room around them, on whole
    // multiples of 5 and never below 0.
    ValueRange percentRange() const;
    ValueRange foldRange() const;

    // Date, percentage, conclusion and the folds of the sex, one per line.
    QString hoverText(int index) const;
    // The latest percentage and how it changed since the first measurement:
    // "13 %, на 2 % выше, чем 12.03.2024".
    QString accessibleDescription() const;

private:
    Sex sex_ = Sex::Female;
    QList<TrendPoint> points_;
};

// A percentage as the chart writes it: "13 %", "12,5 %".
QString percentText(double percent);

} // namespace caliper
} // namespace talvis
