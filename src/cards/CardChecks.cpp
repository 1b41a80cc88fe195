/*
 * Judges what was typed into the card and hands back verdicts and message texts; showing them and
 * moving the focus is left to the caller. The functions keep no state of their own, but
 * checkBirthDateText changes the program-wide date format on each call. The insurance value has to
 * arrive as bare digits, without separators.
 */
#include "cards/CardChecks.h"

#include "cards/SnilsCheck.h"
#include "platform/DateFormat.h"

namespace talvis::cards {

AcceptOutcome checkOnAccept(const QString &name, const QString &insuranceValue, const QDate &birthday,
                            const QDateTime &now)
{
    AcceptOutcome outcome;
    if (name.isEmpty()) {
        outcome.refused = true;
        outcome.focus = AcceptOutcome::Field::Name;
        outcome.message = QString::fromUtf16(kNameRequired);
    } else if (birthday.isValid() && birthday > now.date()) {
        // The field holds whole days: a birth date after today is later than now.
        outcome.refused = true;
        outcome.focus = AcceptOutcome::Field::BirthDate;
        outcome.message = QString::fromUtf16(kFutureBirthDate);
    } else if (!insuranceValue.isEmpty() && !IsValidSnils(insuranceValue)) {
        // An inner blank is a space in the value, so "123 5678901" is 11 long but fails the digit
        // test and is refused here.
        outcome.refused = true;
        outcome.focus = AcceptOutcome::Field::Insurance;
        outcome.message = QString::fromUtf16(kSnilsInvalid);
    }
    return outcome;
}

std::optional<QString> checkBirthDateText(const QString &text)
{
    dates::useCardFormat();
    // An untouched field still shows its dots, so "  .  .    " has to count as empty, not as a bad
    // date.
    if (QString(text).remove(u'.').trimmed().isEmpty())
        return std::nullopt;
    if (dates::parse(text.trimmed()).isValid())
        return std::nullopt;
    return QString::fromUtf16(kBadBirthDate);
}

QString sharedInsuranceQuestion(const QString &otherPatient)
{
    return QStringLiteral("Этот страховой номер уже записан у пациента %1. Сохранить?").arg(otherPatient.trimmed());
}

bool dateKeyPasses(int qtKey, Qt::KeyboardModifiers modifiers, const QString &typed)
{
    switch (qtKey) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return true;
    // The shortcuts every line field answers to: select-all, copy, cut,
    // paste, undo and redo, with Ctrl and with the older Insert keys.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // The match is exact, so Ctrl+Alt combinations do not enter here; the keypad flag is already
    // out of held.
    if (held == Qt::ControlModifier || held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (qtKey) {
        case Qt::Key_A:
        case Qt::Key_C:
        case Qt::Key_X:
        case Qt::Key_V:
        case Qt::Key_Z:
        case Qt::Key_Y:
        case Qt::Key_Insert:
            return true;
        default:
            break;
        }
    }
    if (qtKey == Qt::Key_Insert && held == Qt::ShiftModifier)
        return true;
    // Whatever falls past this test must type exactly one printable character, so Up or F5, which
    // bring no text, are dropped.
    if (modifiers & Qt::AltModifier)
        return true;
    // A printable character still reaches the field, as typing does.
    return typed.size() == 1 && typed.at(0).isPrint();
}

} // namespace talvis::cards
