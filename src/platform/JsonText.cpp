/*
 * Writes strings and dates as JSON onto the end of a caller's byte array, and tests whether a text
 * is a JSON number. Both string writers enlarge the array to the longest possible result, fill it
 * through a pointer and then cut it to the length used, so bytes already in the array stay in
 * place. The Windows-1251 writer takes its table of pieces from the general one, which keeps the
 * escaping rules in one place. Dates are put together in a fixed twelve-byte buffer, and null
 * stands in when there is no valid date.
 */
#include "platform/JsonText.h"

#include "platform/Cp1251.h"

#include <array>
#include <cstring>

namespace talvis::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

char *putEscapedUnit(char *dst, char16_t u)
{
    *dst++ = '\\';
    *dst++ = 'u';
    *dst++ = kHex[(u >> 12) & 0xF];
    *dst++ = kHex[(u >> 8) & 0xF];
    *dst++ = kHex[(u >> 4) & 0xF];
    *dst++ = kHex[u & 0xF];
    return dst;
}

// ASCII digits only, as JSON demands; QChar::isDigit would also accept the digits of other
// scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

void appendString(QByteArray &out, QStringView text)
{
    // Room for the worst case (every unit escaped as \uxxxx) written
    // through a pointer, then cut to what was written: no growth checks
    // per character.
    const qsizetype start = out.size();
    // The 2 is for the quotes. A surrogate pair needs four bytes for two units, so it too stays
    // within six bytes a unit.
    out.resize(start + 2 + 6 * text.size());
    char *const begin = out.data() + start;
    char *dst = begin;
    *dst++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *dst++ = char(u);
                continue;
            }
            *dst++ = '\\';
            // The backslash is already written; each named case adds only the letter or sign after
            // it.
            switch (u) {
            case u'"':
                *dst++ = '"';
                break;
            case u'\\':
                *dst++ = '\\';
                break;
            case 0x08:
                *dst++ = 'b';
                break;
            case 0x0C:
                *dst++ = 'f';
                break;
            case 0x0A:
                *dst++ = 'n';
                break;
            case 0x0D:
                *dst++ = 'r';
                break;
            case 0x09:
                *dst++ = 't';
                break;
            default:
                // Steps back over the backslash written above, because putEscapedUnit writes its
                // own.
                dst = putEscapedUnit(dst - 1, u);
                break;
            }
        } else if (u < 0x800) {
            *dst++ = char(0xC0 | (u >> 6));
            *dst++ = char(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // Joins the two halves and moves p past the second one. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *dst++ = char(0xF0 | (c >> 18));
            *dst++ = char(0x80 | ((c >> 12) & 0x3F));
            *dst++ = char(0x80 | ((c >> 6) & 0x3F));
            *dst++ = char(0x80 | (c & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Half a pair has no UTF-8 form; the escape keeps the text whole.
            dst = putEscapedUnit(dst, u);
        } else {
            *dst++ = char(0xE0 | (u >> 12));
            *dst++ = char(0x80 | ((u >> 6) & 0x3F));
            *dst++ = char(0x80 | (u & 0x3F));
        }
    }
    *dst++ = '"';
    out.resize(start + (dst - begin));
}

void appendCp1251String(QByteArray &out, QByteArrayView cp1251Text)
{
    // Each byte's character written once by appendString, the quotes cut off;
    // Windows-1251 is one byte a character, so the pieces join to the same text.
    struct Piece {
        char bytes[6];
        quint8 length;
    };
    // Built on the first call and shared by later ones; the language makes the initialisation of a
    // local static happen once even when threads arrive together.
    static const std::array<Piece, 256> pieces = [] {
        std::array<Piece, 256> made{};
        for (int b = 0; b < 256; ++b) {
            QByteArray one;
            appendString(one, QString(QChar(cp1251::decodeByte(uchar(b)))));
            const QByteArray inner = one.mid(1, one.size() - 2);
            Q_ASSERT(inner.size() <= 6);
            std::memcpy(made[size_t(b)].bytes, inner.constData(), size_t(inner.size()));
            made[size_t(b)].length = quint8(inner.size());
        }
        return made;
    }();
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * cp1251Text.size());
    char *dst = out.data() + start;
    *dst++ = '"';
    for (const char c : cp1251Text) {
        const Piece &piece = pieces[uchar(c)];
        // Copies all six bytes whatever the piece's length, so the size is a constant. dst moves
        // on by the real length only, and the surplus is overwritten by the next piece or the
        // closing quote, or cut off by the final resize. The room reserved above covers a full
        // copy even for the last byte.
        std::memcpy(dst, piece.bytes, 6);
        dst += piece.length;
    }
    *dst++ = '"';
    // Counted from the start of the array, so the length includes what was there before the call.
    out.resize(dst - out.constData());
}

void appendDateDigits(QByteArray &out, QByteArrayView digits)
{
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    bool named = digits.size() >= 8;
    // at runs on through all three parts: places 0-3 are the year, 4-5 the month, 6-7 the day.
    // Clearing named ends both loops.
    for (int p = 0, at = 0; named && p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++at) {
            const char c = digits[at];
            if (c < '0' || c > '9') {
                named = false;
                break;
            }
            // "20240229" builds up 2024, 2 and 29.
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    // The calendar check turns away "20230230", and also "00000000", since QDate has no year 0.
    if (!named || !QDate::isValid(parts[0], parts[1], parts[2])) {
        out.append("null", 4);
        return;
    }
    // The digits are copied as stored, not formatted again from the numbers: "20240229" becomes
    // "2024-02-29" in quotes.
    const char text[12] = {'"',       digits[0], digits[1], digits[2], digits[3], '-',
                           digits[4], digits[5], '-',       digits[6], digits[7], '"'};
    out.append(text, 12);
}

void appendDate(QByteArray &out, const QDate &date)
{
    if (!date.isValid()) {
        out.append("null", 4);
        return;
    }
    const int year = date.year();
    // The fixed layout below has room for four year digits and no sign; other years go through
    // QDate's own formatting.
    if (year < 1 || year > 9999) {
        appendString(out, date.toString(QStringLiteral("yyyy-MM-dd")));
        return;
    }
    const int month = date.month();
    const int day = date.day();
    const char text[12] = {'"',
                           char('0' + year / 1000),
                           char('0' + year / 100 % 10),
                           char('0' + year / 10 % 10),
                           char('0' + year % 10),
                           '-',
                           char('0' + month / 10),
                           char('0' + month % 10),
                           '-',
                           char('0' + day / 10),
                           char('0' + day % 10),
                           '"'};
    out.append(text, 12);
}

bool isNumber(QStringView text)
{
    // i moves over one part of the number after another and every read is guarded by i < n or i ==
    // n, so an empty text or a lone "-" is refused without reading past the end.
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'-')
        ++i;
    if (i == n || !isDigit(text[i]))
        return false;
    // A leading zero must stand alone: in "01" i stops at 1, no later part takes the second digit,
    // and the final comparison fails.
    if (text[i] == u'0') {
        ++i;
    } else {
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        if (i == n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (i == n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    return i == n;
}

} // namespace talvis::json
