#include "cards/SnilsCheck.h"

namespace talvis::cards {

namespace {
constexpr int kSnilsLength = 11;
constexpr int kNumberDigits = 9;
// Numbers up to this one were issued before the control number existed.
constexpr int kLastUncheckedNumber = 1001998;

// The digits as a decimal number; the caller has checked they are digits.
int decimal(QStringView digits)
{
    int n = 0;
    for (QChar c : digits)
        n = n * 10 + (c.unicode() - u'0');
    return n;
}
} // namespace

bool IsAllDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool IsValidSnils(QStringView value)
{
    if (value.size() != kSnilsLength || !IsAllDigits(value))
        return false;
    if (decimal(value.left(kNumberDigits)) <= kLastUncheckedNumber)
        return true;

    int sum = 0;
    for (int i = 0; i < kNumberDigits; ++i)
        sum += (value[i].unicode() - u'0') * (kNumberDigits - i);

    int control = 0;
    if (sum < 100)
        control = sum;
    else if (sum > 101)
        control = (sum % 101) % 100; // a remainder of 100 counts as 0
    return control == decimal(value.mid(kNumberDigits));
}

} // namespace talvis::cards
