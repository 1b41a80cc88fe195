/*
 * Converts single field values to and from the fixed-width bytes of a record, at the offset and
 * width given by a FieldLayout. Readers take a view of the field, strip its padding and parse what
 * is left; writers fill the field in place, so the caller's buffer must cover it. Whole numbers in
 * N and F fields are read digit by digit through plainNumber, with readNumber as the fallback for
 * exponent spellings. No state is kept between calls, and the table level matters only to integer
 * fields, where it selects byte order and encoding.
 */
#include "platform/dbf/FieldCodec.h"

#include "platform/Cp1251.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace talvis::dbf::codec {

namespace {

// Strips padding from both ends, since numbers are stored right-aligned with blanks in front. Zero
// bytes count as blanks, and a field of nothing else gives an empty view, which the number readers
// take as no value. The result points into the record and is good only while that buffer is.
QByteArrayView trimmed(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\0'))
        ++begin;
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0'))
        --end;
    return bytes.sliced(begin, end - begin);
}

// The width is checked before anything is written, so a number that does not fit leaves the old
// field intact. "12.5" in a field of 6 becomes two blanks and the four characters.
bool writeRightAligned(char *record, const FieldLayout &f, const QByteArray &text)
{
    if (text.size() > f.length)
        return false;
    char *dst = record + f.offset;
    const int pad = f.length - static_cast<int>(text.size());
    std::memset(dst, ' ', pad);
    std::memcpy(dst + pad, text.constData(), text.size());
    return true;
}

// A number written out plainly, as dBASE writes N and F fields: a sign,
// digits and at most one decimal point ("-12.50", "+7", ".5", "3.").
struct PlainNumber {
    bool negative = false;
    QByteArrayView whole;    // without leading zeros
    QByteArrayView fraction; // without trailing zeros
};

// Splits the text without converting it, so the number of digits is not limited. "-007.50" gives
// negative, whole "7" and fraction "5"; "1E3", "1.2.3" and a lone "." give nullopt. The views in
// the result point into the text passed in.
std::optional<PlainNumber> plainNumber(QByteArrayView text)
{
    PlainNumber n;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        n.negative = text[i++] == '-';
    const qsizetype wholeBegin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    n.whole = text.sliced(wholeBegin, i - wholeBegin);
    if (i < text.size() && text[i] == '.') {
        const qsizetype fractionBegin = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        n.fraction = text.sliced(fractionBegin, i - fractionBegin);
    }
    // This must come before the zeros are stripped: afterwards "0.00" would look the same as a
    // text with no digits and be refused instead of reading as zero.
    if (i != text.size() || (n.whole.isEmpty() && n.fraction.isEmpty()))
        return std::nullopt;
    while (!n.whole.isEmpty() && n.whole.front() == '0')
        n.whole = n.whole.sliced(1);
    while (!n.fraction.isEmpty() && n.fraction.back() == '0')
        n.fraction.chop(1);
    if (n.whole.isEmpty() && n.fraction.isEmpty())
        n.negative = false; // "-0.00" is zero
    return n;
}

// Doubles hold every whole number up to 2^53 exactly.
constexpr double kExactDoubleLimit = 9007199254740992.0;

} // namespace

// Flipping the top bit makes the stored big-endian bytes sort in numeric order: -1 is 0x7FFFFFFF,
// 0 is 0x80000000 and 5 is 0x80000005. Zero therefore never looks like the all-zero pattern that
// readInteger takes as no value.
quint32 encodeDbase7Integer(qint32 value) { return static_cast<quint32>(value) ^ 0x80000000u; }
qint32 decodeDbase7Integer(quint32 stored) { return static_cast<qint32>(stored ^ 0x80000000u); }

// Blanks in front are kept, unlike in trimmed, because they belong to the text.
QByteArrayView textBytes(const char *record, const FieldLayout &f)
{
    const QByteArrayView bytes = fieldBytes(record, f);
    qsizetype end = bytes.size();
    while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0'))
        --end;
    return bytes.first(end);
}

QString readText(const char *record, const FieldLayout &f) { return cp1251::decode(textBytes(record, f)); }

// The cut and the padding both count UTF-16 units as bytes, which works because Windows-1251 has
// one byte per character.
void writeText(char *record, const FieldLayout &f, QStringView text)
{
    const QStringView kept = text.left(f.length);
    char *dst = record + f.offset;
    cp1251::encodeTo(dst, kept);
    std::memset(dst + kept.size(), ' ', size_t(f.length - kept.size()));
}

// Reads eight bytes unconditionally, so the caller checks the width first. The three results are
// set only on success.
bool readDateDigits(const char *digits, int &year, int &month, int &day)
{
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    int pos = 0;
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++pos) {
            const char c = digits[pos];
            if (c < '0' || c > '9')
                return false;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    year = parts[0];
    month = parts[1];
    day = parts[2];
    return true;
}

QDate readDate(const char *record, const FieldLayout &f)
{
    const QByteArrayView bytes = fieldBytes(record, f);
    int year = 0, month = 0, day = 0;
    if (bytes.size() < 8 || !readDateDigits(bytes.data(), year, month, day))
        return {};
    // Eight digits may still name no day: "20230230" gives an invalid QDate here.
    return QDate(year, month, day);
}

void writeDate(char *record, const FieldLayout &f, const QDate &date)
{
    char *dst = record + f.offset;
    // One conversion from the day number gives all three parts (year() alone
    // does the whole conversion too).
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    // Four digits are all the field has for the year, so a later or negative one is written as
    // blanks, like a null date.
    if (!date.isValid() || year < 0 || year > 9999) {
        std::memset(dst, ' ', f.length);
        return;
    }
    // YYYYMMDD, digits written straight into the record.
    char text[8];
    // Filled from the last digit back, which keeps leading zeros: year 476 becomes "0476".
    for (int i = 3; i >= 0; --i, year /= 10)
        text[i] = char('0' + year % 10);
    text[4] = char('0' + month / 10);
    text[5] = char('0' + month % 10);
    text[6] = char('0' + day / 10);
    text[7] = char('0' + day % 10);
    // Blanks first, so a field wider than eight has no stale bytes after the date; a narrower one
    // gets only the digits that fit.
    std::memset(dst, ' ', f.length);
    std::memcpy(dst, text, size_t(std::min(8, f.length)));
}

// For N and F, the order of attempts matters: plain digits first, and a double only for text that
// plainNumber refuses.
std::optional<qint64> readInteger(const char *record, const FieldLayout &f, TableLevel level)
{
    if (f.type == FieldType::Integer && f.length == 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(record + f.offset);
        if (level == TableLevel::DBase7) {
            const quint32 stored = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
            // Tested before decoding, since an empty field and a number differ only in the stored
            // pattern.
            if (stored == 0)
                return std::nullopt;
            return decodeDbase7Integer(stored);
        }
        const quint32 stored = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
        return static_cast<qint32>(stored);
    }
    // N and F: the digits themselves, never through a double, so a long
    // number is exact or no integer at all, and a fraction is not rounded away.
    const QByteArrayView text = trimmed(fieldBytes(record, f));
    if (text.isEmpty())
        return std::nullopt;
    const auto plain = plainNumber(text);
    if (!plain) {
        // Other spellings ("1E3") through the number reader, where exact.
        const auto number = readNumber(record, f, level);
        // Past 2^53 neighbouring whole numbers share one double, so the result could differ from
        // the text; "1E3" gives 1000, while "15E-1" gives nullopt.
        if (!number || std::trunc(*number) != *number || std::fabs(*number) > kExactDoubleLimit)
            return std::nullopt;
        return static_cast<qint64>(*number);
    }
    // Trailing zeros are already gone, so "12.00" passes as 12 and only a real fraction stops
    // here.
    if (!plain->fraction.isEmpty())
        return std::nullopt;
    // 2^63, the size of the lowest qint64, which is one more than the highest.
    constexpr quint64 kMaxMagnitude = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 magnitude = 0;
    for (char c : plain->whole) {
        const quint64 digit = quint64(c - '0');
        // Tested before multiplying, so the sum cannot wrap. With 922337203685477580 read so far,
        // a next digit 8 reaches exactly 2^63 and passes, while 9 is refused.
        if (magnitude > (kMaxMagnitude - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 itself exists only as a negative number.
    if (!plain->negative && magnitude == kMaxMagnitude)
        return std::nullopt;
    // Negated while unsigned, because 2^63 has no positive qint64 to negate.
    return plain->negative ? qint64(0 - magnitude) : qint64(magnitude);
}

std::optional<double> readNumber(const char *record, const FieldLayout &f, TableLevel level)
{
    if (f.type == FieldType::Integer) {
        const auto value = readInteger(record, f, level);
        if (!value)
            return std::nullopt;
        return static_cast<double>(*value);
    }
    const QByteArrayView text = trimmed(fieldBytes(record, f));
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QByteArray(text.data(), text.size()).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool writeInteger(char *record, const FieldLayout &f, TableLevel level, qint64 value)
{
    if (f.type == FieldType::Integer) {
        if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            return false;
        auto *b = reinterpret_cast<unsigned char *>(record + f.offset);
        if (level == TableLevel::DBase7) {
            const quint32 stored = encodeDbase7Integer(static_cast<qint32>(value));
            b[0] = stored >> 24;
            b[1] = (stored >> 16) & 0xFF;
            b[2] = (stored >> 8) & 0xFF;
            b[3] = stored & 0xFF;
        } else {
            const quint32 stored = static_cast<quint32>(static_cast<qint32>(value));
            b[0] = stored & 0xFF;
            b[1] = (stored >> 8) & 0xFF;
            b[2] = (stored >> 16) & 0xFF;
            b[3] = stored >> 24;
        }
        return true;
    }
    // Goes through writeNumber so the stored text carries its decimals: 12 in a field with two
    // becomes "12.00". The two functions call each other but cannot loop, as writeNumber returns
    // here only for integer fields, handled above.
    if (f.decimals > 0)
        return writeNumber(record, f, level, static_cast<double>(value));
    return writeRightAligned(record, f, QByteArray::number(value));
}

bool writeNumber(char *record, const FieldLayout &f, TableLevel level, double value)
{
    if (!std::isfinite(value))
        return false;
    // llround takes halves away from zero: 2.5 is stored as 3 and -2.5 as -3.
    if (f.type == FieldType::Integer)
        return writeInteger(record, f, level, std::llround(value));
    return writeRightAligned(record, f, QByteArray::number(value, 'f', f.decimals));
}

std::optional<bool> readLogical(const char *record, const FieldLayout &f)
{
    switch (record[f.offset]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

// No value is stored as a blank, which readLogical gives back as nullopt.
void writeLogical(char *record, const FieldLayout &f, std::optional<bool> value)
{
    record[f.offset] = value ? (*value ? 'T' : 'F') : ' ';
}

void clearField(char *record, const FieldLayout &f, TableLevel level)
{
    if (f.type == FieldType::Integer && level == TableLevel::DBase7)
        std::memset(record + f.offset, 0, f.length);
    else if (f.type == FieldType::Integer)
        std::memset(record + f.offset, 0, f.length);
    else
        std::memset(record + f.offset, ' ', f.length);
}

QByteArray blankRecord(const RecordLayout &layout)
{
    // Blanks also cover bytes that belong to no field. The record must have at least one byte, for
    // the delete flag.
    QByteArray record(layout.recordLength, ' ');
    record[0] = kLiveFlag;
    for (const FieldLayout &f : layout.fields)
        clearField(record.data(), f, layout.level);
    return record;
}

QString displayText(const char *record, const FieldLayout &f, TableLevel level, const QString &dateFormat)
{
    switch (f.type) {
    case FieldType::Character:
    case FieldType::Memo:
        return readText(record, f);
    case FieldType::Date: {
        const QDate d = readDate(record, f);
        return d.isValid() ? d.toString(dateFormat) : QString();
    }
    case FieldType::Logical: {
        const auto v = readLogical(record, f);
        return v ? QString(*v ? u'T' : u'F') : QString();
    }
    case FieldType::Integer: {
        const auto v = readInteger(record, f, level);
        return v ? QString::number(*v) : QString();
    }
    case FieldType::Numeric:
    case FieldType::Float: {
        // The stored digits, without padding zeros: exact however long.
        if (const auto plain = plainNumber(trimmed(fieldBytes(record, f)))) {
            QString shown;
            if (plain->negative)
                shown += u'-';
            // Leading zeros were stripped, so ".5" and "0.5" both show as "0.5" and zero as "0".
            shown += plain->whole.isEmpty() ? QStringLiteral("0") : QString::fromLatin1(plain->whole);
            if (!plain->fraction.isEmpty())
                shown += u'.' + QString::fromLatin1(plain->fraction);
            return shown;
        }
        // Reached by blank fields and exponent spellings. "1.5E1" with two decimals formats as
        // "15.00", whose point selects the 'g' form, giving "15"; with no decimals the value is
        // shown rounded to a whole number.
        const auto v = readNumber(record, f, level);
        if (!v)
            return QString();
        // The plain decimal display: no trailing zeros of the fraction.
        return QString::number(*v, 'f', f.decimals).contains(u'.') ? QString::number(*v, 'g', 15)
                                                                   : QString::number(*v, 'f', 0);
    }
    }
    return QString();
}

} // namespace talvis::dbf::codec
