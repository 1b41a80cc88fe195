#pragma once

#include "platform/Status.h"
#include "register/CurrentPatient.h"
#include "register/PatientFilters.h"

#include <QString>
#include <functional>
#include <optional>

#include <vector>

namespace talvis::dbf {
class Table;
}

namespace talvis::regexru {
class TextMatcher;
}

namespace talvis {

class Clock;
class WorkingList;

// What the main window shows while the working list is rebuilt and a patient
// is selected. The window implements it with its labels, progress bar and
// status bar; tests record the calls.
class RegisterView {
public:
    virtual ~RegisterView() = default;
    virtual void showCurrentFilters(const QString &text) = 0; // lbCurFilters
    virtual void showFound(const QString &text) = 0;          // lbSrchd
    virtual void showProgress(int percent) = 0;               // pb1
    // Status panel 0: an emphasised message (ShowStatus) or a plain progress text.
    virtual void showStatus(const QString &text) = 0;
    virtual void showProgressText(const QString &text) = 0;
    virtual void showPatientName(const QString &text) = 0; // status panel 1
    virtual void collapseFilters() = 0;
    virtual void showError(const QString &text) = 0;
    // The measurement summary (lbRes) follows the selected patient.
    virtual void refreshMeasurementSummary() = 0;
};

// The working list and the selection of the current patient: rebuilding the
// list from the register file through the filters, selecting the patient of
// the current row, incremental search, sorting and row marks.
class PatientRegister {
public:
    // pdb: read-only cursor on the register the list is built from; rdb: the
    // working list over it; people: the editing cursor; measurements: the
    // measurement records.
    PatientRegister(dbf::Table &pdb, WorkingList &rdb, dbf::Table &people, dbf::Table &measurements,
                    RegisterView &view);

    // Rebuilds the working list (refused while a rebuild runs). Afterwards the
    // list is in name order and its first row is current; the list has
    // announced one reset and one move of its current row, to that row.
    void lookupTimed(const filters::FilterControls &controls, const QString &searchText);
    bool searchBusy() const { return searchBusy_; }

    // Makes the current row's patient the current patient (read from the
    // register by its IDX) and shows it in the status bar. The measurements
    // follow the current patient: they are narrowed to it whenever it changes.
    void selectCurrentPatient();
    CurrentPatient &currentPatient() { return current_; }
    const CurrentPatient &currentPatient() const { return current_; }
    // IDX of the working list's current row, if there is one.
    std::optional<qint64> currentIdx() const;

    // The quick-search text changed: the register cursor follows it at once
    // (the delayed rebuild is the timer's business).
    void quickSearchChanged(const QString &text);

    // A character typed into the grid; returns the status text "Ищем: ...".
    QString incrementalSearch(QChar typed);
    bool isBackspace(QChar c) const { return c == QChar(8); }
    const QString &incrementalText() const { return incSearchText_; }

    // Title click on the column showing field: choose a tag, or (for CHK)
    // invert every mark.
    void titleClicked(const QString &field);
    // Cell click: on CHK the current row's mark is inverted.
    void cellClicked(const QString &field);
    // Ctrl+PgUp / Ctrl+PgDn.
    void toFirstRow();
    void toLastRow();

    // The clock that paces the progress text while the list is rebuilt (the
    // system's unless set).
    void setClock(const Clock &clock) { clock_ = &clock; }

    static QString tagForColumn(const QString &field);

private:
    // The pass over the records passing the filter: the records listed, in
    // the register's order.
    std::vector<quint32> fill(const regexru::TextMatcher &address);
    void narrowMeasurements();

    dbf::Table &pdb_;
    WorkingList &rdb_;
    dbf::Table &people_;
    dbf::Table &measurements_;
    RegisterView &view_;
    const Clock *clock_;
    bool searchBusy_ = false;
    QString incSearchText_;
    CurrentPatient current_;
};

} // namespace talvis
