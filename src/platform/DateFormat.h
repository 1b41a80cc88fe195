#pragma once

#include <QDate>
#include <QString>

// The program-wide short date format. It is the locale's until the birthday
// field of the patient card is left for the first time, then day.month.year
// with a four-digit year; a report print reloads the locale's formats.
namespace talvis::dates {

QString shortDateFormat(); // a QDate format string
QString format(const QDate &date); // empty for a null date
QDate parse(const QString &text);  // null when the text is no date in the format
void useCardFormat();
void reloadLocaleFormats();
QString longTimeFormat(); // the locale's long time format (QTime format string)

} // namespace talvis::dates
