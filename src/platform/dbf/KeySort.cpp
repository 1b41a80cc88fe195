#include "platform/dbf/KeySort.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace talvis::dbf {

void sortByKeyKeepingOrder(std::span<KeyEntry> entries)
{
    const size_t n = entries.size();
    if (n < 2)
        return;
    std::array<std::array<size_t, 256>, 8> counts{};
    for (const KeyEntry &e : entries)
        for (size_t b = 0; b < 8; ++b)
            ++counts[b][(e.key >> (8 * b)) & 0xFF];
    std::unique_ptr<KeyEntry[]> other;
    KeyEntry *from = entries.data();
    KeyEntry *to = nullptr;
    for (size_t b = 0; b < 8; ++b) {
        std::array<size_t, 256> &count = counts[b];
        if (count[(from[0].key >> (8 * b)) & 0xFF] == n)
            continue; // the same byte in every entry
        if (!other) {
            other = std::make_unique_for_overwrite<KeyEntry[]>(n);
            to = other.get();
        }
        size_t start = 0;
        for (size_t &c : count)
            start += std::exchange(c, start);
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i].key >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries.data())
        std::copy(from, from + n, entries.data());
}

} // namespace talvis::dbf
