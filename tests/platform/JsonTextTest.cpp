// Hand-written JSON against the bytes QJsonDocument writes for the same values.
#include "platform/JsonText.h"

#include "platform/Cp1251.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace talvis;

namespace {

// The string as QJsonDocument writes it inside a compact array.
QByteArray documentString(const QString &text)
{
    // A compact one-element array is the quoted string between two brackets, so dropping a byte at
    // each end leaves the string with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Starts from a six-byte prefix, so a writer that clears or overwrites its output is noticed;
// mid(6) then returns just what was appended.
QByteArray handString(QStringView text)
{
    QByteArray out = "prefix";
    json::appendString(out, text);
    EXPECT_TRUE(out.startsWith("prefix")); // appends, never replaces
    return out.mid(6);
}

} // namespace

TEST(JsonText, StringsMatchTheDocumentWriterOnAwkwardValues)
{
    // Unpaired surrogates appear at the start, at the end and before a valid pair: in 0xDBFF
    // 0xDBFF 0xDFFF the first unit stands alone and the other two form one character.
    const QString values[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("plain"),
        QStringLiteral("он сказал \"да\""),
        QStringLiteral("C:\\Данные\\people.dbf"),
        QStringLiteral("первая строка\r\nвторая\r\n"),
        QStringLiteral("tab\there, bell\a, nul") + QChar(0) + QStringLiteral("end"),
        QStringLiteral("\b\f\n\r\t\x01\x1f\x7f"),
        QStringLiteral("ЁёАЯая №§«»—…"),
        QStringLiteral("€ ‰ ™ \u00A0 \u00AD"),
        QStringLiteral("😀 surrogate pair"),
        QString(QChar(0xD800)) + QStringLiteral("lone high"),
        QStringLiteral("lone low") + QChar(0xDC00),
        QString(QChar(0xDBFF)) + QChar(0xDBFF) + QChar(0xDFFF),
        QStringLiteral("/slash/ & <tag> 'apostrophe'"),
    };
    for (const QString &value : values)
        EXPECT_EQ(handString(value), documentString(value)) << value.toStdString();
}

TEST(JsonText, EveryCodeUnitAloneAndBetweenLettersMatchesTheDocumentWriter)
{
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would not end. With letters as neighbours, each surrogate in the range is tested
    // unpaired.
    for (uint u = 0; u <= 0xFFFF; ++u) {
        const QString alone = QString(QChar(char16_t(u)));
        const QString between = QStringLiteral("ж") + QChar(char16_t(u)) + QStringLiteral("a");
        ASSERT_EQ(handString(alone), documentString(alone)) << "U+" << std::hex << u;
        ASSERT_EQ(handString(between), documentString(between)) << "U+" << std::hex << u;
    }
}

TEST(JsonText, DatesAsIsoTextOrNull)
{
    // Years are padded to four digits, as 987 becomes 0987, and an invalid date gives a bare null
    // without quotes.
    struct Case {
        QDate date;
        QByteArray json;
    } cases[] = {
        {QDate(2005, 1, 31), "\"2005-01-31\""},
        {QDate(1, 1, 1), "\"0001-01-01\""},
        {QDate(9999, 12, 31), "\"9999-12-31\""},
        {QDate(987, 10, 9), "\"0987-10-09\""},
        {QDate(), "null"},
    };
    for (const Case &c : cases) {
        QByteArray out;
        json::appendDate(out, c.date);
        EXPECT_EQ(out, c.json) << c.json.toStdString();
        // An invalid QDate formats as an empty string, which the document writer would quote, so
        // null has no counterpart to compare with.
        if (c.date.isValid()) {
            EXPECT_EQ(out, documentString(c.date.toString(QStringLiteral("yyyy-MM-dd"))));
        }
    }
}

TEST(JsonText, StoredBytesWriteAsTheirDecodedText)
{
    // Every byte alone, and between letters, as appendString writes the text
    // the byte decodes to.
    for (int b = 0; b < 256; ++b) {
        // 0xE6 is the Windows-1251 letter ж. These constructions keep a zero byte as data, where a
        // plain C string would end at it.
        const QByteArray bytes[] = {QByteArray(1, char(b)), QByteArray("\xE6") + char(b) + 'a'};
        for (const QByteArray &stored : bytes) {
            QByteArray direct = "prefix";
            json::appendCp1251String(direct, stored);
            ASSERT_EQ(direct.mid(6), handString(cp1251::decode(stored))) << "byte " << b;
        }
    }
    QByteArray empty;
    json::appendCp1251String(empty, {});
    EXPECT_EQ(empty, "\"\"");
}

TEST(JsonText, StoredDateDigitsWriteAsTheDateTheyName)
{
    const char *const stored[] = {"20050131", "00010101", "99991231", "09871009", "20240229", "00000101", "20230229",
                                  "20231301", "2005013 ", "        ", "2005-1-3", "200501",   "20050132"};
    for (const char *digits : stored) {
        const QByteArrayView view(digits);
        QDate named;
        if (view.size() >= 8) {
            bool ok = true;
            // Each toInt overwrites ok, so the later conversions run only while it is still true;
            // otherwise a good day could hide a bad year.
            const int year = QByteArray(digits, 4).toInt(&ok);
            const int month = ok ? QByteArray(digits + 4, 2).toInt(&ok) : 0;
            const int day = ok ? QByteArray(digits + 6, 2).toInt(&ok) : 0;
            // toInt accepts signs too: 2005-1-3 would parse as month -1 and day -3, so the eight
            // characters are checked separately.
            const bool allDigits = std::all_of(digits, digits + 8, [](char c) { return c >= '0' && c <= '9'; });
            if (ok && allDigits)
                named = QDate(year, month, day);
        }
        // A date that does not exist, such as 20230229, leaves named invalid, so both writers must
        // agree on null.
        QByteArray direct, fromDate;
        json::appendDateDigits(direct, view);
        json::appendDate(fromDate, named);
        EXPECT_EQ(direct, fromDate) << digits;
    }
}

TEST(JsonText, NumbersAsTheJsonGrammarAllows)
{
    // 01 fails because a leading zero must stand alone, while 1E+05 passes since exponent digits
    // may begin with zero. [0-9] also keeps out the Arabic digit that ends the list, which a
    // Unicode digit test would accept.
    static const QRegularExpression grammar(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    const char *texts[] = {"0",     "-0",    "7",        "12.5", "-12.50", "123456789012345678901234",
                           "1e5",   "1E+05", "2.5e-3",   "",     "-",      "01",
                           "00",    "1.",    ".5",       "1.e5", "1e",     "1e+",
                           "+1",    " 1",    "1 ",       "1,5",  "0x10",   "--1",
                           "1.2.3", "NaN",   "Infinity", "*",    "1e5.0",  "١"};
    for (const char *text : texts) {
        const QString value = QString::fromUtf8(text);
        EXPECT_EQ(json::isNumber(value), grammar.match(value).hasMatch()) << text;
    }
}
