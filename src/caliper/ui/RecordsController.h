#pragma once

#include "caliper/MeasurementRecords.h"

#include <QObject>

#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace talvis {

class TableGridModel;
class TfmStat;

// The measurement panel of the main window: the grid dbgrd_cal over the
// measurement table, the summary lbRes and the button btn_plant. Finds its
// controls (and the window's statTimer) by name and drives MeasurementRecords.
class RecordsController : public QObject, public WizardHost {
    Q_OBJECT

public:
    RecordsController(QWidget &mainWindow, dbf::Table &dbf_cal, TfmStat &fmStat, Prompts &prompts,
                      MeasurementRecords::Sources sources);
    ~RecordsController() override;

    MeasurementRecords &records() { return *records_; }
    TableGridModel &model() { return *model_; }

    // Handlers
    void btn_plantClick() { records_->add(); }
    void dbgrd_calDblClick() { records_->edit(); }
    void dbgrd_calCellClick() { records_->refreshSummary(); }
    void dbgrd_calKeyUp(int key) { records_->keyUp(key); }

    // WizardHost
    caliper::WizardLogic &wizard() override;
    void setCaption(const QString &caption) override;
    bool showModal() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectCursorRow();
    void pauseStatTimer(bool pause);

    QWidget &window_;
    dbf::Table &table_;
    TfmStat &fmStat_;
    QTableView *grid_ = nullptr;
    QLabel *lbRes_ = nullptr;
    QPushButton *btnPlant_ = nullptr;
    QTimer *statTimer_ = nullptr;
    bool timerWasRunning_ = false;
    TableGridModel *model_ = nullptr;
    std::unique_ptr<MeasurementRecords> records_;
};

} // namespace talvis
