#pragma once

#include "register/PatientStore.h"

#include <functional>

namespace talvis {

class CurrentPatient;

// The current patient as the measurement code reads it (IDX, sex, birthday,
// name); idx 0 when no patient is selected. Asked every time the patient is
// needed, so a new selection, or a changed card, is seen at once.
using PatientProvider = std::function<Patient()>;

// The register's current patient as the measurements take it: the sex
// lower-cased, as the working list holds it, so that a record stored with
// "М" is measured as a man. A patient of 0 when none is selected.
Patient measuredPatient(const CurrentPatient &current);
PatientProvider providerOf(const CurrentPatient &current);

} // namespace talvis
