#include "platform/dbf/Collation.h"

#include "platform/Cp1251.h"

#include <QChar>
#include <algorithm>
#include <array>
#include <cstring>

// A key has up to three levels, each compared only where the ones before
// are equal:
//   1. one weight byte per character: the letter itself (Е and Ё alike,
//      capital and small alike);
//   2. one bit per character: set for Ё/ё, so "е" sorts before "ё";
//   3. one bit per character, only when case counts: set for a capital,
//      so a small letter sorts before its capital.
// Bits are packed eight to a byte, first character in the high bit, so that
// memcmp compares the levels in character order.
namespace talvis::dbf::collation {

namespace {

struct Weights {
    std::array<unsigned char, 256> primary{};
    std::array<bool, 256> yo{};
    std::array<bool, 256> upper{};

    Weights()
    {
        enum Group { Blank, Other, Digit, Latin, Cyrillic, OtherLetter };
        auto groupOf = [](int byte, QChar ch) {
            if (byte == ' ' || byte == 0)
                return Blank;
            if (byte >= '0' && byte <= '9')
                return Digit;
            if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
                return Latin;
            if (byte >= 0xC0 || byte == 0xA8 || byte == 0xB8)
                return Cyrillic;
            return ch.isLetter() ? OtherLetter : Other;
        };
        // The byte that stands for the letter's primary weight: its capital
        // form, with Ё counted as Е.
        auto representative = [](int byte) {
            int up = cp1251::upperByte(static_cast<unsigned char>(byte));
            if (up == 0xA8)
                up = 0xC5; // Ё sorts as Е
            return up;
        };

        unsigned char next = 1;
        std::array<int, 256> assigned;
        assigned.fill(-1);
        for (int group = Blank; group <= OtherLetter; ++group) {
            // Within a group, representatives in byte order: А..Я are
            // consecutive in Windows-1251, and so are the Latin letters.
            for (int rep = 0; rep < 256; ++rep) {
                bool used = false;
                for (int byte = 0; byte < 256; ++byte) {
                    const QChar ch(cp1251::decodeByte(static_cast<unsigned char>(byte)));
                    if (groupOf(byte, ch) != group)
                        continue;
                    const int r = group == Blank ? 0 : group == Other || group == Digit ? byte : representative(byte);
                    if (r != rep)
                        continue;
                    primary[byte] = next;
                    assigned[byte] = next;
                    used = true;
                }
                if (used)
                    ++next;
            }
        }
        for (int byte = 0; byte < 256; ++byte) {
            const QChar ch(cp1251::decodeByte(static_cast<unsigned char>(byte)));
            yo[byte] = byte == 0xA8 || byte == 0xB8;
            upper[byte] = ch.isUpper() && cp1251::lowerByte(static_cast<unsigned char>(byte)) != byte;
        }
    }
};

const Weights &weights()
{
    static const Weights w;
    return w;
}

int bitBytes(int textLength) { return (textLength + 7) / 8; }

} // namespace

int sortKeyLength(int textLength, bool ignoreCase) { return textLength + bitBytes(textLength) * (ignoreCase ? 1 : 2); }

void appendSortKey(QByteArray &out, QByteArrayView text, bool ignoreCase)
{
    const int n = static_cast<int>(text.size());
    const qsizetype start = out.size();
    out.resize(start + sortKeyLength(n, ignoreCase));
    writeSortKey(out.data() + start, text, n, ignoreCase);
}

void writeSortKey(char *out, QByteArrayView text, int width, bool ignoreCase)
{
    const Weights &w = weights();
    auto *key = reinterpret_cast<unsigned char *>(out);
    const auto *src = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    const int bits = bitBytes(width);
    unsigned char *yoBits = key + width;
    unsigned char *caseBits = yoBits + bits;
    std::memset(yoBits, 0, bits * (ignoreCase ? 1 : 2));
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = src[i];
        key[i] = w.primary[c];
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (i % 8));
        if (w.yo[c])
            yoBits[i / 8] |= mask;
        if (!ignoreCase && w.upper[c])
            caseBits[i / 8] |= mask;
    }
    std::memset(key + n, w.primary[' '], width - n);
}

quint64 lettersAt(QByteArrayView text, int from)
{
    const Weights &w = weights();
    quint64 letters = 0;
    for (qsizetype i = from; i < from + 8; ++i)
        letters = (letters << 8) | w.primary[i < text.size() ? static_cast<unsigned char>(text[i]) : ' '];
    return letters;
}

quint64 keyChunk(QByteArrayView text, int width, bool ignoreCase, int from)
{
    if (from + 8 <= width)
        return lettersAt(text, from);
    const Weights &w = weights();
    const auto *src = reinterpret_cast<const unsigned char *>(text.data());
    const int n = int(std::min<qsizetype>(text.size(), width));
    const int bits = bitBytes(width);
    const int yoStart = width, caseStart = width + bits;
    const int end = caseStart + (ignoreCase ? 0 : bits);
    // The bits of the characters 8 * k .. 8 * k + 7 for one of the marks.
    auto markByte = [&](const std::array<bool, 256> &mark, int k) {
        unsigned char byte = 0;
        const int last = std::min(n, 8 * k + 8);
        for (int i = 8 * k; i < last; ++i)
            if (mark[src[i]])
                byte |= static_cast<unsigned char>(0x80u >> (i % 8));
        return byte;
    };
    quint64 chunk = 0;
    for (int p = from; p < from + 8; ++p) {
        unsigned char byte = 0;
        if (p < width)
            byte = w.primary[p < n ? src[p] : ' '];
        else if (p < caseStart)
            byte = markByte(w.yo, p - yoStart);
        else if (p < end)
            byte = markByte(w.upper, p - caseStart);
        chunk = (chunk << 8) | byte;
    }
    return chunk;
}

bool hasMarks(QByteArrayView text, int width, bool ignoreCase)
{
    const Weights &w = weights();
    const qsizetype n = std::min<qsizetype>(text.size(), width);
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (w.yo[c] || (!ignoreCase && w.upper[c]))
            return true;
    }
    return false;
}

QByteArray sortKey(QByteArrayView text, bool ignoreCase)
{
    QByteArray out;
    out.reserve(sortKeyLength(static_cast<int>(text.size()), ignoreCase));
    appendSortKey(out, text, ignoreCase);
    return out;
}

// As memcmp of the keys of both texts blank-padded to one width, without
// building the keys.
int compare(QByteArrayView a, QByteArrayView b, bool ignoreCase)
{
    const Weights &w = weights();
    const qsizetype n = std::max(a.size(), b.size());
    auto at = [](QByteArrayView v, qsizetype i) {
        return i < v.size() ? static_cast<unsigned char>(v[i]) : static_cast<unsigned char>(' ');
    };
    // Equal bytes weigh alike at every level: only what follows the part
    // both texts share can differ.
    qsizetype from = 0;
    const qsizetype shared = std::min(a.size(), b.size());
    while (from + 8 <= shared && std::memcmp(a.data() + from, b.data() + from, 8) == 0)
        from += 8;
    while (from < shared && a[from] == b[from])
        ++from;
    for (qsizetype i = from; i < n; ++i) {
        const int d = int(w.primary[at(a, i)]) - int(w.primary[at(b, i)]);
        if (d != 0)
            return d;
    }
    for (qsizetype i = from; i < n; ++i) {
        const int d = int(w.yo[at(a, i)]) - int(w.yo[at(b, i)]);
        if (d != 0)
            return d;
    }
    if (ignoreCase)
        return 0;
    for (qsizetype i = from; i < n; ++i) {
        const int d = int(w.upper[at(a, i)]) - int(w.upper[at(b, i)]);
        if (d != 0)
            return d;
    }
    return 0;
}

quint64 numberKey(double value)
{
    if (value == 0)
        value = 0; // -0.0 sorts with 0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
}

} // namespace talvis::dbf::collation
