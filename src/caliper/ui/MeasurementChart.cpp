#include "caliper/ui/MeasurementChart.h"
#include "caliper/ui/MeasurementChartNames.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QValueAxis>

#include <cmath>
#include <limits>

namespace talvis {

using caliper::MeasurementTrend;
using caliper::TrendPoint;

namespace {

// Conclusion bands from the lowest upwards: cool for little fat, green in
// the middle, warm for much; faint, so the points stay in front.
const QColor kBandColours[] = {
    QColor(70, 130, 220), QColor(90, 180, 220), QColor(120, 200, 140), QColor(60, 170, 80),
    QColor(240, 180, 70), QColor(240, 130, 60), QColor(220, 70, 60),
};
constexpr int kBandAlpha = 55;
const QColor kLineColour(20, 60, 140);
const QColor kHighlightColour(230, 90, 0);
const QColor kFoldColours[] = {QColor(20, 60, 140), QColor(200, 60, 40), QColor(40, 140, 60), QColor(140, 60, 160)};

// Days of room left and right of the points.
constexpr qint64 kLeastRoomDays = 15;

QFont smallFont(const QFont &base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

} // namespace

MeasurementChart::MeasurementChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QLatin1String(MeasurementChartNames::pnlChart));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The pages' least sizes are not the chart's (see the size policy below).
    stack_->setSizeConstraint(QLayout::SetNoConstraint);

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setMargins(QMargins(2, 4, 6, 2));
    chart_->setBackgroundRoundness(0);
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setFont(smallFont(font(), 10));
    // A narrow panel shortens the sites' names; the whole name on hovering.
    chart_->legend()->setShowToolTips(true);
    view_ = new QChartView(chart_);
    view_->setObjectName(QLatin1String(MeasurementChartNames::chartCal));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setAccessibleName(QStringLiteral("График замеров"));
    // The chart takes what the panel has left; it never widens the panel
    // or squeezes the texts around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    axisX_ = new QCategoryAxis;
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setLabelsFont(smallFont(font(), 11));
    // An axis first laid out over an empty range may never show labels
    // afterwards; any real range will do until there are points.
    axisX_->setRange(0, 1);
    axisY_ = new QValueAxis;
    axisY_->setLabelFormat(QStringLiteral("%d"));
    axisY_->setLabelsFont(smallFont(font(), 11));
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);

    lbNoMeasurements_ = new QLabel(MeasurementTrend::noMeasurementsText());
    lbNoMeasurements_->setObjectName(QLatin1String(MeasurementChartNames::lbNoMeasurements));
    lbNoMeasurements_->setAlignment(Qt::AlignCenter);
    lbNoMeasurements_->setMinimumHeight(40);

    stack_->addWidget(view_);
    stack_->addWidget(lbNoMeasurements_);
    stack_->setCurrentWidget(lbNoMeasurements_);

    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        placeDateLabels();
        placeBandLabels();
    });
}

double MeasurementChart::xOf(const QDate &date) { return double(QDateTime(date, QTime(12, 0)).toMSecsSinceEpoch()); }

void MeasurementChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Too low for axes and points to mean anything: blank rather than a smear.
    chart_->setVisible(height() >= kLeastHeight);
}

bool MeasurementChart::showsChart() const { return stack_->currentWidget() == view_; }

void MeasurementChart::clearSeries()
{
    qDeleteAll(bandLabels_);
    bandLabels_.clear();
    bands_.clear();
    foldLines_.clear();
    percentPoints_ = nullptr;
    highlight_ = nullptr;
    chart_->removeAllSeries();
}

void MeasurementChart::attach(QXYSeries *series)
{
    chart_->addSeries(series);
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
}

void MeasurementChart::attachArea(QAreaSeries *series)
{
    chart_->addSeries(series);
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
}

void MeasurementChart::display(const MeasurementTrend &trend, int selected, bool folds)
{
    clearSeries();
    trend_ = trend;
    folds_ = folds;
    if (trend.isEmpty()) {
        stack_->setCurrentWidget(lbNoMeasurements_);
        return;
    }
    stack_->setCurrentWidget(view_);

    const QList<TrendPoint> &points = trend.points();
    const QDate first = points.front().date;
    const QDate last = points.back().date;
    const qint64 room = std::max(kLeastRoomDays, first.daysTo(last) / 8);
    xLow_ = xOf(first.addDays(-room));
    xHigh_ = xOf(last.addDays(room));
    axisX_->setRange(xLow_, xHigh_);
    axisX_->setStartValue(xLow_);
    for (const QString &label : axisX_->categoriesLabels())
        axisX_->remove(label);
    placeDateLabels();

    range_ = folds ? trend.foldRange() : trend.percentRange();
    axisY_->setRange(range_.low, range_.high);
    const double span = range_.high - range_.low;
    const double step = span <= 20 ? 5 : span <= 50 ? 10 : 20;
    axisY_->setTickType(QValueAxis::TicksDynamic);
    axisY_->setTickAnchor(0);
    axisY_->setTickInterval(step);

    if (!folds) {
        addBands();
        auto *line = new QLineSeries;
        line->setName(QStringLiteral("Жир, %"));
        line->setPen(QPen(kLineColour, 2));
        line->setPointsVisible(true);
        line->setMarkerSize(7);
        for (const TrendPoint &point : points)
            line->append(xOf(point.date), point.percent);
        attach(line);
        watch(line);
        percentPoints_ = line;
        chart_->legend()->hide();
    } else {
        int colour = 0;
        for (const caliper::FoldSite &site : MeasurementTrend::foldSites(trend.sex())) {
            auto *line = new QLineSeries;
            QString name = site.name;
            name[0] = name[0].toUpper();
            line->setName(name);
            line->setPen(QPen(kFoldColours[colour++ % std::size(kFoldColours)], 2));
            line->setPointsVisible(true);
            line->setMarkerSize(7);
            for (const TrendPoint &point : points)
                line->append(xOf(point.date), double(point.folds[site.slot - 1]));
            attach(line);
            watch(line);
            foldLines_ << line;
        }
        chart_->legend()->setAlignment(Qt::AlignBottom);
        chart_->legend()->show();
    }

    highlight_ = new QScatterSeries;
    highlight_->setName(QStringLiteral("Выбранный замер"));
    highlight_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    highlight_->setMarkerSize(13);
    highlight_->setColor(kHighlightColour);
    highlight_->setBorderColor(Qt::white);
    if (selected >= 0 && selected < points.size()) {
        const TrendPoint &point = points[selected];
        if (!folds) {
            highlight_->append(xOf(point.date), point.percent);
        } else {
            for (const caliper::FoldSite &site : MeasurementTrend::foldSites(trend.sex()))
                highlight_->append(xOf(point.date), double(point.folds[site.slot - 1]));
        }
    }
    attach(highlight_);
    watch(highlight_);
    // The highlight is no line of its own in the legend.
    if (const auto markers = chart_->legend()->markers(highlight_); !markers.isEmpty())
        markers.front()->setVisible(false);
    placeBandLabels();
}

void MeasurementChart::addBands()
{
    int colour = 0;
    for (const caliper::ConclusionBand &band : trend_.bands()) {
        // Whole percentages are what the conclusions sort; a band reaches
        // half a percent either side of its own, so each point lies inside
        // its conclusion's band and never on an edge.
        const double from = band.from == 0 ? range_.low : band.from - 0.5;
        const double to = band.to ? *band.to - 0.5 : range_.high;
        const double low = std::max(from, range_.low);
        const double high = std::min(to, range_.high);
        const QColor tint = kBandColours[colour++ % std::size(kBandColours)];
        if (high <= low)
            continue;
        auto *upper = new QLineSeries;
        upper->append(xLow_, high);
        upper->append(xHigh_, high);
        auto *lower = new QLineSeries;
        lower->append(xLow_, low);
        lower->append(xHigh_, low);
        auto *area = new QAreaSeries(upper, lower);
        upper->setParent(area);
        lower->setParent(area);
        area->setName(band.text);
        QColor fill = tint;
        fill.setAlpha(kBandAlpha);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        attachArea(area);
        bands_ << area;
        // The band's name also on hovering it: a thin band has no room to
        // write it.
        connect(area, &QAreaSeries::hovered, this, [this, name = band.text](const QPointF &, bool entered) {
            if (entered)
                emit bandHovered(name);
        });

        auto *label = new QGraphicsSimpleTextItem(band.text, chart_);
        label->setFont(smallFont(font(), 10));
        label->setBrush(tint.darker(220));
        label->setZValue(1);
        bandLabels_ << label;
    }
}

void MeasurementChart::placeDateLabels()
{
    // The measurements' own dates, left to right, each where there is room
    // for it beside the one before; the latest is kept before the one it
    // would crowd, unless that is the first. Before the chart is laid out
    // every date is listed.
    QList<QDate> days;
    for (const TrendPoint &point : trend_.points()) {
        if (days.isEmpty() || days.back() != point.date)
            days << point.date;
    }
    const QRectF plot = chart_->plotArea();
    const double pixelsPerMs = plot.isEmpty() ? 0 : plot.width() / std::max(1.0, xHigh_ - xLow_);
    const double room = QFontMetrics(axisX_->labelsFont()).horizontalAdvance(QStringLiteral("00.00.00000"));
    QList<QDate> shown;
    for (const QDate &day : days) {
        const bool crowded = !shown.isEmpty() && (xOf(day) - xOf(shown.back())) * pixelsPerMs < room;
        if (!crowded)
            shown << day;
        else if (day == days.back() && shown.size() > 1)
            shown.back() = day;
    }
    QStringList labels;
    for (const QDate &day : shown)
        labels << day.toString(QStringLiteral("dd.MM.yyyy"));
    // Changing the labels lays the chart out again: only when they differ.
    if (labels == axisX_->categoriesLabels())
        return;
    for (const QString &label : axisX_->categoriesLabels())
        axisX_->remove(label);
    for (int i = 0; i < shown.size(); ++i)
        axisX_->append(labels[i], xOf(shown[i]));
}

void MeasurementChart::placeBandLabels()
{
    const QRectF plot = chart_->plotArea();
    if (plot.isEmpty())
        return;
    for (int i = 0; i < bands_.size() && i < bandLabels_.size(); ++i) {
        QGraphicsSimpleTextItem *label = bandLabels_[i];
        const QList<QPointF> upper = bands_[i]->upperSeries()->points();
        const QList<QPointF> lower = bands_[i]->lowerSeries()->points();
        const double top = chart_->mapToPosition(upper.front(), bands_[i]).y();
        const double bottom = chart_->mapToPosition(lower.front(), bands_[i]).y();
        const QFontMetrics metrics(label->font());
        const QString name = bands_[i]->name();
        // A band too thin for its name shows it only when hovered.
        if (bottom - top < metrics.height()) {
            label->hide();
            continue;
        }
        label->setText(metrics.elidedText(name, Qt::ElideRight, int(plot.width()) - 6));
        label->setPos(plot.left() + 3, top + (bottom - top - metrics.height()) / 2);
        label->show();
    }
}

void MeasurementChart::watch(QXYSeries *series)
{
    connect(series, &QXYSeries::hovered, this, [this](const QPointF &value, bool entered) {
        if (!entered) {
            emit pointLeft();
            return;
        }
        if (const int index = indexAt(value); index >= 0)
            emit pointHovered(index);
    });
    // Reported once the click's handling has returned: what it opens may
    // change the measurements, and drawing them anew deletes the series
    // (and its item) that the click is still being delivered to.
    connect(series, &QXYSeries::doubleClicked, this, [this](const QPointF &value) {
        if (const int index = indexAt(value); index >= 0)
            QMetaObject::invokeMethod(
                this, [this, index] { emit pointDoubleClicked(index); }, Qt::QueuedConnection);
    });
}

int MeasurementChart::indexAt(const QPointF &value) const
{
    // The nearest point on the chart's own scale: a hovered line reports a
    // value between its points.
    const double xSpan = std::max(1.0, xHigh_ - xLow_);
    const double ySpan = std::max(1.0, range_.high - range_.low);
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    const QList<TrendPoint> &points = trend_.points();
    for (int i = 0; i < points.size(); ++i) {
        QList<double> ys;
        if (!folds_) {
            ys << points[i].percent;
        } else {
            for (const caliper::FoldSite &site : MeasurementTrend::foldSites(trend_.sex()))
                ys << double(points[i].folds[site.slot - 1]);
        }
        for (const double y : ys) {
            const double dx = (xOf(points[i].date) - value.x()) / xSpan;
            const double dy = (y - value.y()) / ySpan;
            const double distance = dx * dx + dy * dy;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
    }
    return best;
}

} // namespace talvis
