#pragma once

#include <QDate>
#include <QString>

// The program-wide short date format. It is the default locale's until the
// birthday field of the patient card is left for the first time, then
// day.month.year with a four-digit year; a report print reloads the locale's
// formats. The default locale is the Russian one whatever the system's
// (useRussianFormats), so dates read the same on every machine.
namespace talvis::dates {

// Makes the Russian locale the process's default locale. Called at the start
// of the program and of talvis-tool, before anything formats a date.
void useRussianFormats();

QString shortDateFormat();         // a QDate format string
QString format(const QDate &date); // empty for a null date
QDate parse(const QString &text);  // null when the text is no date in the format
void useCardFormat();
void reloadLocaleFormats();
// The default locale's long time format without its time-zone name: hours,
// minutes and seconds (QTime format string).
QString longTimeFormat();
// Drops the time-zone tokens ("t") of a QTime format and the separators that
// only led up to them; quoted text is kept.
QString withoutTimeZone(const QString &timeFormat);

} // namespace talvis::dates
