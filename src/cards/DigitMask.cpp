/*
 * Translates between the digits a field stores and the text it shows, both driven by one mask
 * string. The constructor records where the digit places sit, and the conversions and caret
 * positions are worked out from that list. The three card masks are built once, on first use, and
 * shared by reference.
 */
#include "cards/DigitMask.h"

#include <QStringList>

namespace talvis::cards {

namespace {
constexpr QChar kDigitPlace = u'9';
// Characters QLineEdit's input mask reads as mask letters or metacharacters.
const QString kQtMaskSpecials = QStringLiteral("AaNnXx90DdHhBb#><!\\[]{};");
} // namespace

DigitMask::DigitMask(const QString &editMask)
{
    // "99 99 999999;0; " splits into the shown part, "0" and a space; the middle section is not
    // read.
    const QStringList sections = editMask.split(u';');
    shown_ = sections.value(0);
    if (sections.size() > 2 && !sections.at(2).isEmpty())
        blank_ = sections.at(2).at(0);
    for (int i = 0; i < shown_.size(); ++i) {
        if (shown_.at(i) == kDigitPlace)
            slots_.append(i);
    }
}

QString DigitMask::inputMask() const
{
    QString mask;
    for (QChar c : shown_) {
        if (c == kDigitPlace) {
            mask += u'0'; // an optional digit in QLineEdit's notation
        } else {
            // Without the backslash QLineEdit would take such a separator for a mask letter.
            if (kQtMaskSpecials.contains(c))
                mask += u'\\';
            mask += c;
        }
    }
    return mask + u';' + blank_;
}

QString DigitMask::valueFromShown(QStringView shown) const
{
    QString value;
    for (int pos : slots_) {
        // A text shorter than the mask reads as unfilled from there on.
        const QChar c = pos < shown.size() ? shown.at(pos) : blank_;
        value += c == blank_ ? QChar(u' ') : c;
    }
    // Only the tail is cut: "12 -4" gives "12 4", so the 4 keeps its place.
    while (value.endsWith(u' '))
        value.chop(1);
    return value;
}

QString DigitMask::shownFromValue(QStringView value) const
{
    QString shown;
    int digit = 0;
    for (int i = 0; i < shown_.size(); ++i) {
        if (shown_.at(i) != kDigitPlace) {
            shown += shown_.at(i);
            continue;
        }
        // Digits beyond the last place are ignored, and a short value leaves the remaining places
        // blank.
        const QChar c = digit < value.size() ? value.at(digit) : blank_;
        shown += c == u' ' ? blank_ : c;
        ++digit;
    }
    return shown;
}

int DigitMask::positionOfDigit(int digit) const
{
    if (digit < 0)
        return 0;
    if (digit >= slots_.size())
        return shownLength();
    // Digit 3 of "999-999-999-99" sits at position 4, behind the first dash.
    return slots_.at(digit);
}

const DigitMask &insuranceMask()
{
    static const DigitMask mask(QStringLiteral("999-999-999-99;0; "));
    return mask;
}

const DigitMask &medInsMask()
{
    static const DigitMask mask(QStringLiteral("9999-9999-9999-9999;0; "));
    return mask;
}

const DigitMask &ruPassMask()
{
    static const DigitMask mask(QStringLiteral("99 99 999999;0; "));
    return mask;
}

std::optional<int> insuranceCaret(int valueLength)
{
    if (valueLength >= insuranceMask().digitCount())
        return std::nullopt;
    return insuranceMask().positionOfDigit(valueLength);
}

// A full number puts the caret at the end, position 12, where the other two fields return none.
int ruPassCaret(int valueLength) { return ruPassMask().positionOfDigit(valueLength); }

std::optional<int> medInsCaret(int valueLength)
{
    if (valueLength >= medInsMask().digitCount())
        return std::nullopt;
    return medInsMask().positionOfDigit(valueLength);
}

} // namespace talvis::cards
