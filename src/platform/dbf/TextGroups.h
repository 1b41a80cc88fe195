#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>
#include <vector>

// The distinct texts among many, each numbered in the order first seen.
// Where a tag's keys repeat a lot (a name given to many pupils, a blank
// field) its records can be laid out group by group once the few distinct
// texts are ordered: one lookup a record instead of a sort of them all.
// Texts are copied on first sight, so the caller's buffer may be reused.
namespace talvis::dbf {

class TextGroups {
public:
    // Past maxGroups distinct texts the groups stop taking new ones: a sort
    // serves keys that seldom repeat better.
    explicit TextGroups(size_t maxGroups) : maxGroups_(maxGroups) {}

    // The group of text, a new one for a text not seen before; nothing when
    // that would pass maxGroups.
    std::optional<quint32> groupOf(QByteArrayView text);
    size_t size() const { return groups_.size(); }
    QByteArrayView text(quint32 group) const
    {
        const Group &g = groups_[group];
        return QByteArrayView(bytes_.data() + g.offset, g.length);
    }

private:
    struct Group {
        size_t hash;
        size_t offset;
        qsizetype length;
    };
    void grow();

    size_t maxGroups_;
    std::vector<Group> groups_;
    std::vector<char> bytes_;    // every group's text, one after another
    std::vector<quint32> slots_; // open addressing by hash: group + 1, 0 free
};

} // namespace talvis::dbf
