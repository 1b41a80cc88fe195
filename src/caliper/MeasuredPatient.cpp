/*
 * Adapts the register's current patient for measuring; without the lower-casing, sexFromField
 * would take "М" for a woman.
 */
#include "caliper/MeasuredPatient.h"

#include "platform/Cp1251.h"
#include "register/CurrentPatient.h"

namespace talvis {

Patient measuredPatient(const CurrentPatient &current)
{
    Patient patient = current.value().value_or(Patient{});
    patient.sex = cp1251::lower(patient.sex);
    return patient;
}

PatientProvider providerOf(const CurrentPatient &current)
{
    // Captures a reference, so the CurrentPatient must outlive every copy of the provider.
    return [&current] { return measuredPatient(current); };
}

} // namespace talvis
