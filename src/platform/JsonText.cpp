#include "platform/JsonText.h"

namespace talvis::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscapedUnit(QByteArray &out, char16_t u)
{
    const char escaped[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF],
                             kHex[u & 0xF]};
    out.append(escaped, 6);
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

void appendString(QByteArray &out, QStringView text)
{
    out.append('"');
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        // Runs of plain ASCII go in at once.
        const char16_t *run = p;
        while (p != end && *p < 0x80 && *p >= 0x20 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const qsizetype start = out.size();
            out.resize(start + (p - run));
            char *dst = out.data() + start;
            for (const char16_t *q = run; q != p; ++q)
                *dst++ = char(*q);
            continue;
        }
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case u'"': out.append("\\\"", 2); break;
            case u'\\': out.append("\\\\", 2); break;
            case 0x08: out.append("\\b", 2); break;
            case 0x0C: out.append("\\f", 2); break;
            case 0x0A: out.append("\\n", 2); break;
            case 0x0D: out.append("\\r", 2); break;
            case 0x09: out.append("\\t", 2); break;
            default: appendEscapedUnit(out, u); break;
            }
        } else if (u < 0x800) {
            const char bytes[2] = {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 2);
        } else if (u >= 0xD800 && u <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            const char bytes[4] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                                   char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
            out.append(bytes, 4);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Half a pair has no UTF-8 form; the escape keeps the text whole.
            appendEscapedUnit(out, u);
        } else {
            const char bytes[3] = {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

void appendDate(QByteArray &out, const QDate &date)
{
    if (!date.isValid()) {
        out.append("null", 4);
        return;
    }
    const int year = date.year();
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
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'-')
        ++i;
    if (i == n || !isDigit(text[i]))
        return false;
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
