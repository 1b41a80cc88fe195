/*
 * Checks the date and time formats that the default locale supplies and the date and time pieces
 * built from them. The default locale and the card's format are both state of the whole process,
 * so the test that switches to US English restores the Russian formats before it ends.
 */
#include "QtPrinters.h"
#include "platform/DateFormat.h"
#include "reports/ReportComposer.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace talvis;

namespace {

TEST(ReportDates, TimeFormatWithoutTimeZoneName)
{
    // The zone goes together with the space or brackets around it, as in "HH:mm:ss (t)", while
    // quoted text stays whole.
    const struct {
        const char *format;
        const char *withoutZone;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"HH:mm:ss (t)", "HH:mm:ss"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"HH 'ч' mm 'мин' ss 'сек' t", "HH 'ч' mm 'мин' ss 'сек'"},
        {"'at' HH:mm:ss", "'at' HH:mm:ss"}, // a quoted t is text
    };
    for (const auto &c : cases)
        EXPECT_EQ(dates::withoutTimeZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.withoutZone)) << c.format;

    // The Russian long time format: hours, minutes and seconds, no zone.
    EXPECT_EQ(dates::longTimeFormat(), QStringLiteral("HH:mm:ss"));
    ReportInputs in;
    // The time is in UTC, so a format that kept its t would add a zone name after 09:07:05.
    in.printedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5), Qt::UTC);
    const QStringList pieces = reportPieces(in);
    EXPECT_EQ(pieces[11] + pieces[12] + pieces[13], QStringLiteral("05.03.2024 09:07:05"));
}

TEST(ReportDates, ShortDateFormatFollowsTheDefaultLocaleUntilTheCardSetsItsOwn)
{
    const QDate date(2013, 3, 5);
    // Drops a card format that an earlier test in the same process may have left.
    dates::reloadLocaleFormats();
    EXPECT_EQ(dates::format(date), QStringLiteral("05.03.2013"));

    // Read from the default locale each time, never kept from the first use.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString english = dates::format(date);
    // The card's format outranks the locale until the reload: 3/5/13, then 05.03.2013, then 3/5/13
    // again.
    dates::useCardFormat();
    const QString card = dates::format(date);
    dates::reloadLocaleFormats();
    const QString reloaded = dates::format(date);
    dates::useRussianFormats();
    EXPECT_EQ(english, QStringLiteral("3/5/13"));
    EXPECT_EQ(card, QStringLiteral("05.03.2013"));
    EXPECT_EQ(reloaded, QStringLiteral("3/5/13"));
    EXPECT_EQ(dates::format(date), QStringLiteral("05.03.2013"));
    EXPECT_EQ(dates::parse(QStringLiteral("05.03.2013")), date);
}

} // namespace
