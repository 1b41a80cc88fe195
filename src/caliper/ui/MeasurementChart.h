#pragma once

#include "caliper/MeasurementTrend.h"

#include <QWidget>

class QAreaSeries;
class QChart;
class QChartView;
class QCheckBox;
class QCategoryAxis;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QStackedLayout;
class QValueAxis;
class QXYSeries;

namespace talvis {

// The chart of one patient's measurements: the body-fat percentage over the
// dates with the conclusion bands of the patient's sex behind it, or the
// folds of the sex's sites as lines; the selected measurement's point
// stands out. With no measurement it says so. It only draws: what it shows
// comes from display(), and hovering or double-clicking a point is reported
// by the point's index in the trend.
class MeasurementChart : public QWidget {
    Q_OBJECT

public:
    explicit MeasurementChart(QWidget *parent = nullptr);

    // selected: the index of the highlighted point, -1 for none.
    void display(const caliper::MeasurementTrend &trend, int selected, bool folds);

    QChartView *view() const { return view_; }
    QChart *chart() const { return chart_; }
    QLabel *noMeasurementsLabel() const { return lbNoMeasurements_; }
    // What the chart shows now.
    bool showsChart() const;

    // The series as drawn, for their readers (tests, the controller).
    QXYSeries *percentSeries() const { return percentPoints_; }
    QScatterSeries *highlightSeries() const { return highlight_; }
    const QList<QAreaSeries *> &bandSeries() const { return bands_; }
    const QList<QLineSeries *> &foldSeries() const { return foldLines_; }
    // Time runs along x in ms since the epoch; the labels are the dates of
    // the measurements that have room for theirs.
    QCategoryAxis *dateAxis() const { return axisX_; }
    QValueAxis *valueAxis() const { return axisY_; }

    // A point's x value: noon of its day, in ms since the epoch.
    static double xOf(const QDate &date);

    // Below this height the chart is left blank.
    static constexpr int kLeastHeight = 90;

signals:
    void pointHovered(int index);
    void pointLeft();
    void bandHovered(const QString &conclusion);
    void pointDoubleClicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void clearSeries();
    void addBands();
    void placeBandLabels();
    void placeDateLabels();
    void watch(QXYSeries *series);
    int indexAt(const QPointF &value) const;
    void attach(QXYSeries *series);
    void attachArea(QAreaSeries *series);

    QStackedLayout *stack_ = nullptr;
    QChartView *view_ = nullptr;
    QChart *chart_ = nullptr;
    QLabel *lbNoMeasurements_ = nullptr;
    QCategoryAxis *axisX_ = nullptr;
    QValueAxis *axisY_ = nullptr;
    QXYSeries *percentPoints_ = nullptr;
    QScatterSeries *highlight_ = nullptr;
    QList<QAreaSeries *> bands_;
    QList<QLineSeries *> foldLines_;
    QList<QGraphicsSimpleTextItem *> bandLabels_;
    caliper::MeasurementTrend trend_;
    bool folds_ = false;
    caliper::ValueRange range_;
    double xLow_ = 0;
    double xHigh_ = 0;
};

} // namespace talvis
