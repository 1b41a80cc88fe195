#pragma once

#include "platform/Status.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/KeySort.h"
#include "platform/dbf/Layout.h"
#include "platform/dbf/MdxWriter.h"
#include "platform/dbf/RecordArea.h"
#include "platform/dbf/TextGroups.h"

#include <QByteArray>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// One index tag held in memory: the live records in key order (ties by
// record number), which is what cursors walk. The index file lists deleted
// records too, as dBASE does; their entries are merged in only when the file
// is written (indexFileSource()). The order of two records is the byte order of their
// collation sort keys (text) or of order-preserving 8-byte numbers. Only the
// first eight bytes of each key are kept, one number per record; when two
// of those are equal the rest is worked out from the records themselves.
// That keeps a tag at twelve bytes a record whatever its key width.
// New records collect in an unsorted tail that is merged in at the next
// query, so a long run of posts costs one sort, not one resort per post.
namespace talvis::dbf {

// Below this many records a second thread costs more than it saves.
inline constexpr quint32 kRecordsWorthThreads = 20000;

class TagIndex {
public:
    // records: the table's record area (record 1 first), read at every use,
    // so it may grow between calls.
    static Result<TagIndex> make(const TagDef &def, const RecordLayout &layout, const RecordArea *records);

    const TagDef &definition() const { return def_; }
    const Expression &expression() const { return expr_; }
    bool isNumeric() const { return numeric_; }

    // Rebuilds from the first count records. Deleted ones are left out of the
    // order but keep their leading key bytes for the index file.
    void rebuild(quint32 count);
    // Builds from the first count records only for the index file: as
    // rebuild(), fileListed(count) and keepOnlyFileEntries() in turn. Where
    // no deleted record is to be merged into the file's list, the leading key
    // bytes are let go as soon as the sort's entries hold them, before the
    // sort takes its own arrays: the build's busiest moment then holds eight
    // bytes a record less.
    void buildFileEntries(quint32 count);
    // Builds from an order the records' keys already follow, ties in any
    // order (another tag's order whose key refines this one gives that):
    // each neighbouring pair's keys are compared once and every tie is put
    // in record order, which costs one pass instead of a sort. order must
    // hold every live record of the first count once; false, and the tag
    // left unbuilt, when it does not or when a pair is out of key order.
    bool buildFromOrder(std::vector<quint32> order, quint32 count);
    // A tag is made empty and unbuilt; the store builds it from the records
    // the first time it is asked for. Until then the changes below are not
    // for it (it reads the records as they are when it is built).
    bool isBuilt() const { return built_; }
    // A record just added to the record area.
    void insert(quint32 recNo);
    // Call while the record area still holds the record's keys.
    void remove(quint32 recNo);
    // Whether writing newRecord over record recNo changes its key here.
    bool keyChanges(quint32 recNo, const char *newRecord) const;
    // A deleted record's bytes changed: its key for the index file follows.
    void deletedChanged(quint32 recNo);
    void clear();
    // Unbuilt, with all its memory given back, and nothing told: the records
    // are as they were, and the tag is built from them when next asked for.
    void release();
    // Unbuilt, keeping only the entries fileListed() gave until release():
    // for a tag built only to be written to the index file.
    void keepOnlyFileEntries();
    // Lets go of what only the index file needed (its list with the deleted
    // records), once the file is written.
    void releaseFileEntries();

    // Every live record in key order.
    const std::vector<quint32> &order();
    // The live records the tag lists: for a unique tag only the first live
    // record of each key, so a removed record never hides a live one.
    const std::vector<quint32> &listed();
    // The entries of the index file: every one of the first count records,
    // deleted ones included, in key order; for a unique tag only the first
    // record of each key in record order, deleted or not (what dBASE keeps
    // when it builds the tag record by record).
    const std::vector<quint32> &fileListed(quint32 count);
    // -1, 0, 1 comparing the entries of two records (key, then record number).
    int compareEntries(quint32 a, quint32 b) const;

    // The entries of fileListed(count) as the index file holds them; valid
    // until the tag changes.
    std::unique_ptr<mdx::TagSource> indexFileSource(quint32 count);
    // The tag as the index file describes it, entries aside.
    mdx::TagShape shape() const;

private:
    struct Run {
        size_t begin, end;
    };

    TagIndex() = default;
    const char *record(quint32 recNo) const { return records_->data() + qsizetype(recNo - 1) * layout_.recordLength; }
    quint64 leadOf(const char *record) const { return leadOf(record, scratch_.data()); }
    // The forms with a scratch buffer of their own (expression().scratchSize()
    // bytes) may run on several threads at once.
    quint64 leadOf(const char *record, char *scratch) const;
    quint64 leadOfText(QByteArrayView text) const;
    // The whole key, written to out (keyLength_ bytes).
    void writeKey(const char *record, char *out) const;
    int compareKeys(quint32 a, quint32 b) const;
    // True when the records of the run (places in recnos) have the same key
    // text.
    bool textsAlike(std::span<const KeyEntry> run, const std::vector<quint32> &recnos) const;
    // -1, 0, 1 comparing the keys of two records by their texts.
    int compareTexts(const char *a, const char *b) const;
    // Eight key bytes from offset on, as a big-endian number.
    quint64 chunkOf(const char *record, int offset, char *scratch) const;
    void storeLead(quint32 recNo);
    bool hasTail(const char *record) const { return hasTail(record, scratch_.data()); }
    bool hasTail(const char *record, char *scratch) const;
    bool textHasTail(QByteArrayView text) const;
    // Text keys past their leading bytes, where grouping equal texts may
    // spare the sort.
    bool groupsWorthTrying() const { return !numeric_ && keyLength_ > 8; }
    // sorted_ from the live records of each part of a build (in record
    // order) and the group of each one's text in its part's groups.
    void layOutByGroups(const std::vector<std::vector<quint32>> &live,
                        const std::vector<std::vector<quint32>> &groupOfLive, const std::vector<TextGroups> &groups);
    // fileOnly: see buildFileEntries().
    void build(quint32 count, bool fileOnly);
    // dropLead: the leading bytes are let go once the entries hold them
    // (only for a build whose later steps do not read them); true when they
    // were (a sort was needed). leadRunStarts, when given and the sort runs:
    // for each place of the order, whether its leading bytes differ from
    // the place before.
    bool sortEntries(std::vector<quint32> &recnos, bool dropLead = false, std::vector<char> *leadRunStarts = nullptr);
    // Orders the runs of entries (places in recnos, sorted by leading bytes)
    // whose leading bytes tie by the rest of their keys. inRecordOrder: the
    // entries are still in the order of recnos.
    void orderTies(std::span<KeyEntry> entries, const std::vector<quint32> &recnos, bool inRecordOrder) const;
    static std::vector<Run> tiedRuns(std::span<const KeyEntry> entries, Run within);
    // moved: set when the run's entries had to be reordered.
    std::vector<Run> orderRun(std::span<KeyEntry> entries, Run run, const std::vector<quint32> &recnos,
                              bool bytesFollow, char &moved) const;
    // Merges two runs already in entry order into out in one pass; where
    // leading bytes tie the two texts are compared, no key is built.
    void mergeRuns(const std::vector<quint32> &large, const std::vector<quint32> &small,
                   std::vector<quint32> &out) const;
    void settle();
    // The first entry of each key among entries already in key order.
    // leadRunStarts: as sortEntries() gives it for these entries, in place
    // of the leading bytes.
    void firstOfEachKey(const std::vector<quint32> &entries, std::vector<quint32> &out,
                        const std::vector<char> *leadRunStarts = nullptr);
    void changed()
    {
        sameTextAsBefore_ = std::vector<bool>();
        listedValid_ = false;
        fileListedValid_ = false;
        forgetBuiltDeleted();
    }
    void forgetBuiltDeleted()
    {
        builtDeleted_ = std::vector<quint32>();
        builtDeletedCount_ = kNoBuiltDeleted;
    }
    bool startsDecided() const { return numeric_ || width_ <= 8; }

    TagDef def_;
    bool built_ = false;
    Expression expr_;
    RecordLayout layout_;
    const RecordArea *records_ = nullptr;
    bool numeric_ = false;
    int width_ = 0;     // text keys: characters
    int keyLength_ = 0; // bytes of the whole sort key
    // True while the eight leading bytes decide every key of the tag (short
    // keys, or keys whose remaining bytes are all zero so far).
    bool leadDecides_ = true;
    MappedArray<quint64> lead_; // by record number - 1
    std::vector<quint32> sorted_;
    // By place in sorted_, as the build that laid it out by texts left it
    // (empty otherwise, and after any change): whether the record there has
    // the same key text as the one before it.
    std::vector<bool> sameTextAsBefore_;
    std::vector<quint32> pending_;
    std::vector<quint32> listed_;
    bool listedValid_ = false;
    std::vector<quint32> fileListed_; // only while deleted records exist
    bool fileListedValid_ = false;
    bool fileListedIsListed_ = false; // no deleted record: listed() serves
    // The deleted records among the first builtDeletedCount_, as the last
    // build found them, until the next change.
    static constexpr quint32 kNoBuiltDeleted = std::numeric_limits<quint32>::max();
    std::vector<quint32> builtDeleted_;
    quint32 builtDeletedCount_ = kNoBuiltDeleted;
    mutable std::vector<char> scratch_, scratchB_;
    mutable std::vector<char> keyA_, keyB_;
};

} // namespace talvis::dbf
