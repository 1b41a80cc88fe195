#pragma once

#include "platform/Status.h"

#include <QString>
#include <optional>

// What the patient commands need of the working list shown in the main grid.
// The register implements it; the commands never touch the list's table.
namespace talvis::cards {

class PatientListHook {
public:
    virtual ~PatientListHook() = default;
    // IDX of the list's current row; none when the list has no rows.
    virtual std::optional<qint64> currentIdx() const = 0;
    // Narrows the register and the measurement table to the current row's
    // patient now, without waiting for the status timer.
    virtual void selectCurrentPatient() = 0;
    // Narrows the measurement table to the patient with this IDX (the
    // register knows how its tables are narrowed to one patient).
    virtual Status narrowMeasurementsTo(qint64 idx) = 0;
    // Rebuilds the list under its current filters and quick search and puts it
    // on the row with this IDX; false when no such row is in the list.
    virtual bool rebuildAndSelect(qint64 idx) = 0;
    // Drops the current row after its patient was removed; the list moves on
    // to the following row.
    virtual void removeCurrentRow() = 0;
    // The emphasised status-bar notice.
    virtual void showStatus(const QString &text) = 0;
    // The result label of the current measurement follows the selection.
    virtual void refreshSummary() = 0;
};

} // namespace talvis::cards
