#include "platform/DateFormat.h"

#include <QLocale>

namespace talvis::dates {

namespace {
QString &current()
{
    static QString format = QLocale().dateFormat(QLocale::ShortFormat);
    return format;
}
} // namespace

QString shortDateFormat() { return current(); }

QString format(const QDate &date) { return date.isValid() ? date.toString(current()) : QString(); }

QDate parse(const QString &text) { return QDate::fromString(text.trimmed(), current()); }

void useCardFormat() { current() = QStringLiteral("dd.MM.yyyy"); }

void reloadLocaleFormats() { current() = QLocale().dateFormat(QLocale::ShortFormat); }

QString longTimeFormat() { return QLocale().timeFormat(QLocale::LongFormat); }

} // namespace talvis::dates
