#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// A digit mask of the patient card in the classic edit-mask notation
// "999-999-999-99;0; ": "9" is an optional digit position, every other
// character of the first section is a separator shown on screen, ";0" keeps
// the separators out of the value and the last section is the character
// shown in an unfilled position.
//
// The value of a masked field is its digits without separators; an unfilled
// position among the entered digits is a space and unfilled positions at the
// end are cut off, so an untouched field has the empty value.
namespace talvis::cards {

class DigitMask {
public:
    explicit DigitMask(const QString &editMask);

    // The same mask for QLineEdit::setInputMask (digits optional).
    QString inputMask() const;
    QChar blank() const { return blank_; }
    int digitCount() const { return int(slots_.size()); }
    int shownLength() const { return int(shown_.size()); }

    QString valueFromShown(QStringView shown) const;
    QString shownFromValue(QStringView value) const;
    // Position in the shown text (0 = before the first character) where the
    // digit with this 0-based number goes; digitCount() gives the end.
    int positionOfDigit(int digit) const;

private:
    QString shown_;    // the first section: "999-999-999-99"
    QList<int> slots_; // shown positions of the digit places
    QChar blank_ = u' ';
};

// The three masks of the card.
const DigitMask &insuranceMask(); // SNILS, 11 digits
const DigitMask &medInsMask();    // medical insurance policy, 16 digits
const DigitMask &ruPassMask();    // passport series and number, 10 digits

// Where a click puts the caret, given the length of the field's value
// (digits and inner blanks): on the place of the next digit, behind the
// separators. None means the caret stays where the click put it.
std::optional<int> insuranceCaret(int valueLength); // none once 11 are entered
int ruPassCaret(int valueLength);
std::optional<int> medInsCaret(int valueLength); // none once 16 are entered

} // namespace talvis::cards
