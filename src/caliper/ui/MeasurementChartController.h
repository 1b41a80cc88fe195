#pragma once

#include "caliper/MeasuredPatient.h"
#include "caliper/MeasurementTrend.h"

#include <QObject>

class QCheckBox;
class QTableView;

namespace talvis {

namespace dbf {
class Table;
}
class MeasurementChart;
class RecordsController;

// Puts the measurement chart under the measurement grid and keeps it in
// step with the grid: the current patient's measurements, the selected
// row's point, every measurement added, changed or deleted. A check box
// hides the chart (kept in the user's settings), another one shows the
// folds instead of the percentage. Double-clicking a point edits that
// measurement as a double click on its grid row does.
class MeasurementChartController : public QObject {
    Q_OBJECT

public:
    // window: the main window holding pnlCal with dbgrd_cal; patient: the
    // working list's current row (its sex chooses bands and folds);
    // userSettingsFile: the user's own INI file that remembers the chart.
    MeasurementChartController(QWidget &window, dbf::Table &dbf_cal, RecordsController &records,
                               PatientProvider patient, QString userSettingsFile);

    MeasurementChart &chart() const { return *chart_; }
    QCheckBox &showBox() const { return *cbShowChart_; }
    QCheckBox &foldsBox() const { return *cbChartFolds_; }
    const caliper::MeasurementTrend &trend() const { return trend_; }
    // The highlighted point: the grid's current measurement; -1 for none.
    int selectedIndex() const { return selected_; }

    // The tool tip of a point.
    QString hoverText(int index) const { return trend_.hoverText(index); }
    // Makes the point's measurement the grid's current row and edits it.
    void openPoint(int index);
    // Reads the measurements again and redraws.
    void refresh();

    static QString settingsKey() { return QStringLiteral("MeasurementChart/visible"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitChart();
    int gridLeastHeight() const;
    void followCursor();
    void redraw();

    dbf::Table &table_;
    RecordsController &records_;
    QWidget *panel_ = nullptr;
    QWidget *bar_ = nullptr;
    QTableView *grid_ = nullptr;
    PatientProvider patient_;
    QString settingsFile_;
    MeasurementChart *chart_ = nullptr;
    QCheckBox *cbShowChart_ = nullptr;
    QCheckBox *cbChartFolds_ = nullptr;
    caliper::MeasurementTrend trend_;
    int selected_ = -1;
};

} // namespace talvis
