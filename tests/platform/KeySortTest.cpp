// The radix sort a tag build orders its entries with: by key, and among equal
// keys in the order the entries came in, whichever bytes of the keys differ.
#include "platform/dbf/KeySort.h"

#include <QRandomGenerator64>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace talvis::dbf;

namespace {

// The at member records the position in the input, so after sorting it shows whether equal keys
// kept their order.
std::vector<KeyEntry> entriesOf(const std::vector<quint64> &keys)
{
    std::vector<KeyEntry> entries;
    for (size_t i = 0; i < keys.size(); ++i)
        entries.push_back({keys[i], quint32(i)});
    return entries;
}

} // namespace

TEST(KeySort, SortsByKeyAndKeepsTheOrderOfEqualKeys)
{
    struct Case {
        const char *what;
        size_t count;
        std::function<quint64(QRandomGenerator64 &, size_t)> key;
    };
    // The descending cases invert the index before shifting: 0 gives 0xFFFFFFFFFFFFFFF8 and 1
    // gives 0xFFFFFFFFFFFFFFF0. In the case with one top digit, entry 0 alone has its top 12 bits
    // set; the shift by 12 clears them in the others, so nearly all entries land together.
    const Case cases[] = {
        {"no entry", 0, [](QRandomGenerator64 &, size_t) { return quint64(0); }},
        {"one entry", 1, [](QRandomGenerator64 &, size_t) { return quint64(7); }},
        {"every key alike", 5000, [](QRandomGenerator64 &, size_t) { return 0x4142434420202020ull; }},
        {"keys differing in their last byte only", 5000,
         [](QRandomGenerator64 &rng, size_t) { return 0x4142434420202000ull | rng.bounded(4); }},
        {"keys differing in their first byte only", 5000,
         [](QRandomGenerator64 &rng, size_t) { return (quint64(rng.bounded(256)) << 56) | 0x20202020ull; }},
        {"keys descending", 5000, [](QRandomGenerator64 &, size_t i) { return ~quint64(i) << 3; }},
        {"keys from a few values, all bytes apart", 5000,
         [](QRandomGenerator64 &rng, size_t) {
             // Compared with 0, the other values differ in the first byte, in the last, in both,
             // or in all eight.
             static const quint64 values[] = {0, ~0ull, 0x0100000000000000ull, 0x00000000000000FFull,
                                              0x8000000000000001ull};
             return values[rng.bounded(5)];
         }},
        {"keys seldom equal", 20000, [](QRandomGenerator64 &rng, size_t) { return rng.generate() & ~0xF0ull; }},
        // Large enough to be sorted on every core: split by the top digit,
        // the parts' equal keys meeting in one bucket.
        {"many entries, few values all bytes apart", 60000,
         [](QRandomGenerator64 &rng, size_t) {
             static const quint64 values[] = {0, ~0ull, 0x0100000000000000ull, 0x00000000000000FFull,
                                              0x8000000000000001ull};
             return values[rng.bounded(5)];
         }},
        {"many entries, one top digit, the rest random", 60000,
         [](QRandomGenerator64 &rng, size_t i) { return (i == 0 ? 0xFFFull << 52 : 0) | (rng.generate() >> 12); }},
        {"many entries differing in their last bits only", 60000,
         [](QRandomGenerator64 &rng, size_t) { return 0x4142434420202000ull | rng.bounded(64); }},
        {"many names' letters, sharing their first bytes", 60000,
         [](QRandomGenerator64 &rng, size_t) {
             // At most 3 * 200 = 600 distinct keys among 60000 entries, so a key repeats about a
             // hundred times; only the byte at bit 24 and the lowest byte vary.
             return 0xC8E2E0ED00000000ull | (quint64(rng.bounded(3)) << 24) | rng.bounded(200);
         }},
        {"many entries descending", 60000, [](QRandomGenerator64 &, size_t i) { return ~quint64(i) << 3; }},
        {"many keys seldom equal", 60000, [](QRandomGenerator64 &rng, size_t) { return rng.generate() & ~0xF0ull; }},
    };
    for (const Case &c : cases)
        for (const bool onEveryCore : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(onEveryCore ? "on every core" : "on one core");
            // The seed depends on the count alone, 5011 for 5000 entries, so a failure can be
            // repeated and both runs of a case sort the same keys.
            QRandomGenerator64 rng(quint64(c.count) + 11);
            std::vector<quint64> keys;
            for (size_t i = 0; i < c.count; ++i)
                keys.push_back(c.key(rng, i));
            // The sort works in place, so it and the reference each get their own copy of the
            // input.
            std::vector<KeyEntry> sorted = entriesOf(keys);
            sortByKeyKeepingOrder(sorted, onEveryCore);
            std::vector<KeyEntry> expected = entriesOf(keys);
            // The comparison looks at the key alone; it is the stability of std::stable_sort that
            // keeps equal keys in input order and makes the result a reference for at as well.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const KeyEntry &a, const KeyEntry &b) { return a.key < b.key; });
            // Checked first because the loop below indexes expected by the size of sorted.
            ASSERT_EQ(sorted.size(), expected.size());
            for (size_t i = 0; i < sorted.size(); ++i) {
                // Read by value: the entries are packed, their keys not 8-byte aligned.
                const quint64 sortedKey = sorted[i].key, expectedKey = expected[i].key;
                ASSERT_EQ(sortedKey, expectedKey) << "at " << i;
                ASSERT_EQ(sorted[i].at, expected[i].at) << "at " << i;
            }
        }
}
