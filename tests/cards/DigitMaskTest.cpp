/*
 * Checks the masks for the insurance number, the policy and the passport without any widget. The
 * first test covers the mask text given to Qt and the lengths, the second the way between the
 * shown text and the stored value, and the rest the caret position for a value of a given length.
 * Shown text carries separators and padding, while a value carries neither.
 */
#include "cards/DigitMask.h"

#include <gtest/gtest.h>

using namespace talvis::cards;

TEST(DigitMask, QtMaskKeepsSeparatorsAndMakesDigitsOptional)
{
    EXPECT_EQ(insuranceMask().inputMask(), QStringLiteral("000-000-000-00; "));
    EXPECT_EQ(medInsMask().inputMask(), QStringLiteral("0000-0000-0000-0000; "));
    EXPECT_EQ(ruPassMask().inputMask(), QStringLiteral("00 00 000000; "));
    // Each 9 becomes 0, which in a Qt mask allows a digit without demanding it. The middle part of
    // the source mask is dropped and the last, the blank character, is carried over.
    EXPECT_EQ(DigitMask(QStringLiteral("99.99;0;_")).inputMask(), QStringLiteral("00.00;_"));
    EXPECT_EQ(insuranceMask().digitCount(), 11);
    EXPECT_EQ(medInsMask().digitCount(), 16);
    EXPECT_EQ(ruPassMask().digitCount(), 10);
    // The shown length is the digits plus the separators: 11 + 3 = 14, 16 + 3 = 19 and 10 + 2 =
    // 12.
    EXPECT_EQ(insuranceMask().shownLength(), 14);
    EXPECT_EQ(medInsMask().shownLength(), 19);
    EXPECT_EQ(ruPassMask().shownLength(), 12);
}

// A blank between digits keeps its place in the value, or the digits after it would move: "123-
// -   -5 " gives 123, six blanks and 5.
TEST(DigitMask, ValueIsDigitsWithInnerBlanksAndNoTrailingBlanks)
{
    struct Case {
        const DigitMask &mask;
        QString shown;
        QString value;
    } cases[] = {
        {insuranceMask(), QStringLiteral("   -   -   -  "), QString()},
        {insuranceMask(), QStringLiteral("123-4  -   -  "), QStringLiteral("1234")},
        {insuranceMask(), QStringLiteral("123-456-789-64"), QStringLiteral("12345678964")},
        {insuranceMask(), QStringLiteral("12 -4  -   -  "), QStringLiteral("12 4")},
        {insuranceMask(), QStringLiteral("123-   -   -5 "), QStringLiteral("123      5")},
        {ruPassMask(), QStringLiteral("45 06 123456"), QStringLiteral("4506123456")},
        {ruPassMask(), QStringLiteral("45 0        "), QStringLiteral("450")},
        {medInsMask(), QStringLiteral("1234-5678-    -    "), QStringLiteral("12345678")},
        {insuranceMask(), QStringLiteral("123-4"), QStringLiteral("1234")}, // shorter text
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.mask.valueFromShown(c.shown), c.value) << c.shown.toStdString();
        // Only a text of full length can come back the same. "123-4" gives the value 1234, which
        // is shown padded to 14 characters.
        if (c.shown.size() == c.mask.shownLength()) {
            EXPECT_EQ(c.mask.shownFromValue(c.value), c.shown) << c.value.toStdString();
        }
    }
}

// The caret is the length plus one for each full group of three: 3 gives 4, 9 gives 12, 10 gives
// 13. From 11 digits on there is no position.
TEST(DigitMask, CaretForSnilsGoesBehindTheSeparators)
{
    // valueLength -> caret; none for a full number.
    const std::optional<int> expected[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, std::nullopt, std::nullopt};
    for (int length = 0; length < int(std::size(expected)); ++length) {
        EXPECT_EQ(insuranceCaret(length), expected[length]) << "L = " << length;
    }
}

// Separators follow the 2nd and the 4th digit, so 2 gives 3 and 4 gives 6. A full number still has
// a caret, 12, which is the end of the text.
TEST(DigitMask, CaretForPassportSkipsTheSpaces)
{
    const int expected[] = {0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 12};
    for (int length = 0; length < int(std::size(expected)); ++length) {
        EXPECT_EQ(ruPassCaret(length), expected[length]) << "L = " << length;
    }
}

// One more place for each full group of four: 8 + 2 = 10, 15 + 3 = 18.
TEST(DigitMask, CaretForPolicyGoesBehindItsSeparators)
{
    struct Case {
        int length;
        std::optional<int> caret;
    } cases[] = {{0, 0}, {3, 3}, {4, 5}, {7, 8}, {8, 10}, {12, 15}, {15, 18}, {16, std::nullopt}};
    for (const Case &c : cases) {
        EXPECT_EQ(medInsCaret(c.length), c.caret) << "L = " << c.length;
    }
}
