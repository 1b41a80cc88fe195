#include "platform/dbf/KeySort.h"

#include "platform/ParallelFor.h"
#include "platform/dbf/ScratchArray.h"

#include <algorithm>
#include <bit>
#include <thread>
#include <utility>
#include <vector>

namespace talvis::dbf {

namespace {

// Digits of eleven bits: six passes at most for a whole 8-byte key, and the
// counts of a digit (8 KiB) stay in the nearest cache.
constexpr int kDigitBits = 11;
constexpr size_t kDigitValues = size_t(1) << kDigitBits;
// Below this many entries a share of the sort on another core costs more
// than it saves (a thread, the counts of every part).
constexpr size_t kEntriesWorthCores = 16384;
// A bucket this small is sorted by comparison rather than counted.
constexpr size_t kBucketWorthCounting = 256;

struct DifferingBits {
    int low = 0;
    int digits = 0; // 0: every key alike
};

DifferingBits differingBits(std::span<const KeyEntry> entries)
{
    quint64 all = ~0ull, any = 0;
    for (const KeyEntry &e : entries) {
        all &= e.key;
        any |= e.key;
    }
    const quint64 differing = all ^ any;
    if (differing == 0)
        return {};
    const int low = std::countr_zero(differing);
    return {low, (64 - std::countl_zero(differing) - low + kDigitBits - 1) / kDigitBits};
}

// The radix sort of one span on one core, with a spare of its size.
void sortOnOneCore(std::span<KeyEntry> entries, KeyEntry *spare)
{
    const size_t n = entries.size();
    const DifferingBits bits = differingBits(entries);
    if (bits.digits == 0)
        return;
    const int low = bits.low, digits = bits.digits;
    std::vector<quint32> counts(size_t(digits) * kDigitValues, 0);
    for (const KeyEntry &e : entries) {
        quint64 key = e.key >> low;
        for (int d = 0; d < digits; ++d, key >>= kDigitBits)
            ++counts[size_t(d) * kDigitValues + (key & (kDigitValues - 1))];
    }
    KeyEntry *from = entries.data(), *to = spare;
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

// The top digit first, each part of the entries on its own core into one
// spare (the counts of the parts before a part say where its entries of a
// value go, so equal keys keep their order); then each bucket of one top
// digit, sorted by the digits below on whichever core is free, back into
// the entries. The order is that of the sort on one core.
void sortOnEveryCore(std::span<KeyEntry> entries, size_t cores)
{
    const size_t n = entries.size();
    const DifferingBits bits = differingBits(entries);
    if (bits.digits == 0)
        return;
    const int shift = bits.low + (bits.digits - 1) * kDigitBits;
    const auto digitOf = [shift](const KeyEntry &e) { return size_t(e.key >> shift) & (kDigitValues - 1); };
    const size_t parts = cores;
    std::vector<quint32> counts(parts * kDigitValues, 0);
    parallelFor(parts, true, [&](size_t p) {
        quint32 *count = counts.data() + p * kDigitValues;
        for (size_t i = n * p / parts; i < n * (p + 1) / parts; ++i)
            ++count[digitOf(entries[i])];
    });
    std::vector<size_t> bucketStart(kDigitValues + 1, 0);
    size_t start = 0;
    for (size_t v = 0; v < kDigitValues; ++v) {
        bucketStart[v] = start;
        for (size_t p = 0; p < parts; ++p)
            start += std::exchange(counts[p * kDigitValues + v], quint32(start));
    }
    bucketStart[kDigitValues] = n;
    ScratchArray<KeyEntry> spare(n);
    parallelFor(parts, true, [&](size_t p) {
        quint32 *next = counts.data() + p * kDigitValues;
        for (size_t i = n * p / parts; i < n * (p + 1) / parts; ++i)
            spare[next[digitOf(entries[i])]++] = entries[i];
    });
    std::vector<size_t> buckets;
    for (size_t v = 0; v < kDigitValues; ++v)
        if (bucketStart[v + 1] > bucketStart[v])
            buckets.push_back(v);
    parallelFor(buckets.size(), true, [&](size_t b) {
        const size_t from = bucketStart[buckets[b]], to = bucketStart[buckets[b] + 1];
        const std::span<KeyEntry> bucket(spare.data() + from, to - from);
        if (bits.digits > 1) {
            if (bucket.size() < kBucketWorthCounting)
                std::stable_sort(bucket.begin(), bucket.end(),
                                 [](const KeyEntry &x, const KeyEntry &y) { return x.key < y.key; });
            else
                sortOnOneCore(bucket, entries.data() + from);
        }
        std::copy(bucket.begin(), bucket.end(), entries.begin() + qsizetype(from));
    });
}

} // namespace

void sortByKeyKeepingOrder(std::span<KeyEntry> entries, bool onEveryCore)
{
    if (entries.size() < 2)
        return;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (onEveryCore && cores > 1 && entries.size() >= kEntriesWorthCores) {
        sortOnEveryCore(entries, cores);
        return;
    }
    ScratchArray<KeyEntry> spare(entries.size());
    sortOnOneCore(entries, spare.data());
}

} // namespace talvis::dbf
