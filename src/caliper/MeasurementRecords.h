#pragma once

#include "caliper/MeasuredPatient.h"
#include "platform/Status.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace talvis {
class Prompts;
namespace dbf {
class Table;
}
namespace caliper {
class WizardLogic;
}

// The measurement wizard window as the records see it.
class WizardHost {
public:
    virtual ~WizardHost() = default;
    virtual caliper::WizardLogic &wizard() = 0;
    virtual void setCaption(const QString &caption) = 0;
    // Shows the window modally; true when it closed with OK.
    virtual bool showModal() = 0;
};

// The measurements of the current patient in caliper.dbf: adding one through
// the wizard, editing the selected one in the wizard, deleting it, and the
// summary text of the selected one. The register keeps the table narrowed to
// the current patient; the cursor's record is the grid's current row.
class MeasurementRecords {
public:
    struct Sources {
        // The current patient; idx 0 when the working list has no row.
        PatientProvider current;
        // The current patient's record in the register (IDX and FIO); none
        // when no patient is selected or the register no longer holds it.
        std::function<std::optional<Patient>()> registered;
        // Brings the selection up to date with the working list's current
        // row before a command reads it (may stay empty).
        std::function<void()> selectPending;
    };

    MeasurementRecords(dbf::Table &measurements, WizardHost &wizard, Prompts &prompts, Sources sources);

    // Owner window of the message boxes (may stay null).
    void setOwner(QWidget *owner) { owner_ = owner; }
    // Pauses (true) and resumes (false) the main window's timer while a
    // stored measurement is being edited.
    std::function<void(bool pause)> pauseStatTimer;
    // Receives the summary text whenever it is refreshed.
    std::function<void(const QString &)> showSummary;

    void add();              // btn_plantClick
    void edit();             // dbgrd_calDblClick
    void keyUp(int key);     // dbgrd_calKeyUp: a Qt key code; reacts to Delete only
    void refreshSummary();   // dbgrd_calCellClick
    QString summary() const; // of the cursor's record

    static QString summaryText(const QString &percent, const QString &conclusion);
    static QString addCaption(const QDate &date, const QString &fio);
    static QString editCaption(const QDate &date, const QString &fio);

    // The fields of one measurement as they are written.
    static Status writeFields(dbf::Table &table, qint64 idx, const caliper::WizardLogic &wizard);

private:
    void addMeasurement();
    void editMeasurement();
    void prepareForAdd();
    void loadForEdit();
    bool store(bool appendNew, qint64 idx);
    void fail(const Status &status);

    dbf::Table &table_;
    WizardHost &host_;
    Prompts &prompts_;
    Sources sources_;
    QWidget *owner_ = nullptr;
};

} // namespace talvis
