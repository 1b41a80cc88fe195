/*
 * Runs stored SNILS values through IsValidSnils, compares the answers with hand-worked ones, then
 * probes IsAllDigits on its own. The rows cluster where the rule changes: number 001-001-998, up
 * to which the last two digits are not examined, and sums of 99, 100, 101, 102 and 201. The loop
 * picks up a new row without further code.
 */
#include "cards/SnilsCheck.h"

#include <gtest/gtest.h>

#include <QString>

using namespace talvis::cards;

namespace {

struct SnilsCase {
    const char *value; // as stored: digits without separators
    bool valid;
    const char *why;
};

// Control sums worked out by hand (weights 9..1 over the first nine digits).
const SnilsCase kSnilsCases[] = {
    {"12345678964", true, "S = 165, 165 mod 101 = 64"},
    {"12345678965", false, "S = 165 wants 64"},
    {"00100199800", true, "001-001-998 is not above the threshold"},
    {"00100199899", true, "001-001-998: last two never examined"},
    {"00100199965", true, "001-001-999: S = 65"},
    {"00100199900", false, "001-001-999: S = 65 wants 65"},
    {"00101989999", true, "S = 99 below 100"},
    {"00101998900", true, "S = 100 gives 00"},
    {"00101999800", true, "S = 101 gives 00"},
    {"00101999901", true, "S = 102 gives 01"},
    {"00101999902", false, "S = 102 wants 01"},
    {"00299998900", true, "S = 201, remainder 100 gives 00"},
    {"00299998999", false, "S = 201 does not give 99"},
    {"11223344595", true, "S = 95"},
    {"1122334459", false, "ten digits only"},
    {"112233445955", false, "twelve digits"},
    {"11223 44595", false, "an unfilled inner position"},
    {"1122334459a", false, "a letter"},
    {"", false, "empty value (the card never checks it)"},
    {"00000000000", true, "all zeros lie below the threshold"},
};

} // namespace

TEST(SnilsCheck, EveryRowOfTheTable)
{
    for (const SnilsCase &c : kSnilsCases) {
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all
        // wrong rows.
        EXPECT_EQ(IsValidSnils(QString::fromLatin1(c.value)), c.valid) << c.value << ": " << c.why;
    }
}

TEST(SnilsCheck, AllDigitsAcceptsOnlyAsciiDigits)
{
    EXPECT_TRUE(IsAllDigits(u"0123456789"));
    // An empty view holds no offending character and passes; IsValidSnils must refuse the empty
    // value by some other test.
    EXPECT_TRUE(IsAllDigits(u""));
    EXPECT_FALSE(IsAllDigits(u"12 3"));
    EXPECT_FALSE(IsAllDigits(u"12-3"));
    EXPECT_FALSE(IsAllDigits(u"١٢٣"));  // Arabic-Indic digits are digits to Unicode, not here
    EXPECT_FALSE(IsAllDigits(u"12３")); // full-width digit
}
