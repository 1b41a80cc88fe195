#pragma once

#include <QStringView>

// The check of the personal insurance account number (SNILS) as the patient
// card applies it on accept. The value is the 11 digits without separators.
namespace talvis::cards {

// True when every character is one of "0" to "9" (an empty text passes).
bool IsAllDigits(QStringView text);

// 11 digits whose last two are the control number of the first nine. Numbers
// up to 001-001-998 predate the control number and pass with any last two.
bool IsValidSnils(QStringView value);

} // namespace talvis::cards
