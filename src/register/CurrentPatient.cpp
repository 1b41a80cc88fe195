/*
 * Stores the new selection before emitting changed(), so connected slots already read the new
 * patient.
 */
#include "register/CurrentPatient.h"

namespace talvis {

void CurrentPatient::set(std::optional<Patient> patient, bool inRegister)
{
    // Without a patient the flag is forced to false, so clearing twice emits nothing the second
    // time.
    inRegister = patient && inRegister;
    if (patient == value_ && inRegister == inRegister_)
        return;
    value_ = std::move(patient);
    inRegister_ = inRegister;
    emit changed();
}

} // namespace talvis
