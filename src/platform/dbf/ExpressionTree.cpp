#include "platform/dbf/ExpressionNode.h"

#include "platform/Cp1251.h"
#include "platform/dbf/FieldCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace talvis::dbf::tree {

using Op = Node::Op;
using Type = Expression::Type;

namespace {

constexpr char kBlankDate[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

QByteArrayView trimRight(QByteArrayView v)
{
    qsizetype n = v.size();
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
        --n;
    return v.first(n);
}

bool sameBytes(QByteArrayView a, QByteArrayView b, bool ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(a.data(), b.data(), a.size()) == 0;
    const auto &lower = lowerBytes();
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pa[i] != pb[i] && lower[pa[i]] != lower[pb[i]])
            return false;
    return true;
}

// N and F fields: the number in the field's text, no value reading as 0.
double parseNumberText(QByteArrayView bytes)
{
    const char *b = bytes.data();
    const char *e = b + bytes.size();
    while (b < e && (*b == ' ' || *b == '\0'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\0'))
        --e;
    if (b == e)
        return 0;
    if (*b == '+')
        ++b;
    double value = 0;
    const auto [end, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || end != e || !std::isfinite(value))
        return 0;
    return value;
}

// STR(number, width, decimals): right-aligned; a number too wide for the
// width shows as asterisks, as dBASE does.
void formatStr(double value, int width, int decimals, char *out)
{
    char buf[400];
    int len = 0;
    // Halves round away from zero, as dBASE rounds them.
    if (std::isfinite(value)) {
        const double scale = std::pow(10.0, decimals);
        if (std::fabs(value * scale) < 1e15)
            value = std::round(value * scale) / scale;
    }
    if (std::isfinite(value) && std::fabs(value) < 1e300) {
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
        if (res.ec == std::errc())
            len = static_cast<int>(res.ptr - buf);
        else
            len = width + 1;
        // A value that rounds to zero prints without a sign.
        if (len > 0 && buf[0] == '-' && len <= width + 1) {
            bool zero = true;
            for (int i = 1; i < len; ++i)
                if (buf[i] != '0' && buf[i] != '.')
                    zero = false;
            if (zero) {
                std::memmove(buf, buf + 1, --len);
            }
        }
    } else {
        len = width + 1;
    }
    if (len > width) {
        std::memset(out, '*', width);
        return;
    }
    std::memset(out, ' ', width - len);
    std::memcpy(out + width - len, buf, len);
}

} // namespace

const std::array<unsigned char, 256> &lowerBytes()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> lower{};
        for (int i = 0; i < 256; ++i)
            lower[i] = cp1251::lowerByte(static_cast<unsigned char>(i));
        return lower;
    }();
    return table;
}

// dBASE text "=". Exact: trailing blanks on either side do not count.
// Partial: the left text begins with the right one, blanks and all (the
// field's padding lets a short name match a constant with its blanks, but
// 'Ив ' does not match "Ивакин"); an empty right text matches everything.
bool textEquals(QByteArrayView left, QByteArrayView right, const CompareOptions &options)
{
    if (options.partialCompare) {
        if (left.size() < right.size())
            return false;
        return sameBytes(left.first(right.size()), right, options.ignoreCase);
    }
    left = trimRight(left);
    right = trimRight(right);
    return left.size() == right.size() && sameBytes(left, right, options.ignoreCase);
}

double fieldNumber(const Node &n, const char *record)
{
    if (n.field.type == FieldType::Integer) {
        const auto v = codec::readInteger(record, n.field, n.level);
        return v ? static_cast<double>(*v) : 0.0;
    }
    return parseNumberText(codec::fieldBytes(record, n.field));
}

// The same answer as QDate::isValid() for years 1-9999, without its
// calendar arithmetic (this runs for every record).
bool isRealDate(const char *digits)
{
    int year = 0, month = 0, day = 0;
    if (!codec::readDateDigits(digits, year, month, day))
        return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// D fields: the stored digits when they form a real date, else blanks.
QByteArrayView fieldDate(const Node &n, const char *record)
{
    const QByteArrayView bytes = codec::fieldBytes(record, n.field);
    if (bytes.size() < 8 || !isRealDate(bytes.data()))
        return QByteArrayView(kBlankDate, 8);
    return bytes.first(8);
}

// Start and count of SUBSTR as whole numbers within the int range.
qsizetype clampToSize(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v < -1e9)
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<qsizetype>(v);
}

QByteArrayView evalText(const Node &n, const char *record, char *scratch)
{
    switch (n.op) {
    case Op::Field:
        if (n.type == Type::Date)
            return fieldDate(n, record);
        return codec::fieldBytes(record, n.field);
    case Op::TextConst:
        return QByteArrayView(n.text);
    case Op::Substr: {
        // A start before 1 counts from the first character; a start past
        // the end, or a count of 0 or less, gives an empty text.
        const QByteArrayView source = evalText(*n.args[0], record, scratch);
        qsizetype start = n.boundsFixed ? n.fixedStart : clampToSize(evalNumber(*n.args[1], record, scratch));
        qsizetype count =
            n.boundsFixed ? n.fixedCount.value_or(source.size())
                          : (n.args.size() > 2 ? clampToSize(evalNumber(*n.args[2], record, scratch)) : source.size());
        if (start < 1)
            start = 1;
        if (start > source.size() || count <= 0)
            return QByteArrayView(source.data(), qsizetype(0));
        count = std::min(count, source.size() - start + 1);
        return source.sliced(start - 1, count);
    }
    case Op::Dtos:
        return evalText(*n.args[0], record, scratch);
    case Op::Str: {
        char *out = scratch + n.scratch;
        formatStr(evalNumber(*n.args[0], record, scratch), n.strWidth, n.strDecimals, out);
        return QByteArrayView(out, n.strWidth);
    }
    case Op::Concat: {
        char *out = scratch + n.scratch;
        qsizetype len = 0;
        for (const auto &arg : n.args) {
            const QByteArrayView part = evalText(*arg, record, scratch);
            std::memcpy(out + len, part.data(), part.size());
            len += part.size();
        }
        return QByteArrayView(out, len);
    }
    default:
        return {};
    }
}

double evalNumber(const Node &n, const char *record, char *scratch)
{
    switch (n.op) {
    case Op::Field:
        return fieldNumber(n, record);
    case Op::NumberConst:
        return n.number;
    case Op::Add: {
        double sum = 0;
        for (const auto &arg : n.args)
            sum += evalNumber(*arg, record, scratch);
        return sum;
    }
    default:
        return 0;
    }
}

bool evalLogical(const Node &n, const char *record, char *scratch, const CompareOptions &options)
{
    switch (n.op) {
    case Op::Field:
        return codec::readLogical(record, n.field).value_or(false);
    case Op::And:
        for (const auto &arg : n.args)
            if (!evalLogical(*arg, record, scratch, options))
                return false;
        return true;
    case Op::Or:
        for (const auto &arg : n.args)
            if (evalLogical(*arg, record, scratch, options))
                return true;
        return false;
    case Op::Equal: {
        const Node &l = *n.args[0];
        const Node &r = *n.args[1];
        switch (l.type) {
        case Type::Text:
            return textEquals(evalText(l, record, scratch), evalText(r, record, scratch), options);
        case Type::Date:
            return evalText(l, record, scratch) == evalText(r, record, scratch);
        case Type::Number:
            return evalNumber(l, record, scratch) == evalNumber(r, record, scratch);
        case Type::Logical:
            return evalLogical(l, record, scratch, options) == evalLogical(r, record, scratch, options);
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace talvis::dbf::tree
