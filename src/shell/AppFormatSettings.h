#pragma once

#include "platform/DateFormat.h"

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
        // The long time format as a Russian user knows it: hours, minutes and
        // seconds, without the time-zone name Qt's locale data ends it with.
        return {locale, locale.dateFormat(QLocale::ShortFormat),
                dates::withoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
    }
    QString shortDate(const QDate &date) const { return locale.toString(date, shortDateFormat); }
    QString longTime(const QTime &time) const { return locale.toString(time, longTimeFormat); }
};

} // namespace talvis
