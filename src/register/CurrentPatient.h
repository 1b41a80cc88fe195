#pragma once

#include "register/PatientStore.h"

#include <QObject>
#include <optional>

namespace talvis {

// The patient the working list's current row selects, as the register last
// selected it: the selection follows the row at the next tick of the main
// window's timer, or at once when a command asks for it. The status bar, the
// measurement panel, the wizard and the report read the patient here rather
// than from a table cursor; changed() tells them it is another patient now,
// or the same one with a changed record.
class CurrentPatient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // None while the working list has no row (and before the first selection).
    // A row whose IDX is no longer in the register selects a patient with that
    // number and nothing else (inRegister() is false).
    const std::optional<Patient> &value() const { return value_; }
    // IDX of the selected patient; 0 for none, which no patient carries.
    qint64 idx() const { return value_ ? value_->idx : 0; }
    bool inRegister() const { return value_ && inRegister_; }

    // The register's selection step. changed() is emitted once, and only when
    // the patient or its record differs from the one held.
    void set(std::optional<Patient> patient, bool inRegister = true);

signals:
    void changed();

private:
    std::optional<Patient> value_;
    bool inRegister_ = false;
};

} // namespace talvis
