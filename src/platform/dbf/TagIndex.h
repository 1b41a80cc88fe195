#pragma once

#include "platform/Status.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/Layout.h"
#include "platform/dbf/MdxWriter.h"

#include <QByteArray>
#include <vector>

// One index tag held in memory: the live records in key order (ties by
// record number). Keys are kept per record as collation sort keys (text) or
// order-preserving 8-byte numbers, so comparing two records is one memcmp.
// New records collect in an unsorted tail that is merged in at the next
// query, so a long run of posts costs one sort, not one resort per post.
namespace talvis::dbf {

class TagIndex {
public:
    static Result<TagIndex> make(const TagDef &def, const RecordLayout &layout);

    const TagDef &definition() const { return def_; }
    const Expression &expression() const { return expr_; }
    bool isNumeric() const { return numeric_; }

    // Rebuilds from every record; records[0] is record 1. Deleted ones are left out.
    void rebuild(const char *records, quint32 count, int recordLength);
    void insert(quint32 recNo, const char *record);
    void remove(quint32 recNo);
    // After an edit: moves the record when its key changed.
    void update(quint32 recNo, const char *record);
    void clear();

    // Every live record in key order.
    const std::vector<quint32> &order();
    // The records the tag lists: for a unique tag only the first of each key.
    std::vector<quint32> listed();
    // Whether entry i of order() is the first of its key.
    bool firstOfKey(size_t i);
    // -1, 0, 1 comparing the entries of two records (key, then record number).
    int compareEntries(quint32 a, quint32 b) const;

    // The tag as the index file holds it.
    mdx::TagContent content(const char *records, int recordLength);

private:
    TagIndex() = default;
    QByteArray computeKey(const char *record) const;
    const char *keyOf(quint32 recNo) const { return keys_.constData() + qsizetype(recNo - 1) * keyLength_; }
    bool less(quint32 a, quint32 b) const { return compareEntries(a, b) < 0; }
    void storeKey(quint32 recNo, const char *record);
    void settle();

    TagDef def_;
    Expression expr_;
    bool numeric_ = false;
    int keyLength_ = 0;
    QByteArray keys_;
    std::vector<quint32> sorted_;
    std::vector<quint32> pending_;
};

} // namespace talvis::dbf
