#pragma once

#include "caliper/MeasurementRecords.h"

#include <QObject>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace talvis {

class CaliperLink;
class CurrentPatient;
struct CaliperState;
class TableGridModel;
class MeasurementWizard;
class Clock;
class Prompts;
struct AppTables;

// The measurement panel of the main window: the grid dbgrd_cal over the
// measurement table, the summary lbRes and the button btn_plant. Finds its
// controls (and the window's statTimer) by name and drives MeasurementRecords.
class RecordsController : public QObject, public WizardHost {
    Q_OBJECT

public:
    RecordsController(QWidget &mainWindow, dbf::Table &dbf_cal, MeasurementWizard &fmStat, Prompts &prompts,
                      MeasurementRecords::Sources sources);
    // The wizard made by makeWizard the first time a measurement needs it:
    // its pages and pictures cost more than the rest of the panel, and many
    // sessions never measure.
    RecordsController(QWidget &mainWindow, dbf::Table &dbf_cal, std::function<MeasurementWizard *()> makeWizard,
                      Prompts &prompts, MeasurementRecords::Sources sources);
    ~RecordsController() override;

    // The wizard, made now if it was not yet.
    MeasurementWizard &fmStat();

    // The sources as the program has them: the register's current patient,
    // and how to bring its selection up to date.
    static MeasurementRecords::Sources sourcesFrom(const CurrentPatient &patient, std::function<void()> selectPending);

    MeasurementRecords &records() { return *records_; }
    TableGridModel &model() { return *model_; }

    // Handlers
    void btn_plantClick() { records_->add(); }
    void dbgrd_calDblClick() { records_->edit(); }
    void dbgrd_calCellClick();
    void dbgrd_calKeyUp(int key) { records_->keyUp(key); }

    // WizardHost
    caliper::WizardLogic &wizard() override;
    void setCaption(const QString &caption) override;
    bool showModal() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cursorMoved();
    void selectCursorRow();
    void pauseStatTimer(bool pause);

    QWidget &window_;
    dbf::Table &table_;
    std::function<MeasurementWizard *()> makeWizard_;
    MeasurementWizard *fmStat_ = nullptr;
    QTableView *grid_ = nullptr;
    QLabel *lbRes_ = nullptr;
    QPushButton *btnPlant_ = nullptr;
    QTimer *statTimer_ = nullptr;
    bool timerWasRunning_ = false;
    QString dateFormat_;
    TableGridModel *model_ = nullptr;
    std::unique_ptr<MeasurementRecords> records_;
};

// Puts the measurements to work on the main window: creates the wizard fmStat
// when it is first needed (hidden, a child of the window), hands it the
// caliper's values from then on (none are lost: the caliper's values reach
// only a wizard that is shown) and drives
// the measurement panel for the register's current patient (selectPending
// brings the selection up to date before a command). Call once the tables are
// open; connect the register's summary refresh to dbgrd_calCellClick().
RecordsController *installMeasurementRecords(QWidget &window, Clock &clock, Prompts &prompts, AppTables &tables,
                                             const CurrentPatient &patient, std::function<void()> selectPending,
                                             CaliperLink &link, CaliperState &state, const QString &userSettingsFile);

} // namespace talvis
