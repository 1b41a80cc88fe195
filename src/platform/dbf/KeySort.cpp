#include "platform/dbf/KeySort.h"

#include "platform/dbf/ScratchArray.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace talvis::dbf {

namespace {

// Digits of eleven bits: six passes at most for a whole 8-byte key, and the
// counts of a digit (8 KiB) stay in the nearest cache.
constexpr int kDigitBits = 11;
constexpr size_t kDigitValues = size_t(1) << kDigitBits;

} // namespace

void sortByKeyKeepingOrder(std::span<KeyEntry> entries)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    // Only the bits that differ somewhere are sorted on: from the highest
    // to the lowest such bit, in digits from the lowest.
    quint64 all = ~0ull, any = 0;
    for (const KeyEntry &e : entries) {
        all &= e.key;
        any |= e.key;
    }
    const quint64 differing = all ^ any;
    if (differing == 0)
        return;
    const int low = std::countr_zero(differing);
    const int digits = (64 - std::countl_zero(differing) - low + kDigitBits - 1) / kDigitBits;
    std::vector<quint32> counts(size_t(digits) * kDigitValues, 0);
    for (const KeyEntry &e : entries) {
        quint64 key = e.key >> low;
        for (int d = 0; d < digits; ++d, key >>= kDigitBits)
            ++counts[size_t(d) * kDigitValues + (key & (kDigitValues - 1))];
    }
    ScratchArray<KeyEntry> other(n);
    KeyEntry *from = entries.data(), *to = other.data();
    for (int d = 0; d < digits; ++d) {
        const int shift = low + d * kDigitBits;
        quint32 *count = counts.data() + size_t(d) * kDigitValues;
        if (count[(from[0].key >> shift) & (kDigitValues - 1)] == n)
            continue; // the same digit in every entry
        quint32 start = 0;
        for (size_t v = 0; v < kDigitValues; ++v)
            start += std::exchange(count[v], start);
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i].key >> shift) & (kDigitValues - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries.data())
        std::copy(from, from + n, entries.data());
}

} // namespace talvis::dbf
