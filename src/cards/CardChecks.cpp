#include "cards/CardChecks.h"

#include "cards/SnilsCheck.h"
#include "platform/DateFormat.h"

namespace talvis::cards {

AcceptOutcome checkOnAccept(const QString &name, const QString &insuranceValue, const QDate &birthday,
                            const QDateTime &now)
{
    AcceptOutcome outcome;
    // The field holds whole days: a birth date after today is later than now.
    outcome.birthday = birthday.isValid() && birthday > now.date() ? now.date() : birthday;

    if (name.isEmpty()) {
        outcome.refused = true;
        outcome.focus = AcceptOutcome::Field::Name;
        outcome.message = QString::fromUtf16(kNameRequired);
    } else if (!insuranceValue.isEmpty() && !IsValidSnils(insuranceValue)) {
        outcome.refused = true;
        outcome.focus = AcceptOutcome::Field::Insurance;
        outcome.message = QString::fromUtf16(kSnilsInvalid);
    }
    return outcome;
}

std::optional<QString> checkBirthDateText(const QString &text)
{
    dates::useCardFormat();
    if (QString(text).remove(u'.').trimmed().isEmpty())
        return std::nullopt;
    if (dates::parse(text.trimmed()).isValid())
        return std::nullopt;
    return QString::fromUtf16(kBadBirthDate);
}

bool dateKeyPasses(int qtKey, Qt::KeyboardModifiers modifiers, const QString &typed)
{
    switch (qtKey) {
    case Qt::Key_Left:
    case Qt::Key_Right:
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
    if (modifiers & Qt::AltModifier)
        return true;
    // A printable character still reaches the field, as typing does.
    return typed.size() == 1 && typed.at(0).isPrint();
}

} // namespace talvis::cards
