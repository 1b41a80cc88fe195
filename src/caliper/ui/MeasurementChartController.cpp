#include "caliper/ui/MeasurementChartController.h"

#include "caliper/ui/MeasurementChart.h"
#include "caliper/ui/MeasurementChartNames.h"
#include "caliper/ui/RecordsController.h"
#include "platform/dbf/Table.h"
#include "platform/ui/Controls.h"
#include "shell/ui/Hints.h"
#include "shell/ui/MainWindowNames.h"

#include <QBoxLayout>
#include <QChartView>
#include <QCheckBox>
#include <QChildEvent>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLayoutItem>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QToolTip>

namespace talvis {

namespace {

// The chart's check boxes side by side, or one under the other when the
// panel is too narrow for both: they never widen the measurement panel
// beyond what its grid needs.
class BoxRow final : public QWidget {
public:
    explicit BoxRow(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override { return {rowWidth(shownBoxes()), rowHeight()}; }
    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (const QWidget *box : shownBoxes())
            width = std::max(width, box->sizeHint().width());
        return {width + kMargin * 2, rowHeight()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width, shownBoxes()); }
    // The height with every box shown, whether it is now or not.
    int heightWithAllBoxes(int width) const { return heightFor(width, boxes()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QList<QWidget *> shown = shownBoxes();
        const bool row = width() >= rowWidth(shown);
        int x = kMargin, y = 0;
        for (QWidget *box : shown) {
            box->setGeometry(x, y, box->sizeHint().width(), rowHeight());
            if (row)
                x += box->sizeHint().width() + kGap;
            else
                y += rowHeight();
        }
    }
    bool event(QEvent *event) override
    {
        // A box shown or hidden changes the row's size.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded
            || event->type() == QEvent::ChildRemoved) {
            updateGeometry();
            QResizeEvent resize(size(), size());
            resizeEvent(&resize);
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kMargin = 2;
    static constexpr int kGap = 12;

    QList<QWidget *> boxes() const { return findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly); }
    QList<QWidget *> shownBoxes() const
    {
        QList<QWidget *> shown;
        for (QWidget *box : boxes()) {
            if (!box->isHidden())
                shown << box;
        }
        return shown;
    }
    static int rowWidth(const QList<QWidget *> &boxes)
    {
        int width = kMargin * 2 - kGap;
        for (const QWidget *box : boxes)
            width += box->sizeHint().width() + kGap;
        return width;
    }
    int rowHeight() const
    {
        int height = 0;
        for (const QWidget *box : boxes())
            height = std::max(height, box->sizeHint().height());
        return height;
    }
    int heightFor(int width, const QList<QWidget *> &boxes) const
    {
        return width >= rowWidth(boxes) ? rowHeight() : int(boxes.size()) * rowHeight();
    }
};

} // namespace

MeasurementChartController::MeasurementChartController(QWidget &window, dbf::Table &dbf_cal, RecordsController &records,
                                                       PatientProvider patient, QString userSettingsFile)
    : QObject(&window),
      table_(dbf_cal),
      records_(records),
      patient_(std::move(patient)),
      settingsFile_(std::move(userSettingsFile))
{
    auto &panel = requireControl<QWidget>(window, MainWindowNames::pnlCal);
    auto &grid = requireControl<QTableView>(window, MainWindowNames::dbgrd_cal);
    grid_ = &grid;
    auto *layout = qobject_cast<QBoxLayout *>(panel.layout());
    Q_ASSERT(layout);

    auto *bar = new BoxRow(&panel);
    bar_ = bar;
    bar->setObjectName(QLatin1String(MeasurementChartNames::pnlChartBar));
    cbShowChart_ = new QCheckBox(QStringLiteral("Показывать график"), bar);
    cbShowChart_->setObjectName(QLatin1String(MeasurementChartNames::cbShowChart));
    setHint(cbShowChart_, QStringLiteral("График замеров пациента под таблицей"));
    cbChartFolds_ = new QCheckBox(QStringLiteral("Складки, мм"), bar);
    cbChartFolds_->setObjectName(QLatin1String(MeasurementChartNames::cbChartFolds));
    setHint(cbChartFolds_, QStringLiteral("Показать складки в миллиметрах вместо процента жира"));

    panel_ = &panel;
    chart_ = new MeasurementChart(&panel);
    // Under the grid, sharing the panel's height with it.
    const int at = layout->indexOf(&grid) + 1;
    layout->insertWidget(at, bar);
    layout->insertWidget(at + 1, chart_, 3);

    const QSettings settings(settingsFile_, QSettings::IniFormat);
    cbShowChart_->setChecked(settings.value(settingsKey(), true).toBool());
    fitChart();

    connect(cbShowChart_, &QCheckBox::toggled, this, [this](bool shown) {
        fitChart();
        QSettings settings(settingsFile_, QSettings::IniFormat);
        settings.setValue(settingsKey(), shown);
        settings.sync();
    });
    connect(cbChartFolds_, &QCheckBox::toggled, this, &MeasurementChartController::redraw);

    // A changed, added or deleted record changes the table's contents; a
    // new patient (a new filter) and a new grid row move its cursor.
    connect(&table_, &dbf::Table::contentsChanged, this, &MeasurementChartController::refresh);
    connect(&table_, &dbf::Table::afterScroll, this, &MeasurementChartController::followCursor);

    connect(chart_, &MeasurementChart::pointHovered, this,
            [this](int index) { QToolTip::showText(QCursor::pos(), hoverText(index), chart_->view()); });
    connect(chart_, &MeasurementChart::pointLeft, this, [] { QToolTip::hideText(); });
    connect(chart_, &MeasurementChart::bandHovered, this,
            [this](const QString &conclusion) { QToolTip::showText(QCursor::pos(), conclusion, chart_->view()); });
    connect(chart_, &MeasurementChart::pointDoubleClicked, this, &MeasurementChartController::openPoint);

    panel_->installEventFilter(this);
    refresh();
}

bool MeasurementChartController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel_
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        fitChart();
    return QObject::eventFilter(watched, event);
}

int MeasurementChartController::gridLeastHeight() const
{
    // The chart is worth less than a few rows of the grid above it.
    constexpr int kLeastRows = 3;
    int height = grid_->horizontalHeader()->height() + kLeastRows * grid_->verticalHeader()->defaultSectionSize()
                 + 2 * grid_->frameWidth();
    if (grid_->horizontalScrollBar()->isVisible())
        height += grid_->horizontalScrollBar()->height();
    return height;
}

void MeasurementChartController::fitChart()
{
    // The chart has what the panel's other controls leave; when that is too
    // little to read, it is left out, so the summary and the buttons keep
    // their room (a small window, a large scale, the filters open).
    auto *layout = qobject_cast<QBoxLayout *>(panel_->layout());
    const int width = panel_->contentsRect().width();
    int others = 0;
    int items = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == chart_ || (item->isEmpty() && item->widget() != bar_))
            continue;
        // The check boxes as they stand beside a chart that is shown.
        if (item->widget() == bar_)
            others += static_cast<BoxRow *>(bar_)->heightWithAllBoxes(width);
        else if (item->widget() == grid_)
            others += std::max(item->minimumSize().height(), gridLeastHeight());
        else
            others += item->hasHeightForWidth() ? item->heightForWidth(width) : item->minimumSize().height();
        ++items;
    }
    const QMargins margins = layout->contentsMargins();
    const int room =
        panel_->contentsRect().height() - margins.top() - margins.bottom() - others - layout->spacing() * items;
    // Before the window is laid out for showing, sizes mean nothing yet.
    const bool fits = !panel_->isVisible() || room >= MeasurementChart::kLeastHeight;
    const bool shown = cbShowChart_->isChecked() && fits;
    if (chart_->isHidden() == shown)
        chart_->setVisible(shown);
    // Its share of the panel's height never eats into the others' least.
    const int most = panel_->isVisible() ? std::max(room, MeasurementChart::kLeastHeight) : QWIDGETSIZE_MAX;
    if (chart_->maximumHeight() != most)
        chart_->setMaximumHeight(most);
    // The folds choose what the chart draws: no chart, no choice.
    if (cbChartFolds_->isHidden() == shown)
        cbChartFolds_->setVisible(shown);
}

void MeasurementChartController::refresh()
{
    trend_ = caliper::MeasurementTrend::fromTable(table_, caliper::sexFromField(patient_().sex));
    selected_ = table_.hasRecord() ? trend_.indexOfRecord(table_.recNo()) : -1;
    redraw();
}

void MeasurementChartController::followCursor()
{
    // The same records (the grid's row moved): only the highlight follows.
    const std::vector<quint32> visible = table_.visibleRecNos();
    bool same =
        visible.size() == size_t(trend_.points().size()) && trend_.sex() == caliper::sexFromField(patient_().sex);
    for (size_t i = 0; same && i < visible.size(); ++i)
        same = trend_.indexOfRecord(visible[i]) >= 0;
    if (!same) {
        refresh();
        return;
    }
    const int selected = table_.hasRecord() ? trend_.indexOfRecord(table_.recNo()) : -1;
    if (selected != selected_) {
        selected_ = selected;
        redraw();
    }
}

void MeasurementChartController::redraw()
{
    chart_->display(trend_, selected_, cbChartFolds_->isChecked());
    const QString description = trend_.accessibleDescription();
    chart_->view()->setAccessibleDescription(description);
    chart_->setAccessibleDescription(description);
}

void MeasurementChartController::openPoint(int index)
{
    if (index < 0 || index >= trend_.points().size())
        return;
    const quint32 recNo = trend_.points()[index].recNo;
    // The grid's current row follows the cursor; from there on it is the
    // grid's own double click.
    if (table_.recNo() != recNo && !table_.goTo(recNo))
        return;
    records_.dbgrd_calDblClick();
}

} // namespace talvis
