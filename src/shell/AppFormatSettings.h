#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace talvis {

// A private copy of the user's locale formats, taken once at start. The
// report sets its own short date pattern here; nothing else changes it.
struct AppFormatSettings {
    QLocale locale;
    QString shortDateFormat;
    QString longTimeFormat;

    static AppFormatSettings fromLocale(const QLocale &locale)
    {
        return {locale, locale.dateFormat(QLocale::ShortFormat), locale.timeFormat(QLocale::LongFormat)};
    }
    QString shortDate(const QDate &date) const { return locale.toString(date, shortDateFormat); }
    QString longTime(const QTime &time) const { return locale.toString(time, longTimeFormat); }
};

} // namespace talvis
