#pragma once

#include <QtGlobal>
#include <span>

// Sorting a tag's entries by eight key bytes at a time. An entry holds the
// bytes as a big-endian number and where its record stands in the list being
// sorted; entries whose bytes tie keep the order they came in, which is
// record order as a tag lists records, so no record numbers are compared.
namespace talvis::dbf {

// Twelve bytes, not sixteen: a build holds one of these per record, twice
// while it sorts.
#pragma pack(push, 4)
struct KeyEntry {
    quint64 key;
    quint32 at;
};
#pragma pack(pop)
static_assert(sizeof(KeyEntry) == 12);

// A stable sort by key: a radix sort of eleven bits at a time from the last,
// over only the bits that differ among the keys (a tag's keys share most of
// their leading bytes: a date's century, the blanks after a short code),
// moving the entries once for each such digit after one pass that counts
// every digit's values. Entries are counted in 32 bits. On every core, a
// large span is split by its top digit first; the order is the same.
void sortByKeyKeepingOrder(std::span<KeyEntry> entries, bool onEveryCore = false);

} // namespace talvis::dbf
