/*
 * Numbers distinct texts through a hash table whose slots point into groups_, which in turn points
 * into the shared bytes_. A lookup probes from the hash's slot until it meets the same text or a
 * free slot, and a free slot means the text is new.
 */
#include "platform/dbf/TextGroups.h"

#include <QHashFunctions>
#include <algorithm>
#include <cstring>

namespace talvis::dbf {

std::optional<quint32> TextGroups::groupOf(QByteArrayView text)
{
    if (slots_.empty())
        grow();
    const size_t hash = qHash(text, 0);
    // The slot count starts at 64 and only doubles, so it stays a power of two and the mask can
    // stand in for a modulo.
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const quint32 slot = slots_[at];
        if (slot == 0)
            break;
        const Group &g = groups_[slot - 1];
        if (g.hash == hash && g.length == text.size()
            && std::memcmp(bytes_.data() + g.offset, text.data(), size_t(text.size())) == 0)
            return slot - 1;
    }
    if (groups_.size() >= maxGroups_)
        return std::nullopt;
    const auto group = quint32(groups_.size());
    groups_.push_back({hash, bytes_.size(), text.size()});
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    // At most half the slots taken keeps the probes short.
    if (2 * groups_.size() > slots_.size()) {
        // The new group is already in groups_, so grow() places it too. The 33rd group makes 66 >
        // 64 and takes the slots to 128.
        grow();
    } else {
        size_t at = hash & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = group + 1;
    }
    return group;
}

// Doubles the slots and puts every group in again.
void TextGroups::grow()
{
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t g = 0; g < groups_.size(); ++g) {
        size_t at = groups_[g].hash & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = quint32(g + 1);
    }
}

} // namespace talvis::dbf
