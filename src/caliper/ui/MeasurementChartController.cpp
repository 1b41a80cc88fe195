#include "caliper/ui/MeasurementChartController.h"

#include "caliper/ui/MeasurementChart.h"
#include "caliper/ui/MeasurementChartNames.h"
#include "caliper/ui/RecordsController.h"
#include "platform/dbf/Table.h"
#include "platform/ui/Controls.h"
#include "shell/ui/Hints.h"
#include "shell/ui/MainWindowNames.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QChartView>
#include <QCursor>
#include <QSettings>
#include <QTableView>
#include <QToolTip>

namespace talvis {

MeasurementChartController::MeasurementChartController(QWidget &window, dbf::Table &dbf_cal,
                                                       RecordsController &records, CurrentPatientProvider patient,
                                                       QString userSettingsFile)
    : QObject(&window), table_(dbf_cal), records_(records), patient_(std::move(patient)),
      settingsFile_(std::move(userSettingsFile))
{
    auto &panel = requireControl<QWidget>(window, MainWindowNames::pnlCal);
    auto &grid = requireControl<QTableView>(window, MainWindowNames::dbgrd_cal);
    auto *layout = qobject_cast<QBoxLayout *>(panel.layout());
    Q_ASSERT(layout);

    auto *bar = new QWidget(&panel);
    bar->setObjectName(QLatin1String(MeasurementChartNames::pnlChartBar));
    cbShowChart_ = new QCheckBox(QStringLiteral("Показывать график"), bar);
    cbShowChart_->setObjectName(QLatin1String(MeasurementChartNames::cbShowChart));
    setHint(cbShowChart_, QStringLiteral("График замеров пациента под таблицей"));
    cbChartFolds_ = new QCheckBox(QStringLiteral("Складки, мм"), bar);
    cbChartFolds_->setObjectName(QLatin1String(MeasurementChartNames::cbChartFolds));
    setHint(cbChartFolds_, QStringLiteral("Показать складки в миллиметрах вместо процента жира"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 0, 2, 0);
    barLayout->addWidget(cbShowChart_);
    barLayout->addWidget(cbChartFolds_);
    barLayout->addStretch(1);

    chart_ = new MeasurementChart(&panel);
    chart_->setToolTip(QString());
    // Under the grid, sharing the panel's height with it.
    const int at = layout->indexOf(&grid) + 1;
    layout->insertWidget(at, bar);
    layout->insertWidget(at + 1, chart_, 3);

    const QSettings settings(settingsFile_, QSettings::IniFormat);
    cbShowChart_->setChecked(settings.value(settingsKey(), true).toBool());
    setChartShown(cbShowChart_->isChecked());

    connect(cbShowChart_, &QCheckBox::toggled, this, [this](bool shown) {
        setChartShown(shown);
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
    connect(chart_, &MeasurementChart::pointDoubleClicked, this, &MeasurementChartController::openPoint);

    refresh();
}

void MeasurementChartController::setChartShown(bool shown)
{
    chart_->setVisible(shown);
    cbChartFolds_->setEnabled(shown);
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
    bool same = visible.size() == size_t(trend_.points().size())
        && trend_.sex() == caliper::sexFromField(patient_().sex);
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
