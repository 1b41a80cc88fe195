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
inline constexpr char16_t kFutureBirthDate[] = u"Дата рождения не может быть позже сегодняшней.";

// What the accept check decided.
struct AcceptOutcome {
    enum class Field { None, Name, BirthDate, Insurance };
    bool refused = false;
    Field focus = Field::None; // where the user has to correct
    QString message;           // the warning to show when refused
};

// The accept check in the card's reading order: name, birth date, then
// insurance number; the first failure is the one reported. A name of spaces
// counts as filled; an empty insurance number is not checked. A birth date
// after today is refused: quietly turning a mistyped year into today's date
// would make a pupil a newborn without a word.
AcceptOutcome checkOnAccept(const QString &name, const QString &insuranceValue, const QDate &birthday,
                            const QDateTime &now);

// The birth date check on leaving the field. It switches the program-wide
// date format to day.month.year and returns the message to show when the
// text is filled but no date; none for an empty field or a good date.
std::optional<QString> checkBirthDateText(const QString &text);

// The key filter of the card's date fields: true when a key press may reach
// the field. The digit keys pass, so does any key that types a character (the
// field itself takes only digits and its separators), the editing and moving
// keys of any line field (Left, Right, Home, End, Backspace, Delete, with or
// without Shift), select-all, copy, cut, paste and undo, and the keys the
// dialog handles before the field sees them (Tab, Esc, Enter, Alt
// accelerators). Up, Down, Page Up/Down and function keys are discarded.
bool dateKeyPasses(int qtKey, Qt::KeyboardModifiers modifiers, const QString &typed);

// The text of another patient's card that already carries an insurance
// number, to ask before a second card is saved with it.
QString sharedInsuranceQuestion(const QString &otherPatient);

} // namespace talvis::cards
