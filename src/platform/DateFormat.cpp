#include "platform/DateFormat.h"

#include <QLocale>

#include <optional>

namespace talvis::dates {

namespace {
// Set while the card's format is in force; otherwise the default locale's
// format is read each time, so a locale set at start-up is never missed by a
// value taken earlier.
std::optional<QString> &cardFormat()
{
    static std::optional<QString> format;
    return format;
}
} // namespace

void useRussianFormats() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

QString shortDateFormat() { return cardFormat().value_or(QLocale().dateFormat(QLocale::ShortFormat)); }

QString format(const QDate &date) { return date.isValid() ? date.toString(shortDateFormat()) : QString(); }

QDate parse(const QString &text) { return QDate::fromString(text.trimmed(), shortDateFormat()); }

void useCardFormat() { cardFormat() = QStringLiteral("dd.MM.yyyy"); }

void reloadLocaleFormats() { cardFormat().reset(); }

QString longTimeFormat() { return withoutTimeZone(QLocale().timeFormat(QLocale::LongFormat)); }

QString withoutTimeZone(const QString &timeFormat)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat[i];
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        // A zone name: drop it with the spaces or separators before it.
        while (!out.isEmpty() && (out.back().isSpace() || out.back() == u'('))
            out.chop(1);
        while (i + 1 < timeFormat.size() && (timeFormat[i + 1] == u't' || timeFormat[i + 1] == u')'))
            ++i;
    }
    return out.trimmed();
}

} // namespace talvis::dates
