#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The checks the patient card runs on its own input, kept apart from the
// widgets: the accept check, the birth date check on leaving the field and
// the key filter of the date fields.
namespace talvis::cards {

inline constexpr char16_t kNameRequired[] = u"ФИО заполнять обязательно!";
inline constexpr char16_t kSnilsInvalid[] = u"Страховой номер заполнен неверно!";
inline constexpr char16_t kBadBirthDate[] = u"Неверный формат даты рождения.\rПовторите попытку ввода.";

// What the accept check decided.
struct AcceptOutcome {
    enum class Field { None, Name, Insurance };
    // The birth date to show afterwards: a date in the future becomes today
    // even when a later step refuses.
    QDate birthday;
    bool refused = false;
    Field focus = Field::None; // where the user has to correct
    QString message;           // the warning to show when refused
};

// The accept check in its order: birth date, name, then insurance number.
// A name of spaces counts as filled; an empty insurance number is not checked.
AcceptOutcome checkOnAccept(const QString &name, const QString &insuranceValue, const QDate &birthday,
                            const QDateTime &now);

// The birth date check on leaving the field. It switches the program-wide
// date format to day.month.year and returns the message to show when the
// text is filled but no date; none for an empty field or a good date.
std::optional<QString> checkBirthDateText(const QString &text);

// The key filter of the card's date fields: true when a key press may reach
// the field. Left, Right and the digit keys pass; so does any key that types a
// character (the field itself takes only digits), and the keys the dialog
// handles before the field sees them (Tab, Esc, Enter, Alt accelerators).
// Backspace, Delete, Home, End, Up and Down are discarded.
bool dateKeyPasses(int qtKey, Qt::KeyboardModifiers modifiers, const QString &typed);

} // namespace talvis::cards
