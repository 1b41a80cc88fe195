#pragma once

#include "register/PatientRegister.h"

#include <QObject>
#include <functional>
#include <memory>

class QKeyEvent;

namespace talvis {

class Clock;
class MainWindow;
class MainWindowState;
class Prompts;
class WorkingList;
class WorkingListModel;
namespace dbf {
class Table;
}

// The register's handlers on the main window: the filter roll-out, the
// quick search, the patient grid (sorting, marks, incremental search, keys)
// and the selection of the current patient through the window's timer.
class RegisterController : public QObject, public RegisterView {
    Q_OBJECT

public:
    RegisterController(MainWindow &window, Clock &clock, Prompts &prompts, MainWindowState &state, dbf::Table &pdb,
                       WorkingList &rdb, dbf::Table &people, dbf::Table &measurements);
    ~RegisterController() override;

    PatientRegister &logic() { return *register_; }
    CurrentPatient &currentPatient() { return register_->currentPatient(); }
    WorkingListModel &model() { return *model_; }

    // Hooks of the other subsystems.
    std::function<void()> onEditRequested;   // Enter or double click on a row
    std::function<void()> onDeleteRequested; // Delete released in the grid
    std::function<void()> onSummaryRefresh;  // the measurement summary lbRes

    // Selects the list's current row's patient now, whether or not the timer
    // has run yet (commands on the current patient call it first).
    void selectNow();

    // After a patient was added or edited: the list is rebuilt and put on
    // the row of idx; false when that patient is not in the list.
    bool rebuildAndSelect(qint64 idx);
    // The current row's patient was removed: the row goes, the next one is current.
    void removeCurrentRow();

    void LookupTimed();
    void btApplyClick();
    void btFindClick();
    void edSearchChange(const QString &text);
    void rdbAfterScroll();

signals:
    // rdbAfterScroll() ran: the working list's current row moved.
    void afterScrollHandled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // RegisterView
    void showCurrentFilters(const QString &text) override;
    void showFound(const QString &text) override;
    void showProgress(int percent) override;
    void showStatus(const QString &text) override;
    void showProgressText(const QString &text) override;
    void showPatientName(const QString &text) override;
    void collapseFilters() override;
    void showError(const QString &text) override;
    void refreshMeasurementSummary() override;

    filters::FilterControls filterControls() const;
    QString fieldOfColumn(int column) const;
    void followCursor();
    void showSortIndicator();
    void rdbgrKeyPress(QKeyEvent *event);
    void rdbgrKeyUp(QKeyEvent *event);
    void changeGridFont(int points);

    MainWindow &window_;
    Prompts &prompts_;
    MainWindowState &state_;
    WorkingList &rdb_;
    dbf::Table &people_;
    std::unique_ptr<PatientRegister> register_;
    WorkingListModel *model_ = nullptr;
    bool syncing_ = false;
};

} // namespace talvis
