#include "platform/dbf/TagIndex.h"

#include "platform/ParallelFor.h"
#include "platform/dbf/Collation.h"
#include "platform/dbf/KeySort.h"
#include "platform/dbf/ScratchArray.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

namespace talvis::dbf {

namespace {

constexpr int kNumberKeyLength = 8;
constexpr int kLeadLength = 8;
constexpr int kMaxMdxKeyLength = 100;
constexpr size_t kNewRecordsWorthABuild = 4096;
// A build gathers records by their key text while each part of it finds at
// most one distinct text per this many records (or the fewest below).
constexpr size_t kRecordsAGroupWorthIt = 8;
constexpr size_t kFewestGroupsTried = 256;
// Below this many entries a comparison sort costs less than a radix sort's
// counting.
constexpr size_t kRunWorthARadixSort = 1024;

// Work split into this many parts runs on every core and evens out parts
// that take longer than others.
size_t partsFor(size_t count)
{
    return count >= kRecordsWorthThreads ? 4 * std::max(1u, std::thread::hardware_concurrency()) : 1;
}

// A scratch buffer for expression evaluation on whichever thread asks, kept
// for the thread's next use.
char *threadScratch(int which, size_t size)
{
    thread_local std::vector<char> buffers[2];
    std::vector<char> &buffer = buffers[which];
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

// Asks for the cache lines of a record that hold the bytes its key is made
// of, and no others: a pass in key order reads records all over memory and
// waits for each line it asks for, so a key of one field waits for one or
// two lines, not for the whole record.
void prefetchKey(const char *record, int firstByte, int endByte)
{
    constexpr quintptr kLine = 64;
    const auto from = quintptr(record + firstByte) & ~(kLine - 1);
    const auto end = quintptr(record + endByte);
    for (quintptr at = from; at < end; at += kLine)
        __builtin_prefetch(reinterpret_cast<const void *>(at));
}

void prefetchKey(const char *record, const Expression &expr) { prefetchKey(record, expr.firstByte(), expr.endByte()); }

} // namespace

Result<TagIndex> TagIndex::make(const TagDef &def, const RecordLayout &layout, const RecordArea *records)
{
    auto expr = Expression::parse(def.expression, layout);
    if (!expr)
        return Status::failure(QStringLiteral("Ошибка в выражении тега %1: %2").arg(def.name, expr.message()));
    TagIndex tag;
    tag.def_ = def;
    tag.expr_ = expr.value();
    tag.layout_ = layout;
    tag.records_ = records;
    tag.numeric_ = tag.expr_.type() == Expression::Type::Number;
    tag.width_ = tag.numeric_ ? 0 : qMax(tag.expr_.width(), 1);
    tag.keyLength_ = tag.numeric_ ? kNumberKeyLength : collation::sortKeyLength(tag.width_, def.ignoreCase);
    tag.leadDecides_ = tag.startsDecided();
    tag.scratch_.resize(size_t(qMax(tag.expr_.scratchSize(), 1)));
    tag.scratchB_.resize(tag.scratch_.size());
    tag.keyA_.resize(size_t(tag.keyLength_));
    tag.keyB_.resize(size_t(tag.keyLength_));
    return tag;
}

void TagIndex::writeKey(const char *rec, char *out) const
{
    if (numeric_) {
        qToBigEndian<quint64>(collation::numberKey(expr_.numberValue(rec)), out);
        return;
    }
    collation::writeSortKey(out, expr_.evaluateText(rec, scratch_.data()), width_, def_.ignoreCase);
}

quint64 TagIndex::leadOf(const char *rec, char *scratch) const
{
    if (numeric_)
        return collation::numberKey(expr_.numberValue(rec));
    return leadOfText(expr_.evaluateText(rec, scratch));
}

quint64 TagIndex::leadOfText(QByteArrayView text) const
{
    // A key of at least eight characters begins with the letters of the
    // first eight: no need to build the rest.
    if (width_ >= kLeadLength)
        return collation::lettersAt(text, 0);
    return collation::keyChunk(text, width_, def_.ignoreCase, 0);
}

quint64 TagIndex::chunkOf(const char *rec, int offset, char *scratch) const
{
    return collation::keyChunk(expr_.evaluateText(rec, scratch), width_, def_.ignoreCase, offset);
}

void TagIndex::storeLead(quint32 recNo)
{
    const char *rec = record(recNo);
    if (lead_.size() < recNo && !lead_.resize(recNo))
        qBadAlloc();
    lead_[recNo - 1] = leadOf(rec);
    if (leadDecides_ && hasTail(rec))
        leadDecides_ = false;
}

// Past the leading bytes a key of more than eight characters holds more
// letters (every letter weighs something, blanks too); a key of up to eight
// holds only its Ё and capital-letter marks there, and once one is set the
// leading bytes no longer decide. (Dates and other digit keys never set them.)
bool TagIndex::hasTail(const char *rec, char *scratch) const
{
    if (keyLength_ <= kLeadLength)
        return false;
    if (width_ > kLeadLength)
        return true;
    return textHasTail(expr_.evaluateText(rec, scratch));
}

bool TagIndex::textHasTail(QByteArrayView text) const
{
    if (keyLength_ <= kLeadLength)
        return false;
    return width_ > kLeadLength || collation::hasMarks(text, width_, def_.ignoreCase);
}

// Two records' keys in collation order, worked out on their texts: only what
// follows the bytes the texts share is looked up, and no key is built.
int TagIndex::compareTexts(const char *a, const char *b) const
{
    const QByteArrayView ta = expr_.evaluateText(a, scratch_.data());
    const QByteArrayView tb = expr_.evaluateText(b, scratchB_.data());
    const int c = collation::compare(ta.first(std::min<qsizetype>(ta.size(), width_)),
                                     tb.first(std::min<qsizetype>(tb.size(), width_)), def_.ignoreCase);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TagIndex::compareKeys(quint32 a, quint32 b) const
{
    const quint64 la = lead_[a - 1], lb = lead_[b - 1];
    if (la != lb)
        return la < lb ? -1 : 1;
    if (leadDecides_)
        return 0;
    return compareTexts(record(a), record(b));
}

int TagIndex::compareEntries(quint32 a, quint32 b) const
{
    if (const int c = compareKeys(a, b); c != 0)
        return c;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Sorts record numbers by entry: by the leading bytes first, then each run
// that shares them by the rest of its keys, eight bytes at a time.
bool TagIndex::sortEntries(std::vector<quint32> &recnos, bool dropLead, std::vector<char> *leadRunStarts)
{
    // Ties keep the order they come in, so they come in record order (they
    // do as a rule: records are listed and appended in turn).
    if (!std::is_sorted(recnos.begin(), recnos.end()))
        std::sort(recnos.begin(), recnos.end());
    // Records often come in key order already (numbers given in turn, a
    // list sorted by name): one look costs less than a sort, and where no
    // tie is left to order that is all.
    const size_t n = recnos.size();
    bool inOrder = true, tied = false;
    for (size_t i = 1; i < n && inOrder; ++i) {
        const quint64 before = lead_[recnos[i - 1] - 1], here = lead_[recnos[i] - 1];
        inOrder = before <= here;
        tied = tied || before == here;
    }
    if (inOrder && (leadDecides_ || !tied))
        return false;
    ScratchArray<KeyEntry> storage(n);
    const std::span<KeyEntry> entries = storage.span();
    for (size_t i = 0; i < n; ++i)
        entries[i] = {lead_[recnos[i] - 1], quint32(i)};
    if (dropLead)
        lead_.clear();
    if (!inOrder)
        sortByKeyKeepingOrder(entries, n >= kRecordsWorthThreads);
    // The entries still hold the leading bytes here; the ties' order below
    // moves entries only within a run of equal ones.
    if (leadRunStarts) {
        leadRunStarts->assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            (*leadRunStarts)[i] = i == 0 || entries[i].key != entries[i - 1].key;
    }
    if (!leadDecides_)
        orderTies(entries, recnos, inOrder);
    for (KeyEntry &e : entries)
        e.at = recnos[e.at];
    for (size_t i = 0; i < n; ++i)
        recnos[i] = entries[i].at;
    return dropLead;
}

// The runs of entries whose leading bytes tie are ordered by the next eight
// key bytes of each record, then each smaller run that ties on those by the
// eight after, and so on: an entry holds one 8-byte number at a time, never
// its record's whole key, and each step looks up only the characters its
// bytes cover. Where many records tie and their entries are no longer in
// record order, a step reads them in the order they came in (record order:
// the memory is read forward, not all over), noting first where each one's
// entry stands. Ties stay in the order they came in.
void TagIndex::orderTies(std::span<KeyEntry> entries, const std::vector<quint32> &recnos, bool inRecordOrder) const
{
    const bool threads = partsFor(entries.size()) > 1;
    const size_t scratchSize = scratch_.size();
    constexpr quint32 kUntied = std::numeric_limits<quint32>::max();
    std::optional<ScratchArray<quint32>> entryOf; // by place in recnos
    std::vector<Run> runs = tiedRuns(entries, {0, entries.size()});
    for (int offset = kLeadLength; !runs.empty() && offset < keyLength_; offset += kLeadLength) {
        size_t tied = 0;
        for (const Run &run : runs)
            tied += run.end - run.begin;
        if (inRecordOrder || tied * 8 < entries.size()) {
            parallelFor(runs.size(), threads, [&](size_t k) {
                char *scratch = threadScratch(0, scratchSize);
                for (size_t i = runs[k].begin; i < runs[k].end; ++i) {
                    if (i + 16 < runs[k].end)
                        prefetchKey(record(recnos[entries[i + 16].at]), expr_);
                    entries[i].key = chunkOf(record(recnos[entries[i].at]), offset, scratch);
                }
            });
        } else {
            if (!entryOf) {
                entryOf.emplace(recnos.size());
                std::fill_n(entryOf->data(), recnos.size(), kUntied);
            }
            for (const Run &run : runs)
                for (size_t i = run.begin; i < run.end; ++i)
                    (*entryOf)[entries[i].at] = quint32(i);
            const size_t parts = partsFor(recnos.size());
            parallelFor(parts, threads, [&](size_t p) {
                char *scratch = threadScratch(0, scratchSize);
                const size_t last = recnos.size() * (p + 1) / parts;
                for (size_t at = recnos.size() * p / parts; at < last; ++at)
                    if (const quint32 i = (*entryOf)[at]; i != kUntied)
                        entries[i].key = chunkOf(record(recnos[at]), offset, scratch);
            });
            for (const Run &run : runs)
                for (size_t i = run.begin; i < run.end; ++i)
                    (*entryOf)[entries[i].at] = kUntied;
        }
        const bool bytesFollow = offset + kLeadLength < keyLength_;
        std::vector<std::vector<Run>> next(runs.size());
        std::vector<char> moved(runs.size(), 0);
        parallelFor(runs.size(), threads,
                    [&](size_t k) { next[k] = orderRun(entries, runs[k], recnos, bytesFollow, moved[k]); });
        inRecordOrder = inRecordOrder && std::none_of(moved.begin(), moved.end(), [](char m) { return m != 0; });
        size_t nextRuns = 0;
        for (const std::vector<Run> &more : next)
            nextRuns += more.size();
        runs.clear();
        runs.reserve(nextRuns); // once, not grown run by run
        for (const std::vector<Run> &more : next)
            runs.insert(runs.end(), more.begin(), more.end());
    }
}

std::vector<TagIndex::Run> TagIndex::tiedRuns(std::span<const KeyEntry> entries, Run within)
{
    std::vector<Run> runs;
    for (size_t i = within.begin; i < within.end;) {
        size_t j = i + 1;
        while (j < within.end && entries[j].key == entries[i].key)
            ++j;
        if (j - i > 1)
            runs.push_back({i, j});
        i = j;
    }
    return runs;
}

// Sorts a run (in the order its records came in when it comes here) by the
// key bytes its entries hold and gives the smaller runs that tie on them,
// when the key has bytes past these.
std::vector<TagIndex::Run> TagIndex::orderRun(std::span<KeyEntry> entries, Run run, const std::vector<quint32> &recnos,
                                              bool bytesFollow, char &moved) const
{
    const auto first = entries.begin() + qsizetype(run.begin), last = entries.begin() + qsizetype(run.end);
    const quint64 firstKey = first->key;
    if (std::all_of(first, last, [&](const KeyEntry &e) { return e.key == firstKey; })) {
        // Often the records of such a run have the same text (a name given
        // to many pupils, a blank field): then every key byte ties and the
        // run stays as it is, without a pass for each of the key's
        // remaining bytes.
        if (!bytesFollow || textsAlike(entries.subspan(run.begin, run.end - run.begin), recnos))
            return {};
        return {run};
    }
    auto byKey = [](const KeyEntry &x, const KeyEntry &y) { return x.key != y.key ? x.key < y.key : x.at < y.at; };
    if (!std::is_sorted(first, last, byKey)) {
        moved = 1;
        if (run.end - run.begin >= kRunWorthARadixSort)
            sortByKeyKeepingOrder(entries.subspan(run.begin, run.end - run.begin));
        else
            std::sort(first, last, byKey);
    }
    return bytesFollow ? tiedRuns(entries, run) : std::vector<Run>{};
}

bool TagIndex::textsAlike(std::span<const KeyEntry> run, const std::vector<quint32> &recnos) const
{
    char *scratchA = threadScratch(0, scratch_.size());
    char *scratchB = threadScratch(1, scratch_.size());
    const QByteArrayView first = expr_.evaluateText(record(recnos[run.front().at]), scratchB);
    const QByteArrayView firstKeyed = first.first(std::min<qsizetype>(first.size(), width_));
    for (const KeyEntry &e : run.subspan(1)) {
        const QByteArrayView text = expr_.evaluateText(record(recnos[e.at]), scratchA);
        if (text.first(std::min<qsizetype>(text.size(), width_)) != firstKeyed)
            return false;
    }
    return true;
}

void TagIndex::mergeRuns(const std::vector<quint32> &large, const std::vector<quint32> &small,
                         std::vector<quint32> &out) const
{
    out.clear();
    out.reserve(large.size() + small.size());
    size_t i = 0, j = 0;
    while (i < large.size() && j < small.size()) {
        const quint32 a = large[i], b = small[j];
        const quint64 la = lead_[a - 1], lb = lead_[b - 1];
        bool smallFirst;
        if (la != lb) {
            smallFirst = lb < la;
        } else {
            const int c = leadDecides_ ? 0 : compareTexts(record(b), record(a));
            smallFirst = c != 0 ? c < 0 : b < a;
        }
        out.push_back(smallFirst ? small[j++] : large[i++]);
    }
    out.insert(out.end(), large.begin() + qsizetype(i), large.end());
    out.insert(out.end(), small.begin() + qsizetype(j), small.end());
}

void TagIndex::rebuild(quint32 count) { build(count, false); }

void TagIndex::buildFileEntries(quint32 count)
{
    build(count, true);
    (void)fileListed(count);
    keepOnlyFileEntries();
}

void TagIndex::build(quint32 count, bool fileOnly)
{
    changed();
    built_ = true;
    lead_.clear();
    if (!lead_.resize(count))
        qBadAlloc();
    sorted_.clear();
    pending_.clear();
    leadDecides_ = startsDecided();
    // The leading bytes of every record (deleted ones too: the index file
    // lists them), in parts side by side, each part with its own scratch
    // and its own list of live records, joined in record order. Text keys
    // are gathered by their exact text meanwhile, while few distinct texts
    // turn up: then ordering those texts orders the records.
    const size_t parts = partsFor(count);
    std::vector<std::vector<quint32>> live(parts);
    std::vector<std::vector<quint32>> deletedOf(parts);
    std::vector<char> decides(parts, 1);
    std::vector<TextGroups> groups;
    std::vector<std::vector<quint32>> groupOfLive(parts);
    std::atomic<bool> grouping = groupsWorthTrying();
    for (size_t p = 0; p < parts; ++p)
        groups.emplace_back(std::max(kFewestGroupsTried, size_t(count) / parts / kRecordsAGroupWorthIt));
    const size_t scratchSize = scratch_.size();
    parallelFor(parts, parts > 1, [&](size_t p) {
        const quint32 from = quint32(quint64(count) * p / parts) + 1;
        const quint32 to = quint32(quint64(count) * (p + 1) / parts);
        char *scratch = threadScratch(0, scratchSize);
        std::vector<quint32> &mine = live[p];
        std::vector<quint32> &groupOfMine = groupOfLive[p];
        mine.reserve(to + 1 - from);
        if (grouping)
            groupOfMine.reserve(to + 1 - from);
        bool leadDecides = leadDecides_;
        for (quint32 r = from; r <= to; ++r) {
            const char *rec = record(r);
            if (numeric_) {
                lead_[r - 1] = leadOf(rec, scratch);
                if (rec[0] != '*')
                    mine.push_back(r);
                else
                    deletedOf[p].push_back(r);
                continue;
            }
            const QByteArrayView text = expr_.evaluateText(rec, scratch);
            lead_[r - 1] = leadOfText(text);
            if (leadDecides && textHasTail(text))
                leadDecides = false;
            if (rec[0] == '*') {
                deletedOf[p].push_back(r);
                continue;
            }
            mine.push_back(r);
            if (!grouping.load(std::memory_order_relaxed))
                continue;
            if (const auto group = groups[p].groupOf(text.first(std::min<qsizetype>(text.size(), width_))))
                groupOfMine.push_back(*group);
            else
                grouping = false; // too many distinct texts: every part stops
        }
        decides[p] = leadDecides;
    });
    leadDecides_ = std::all_of(decides.begin(), decides.end(), [](char d) { return d != 0; });
    // The index file lists the deleted records too: they are noted here, so
    // its list needs no second pass over the records.
    for (const std::vector<quint32> &part : deletedOf)
        builtDeleted_.insert(builtDeleted_.end(), part.begin(), part.end());
    builtDeletedCount_ = count;
    if (grouping) {
        layOutByGroups(live, groupOfLive, groups);
        return;
    }
    groupOfLive = {};
    groups = {};
    size_t liveCount = 0;
    for (const std::vector<quint32> &part : live)
        liveCount += part.size();
    sorted_.reserve(liveCount);
    for (std::vector<quint32> &part : live) {
        sorted_.insert(sorted_.end(), part.begin(), part.end());
        part = std::vector<quint32>();
    }
    // With no deleted record to merge in, the file's list is the order
    // itself, or for a unique tag the first record of each key in it: the
    // leading bytes are read by nothing after the sort's entries are made,
    // where each run of equal ones begins being noted for the unique tag.
    const bool fileListFromOrder = fileOnly && builtDeleted_.empty();
    std::vector<char> leadRunStarts;
    if (!sortEntries(sorted_, fileListFromOrder, fileListFromOrder && def_.unique ? &leadRunStarts : nullptr))
        return;
    // What fileListed() would find, said here as it can no longer look.
    if (def_.unique) {
        firstOfEachKey(sorted_, listed_, &leadRunStarts);
        listedValid_ = true;
    }
    forgetBuiltDeleted();
    fileListed_ = std::vector<quint32>();
    fileListedValid_ = true;
    fileListedIsListed_ = true;
}

// Each distinct text's key is built once and the texts sorted by them;
// texts whose keys are equal (letters equal but for case, in a tag that
// ignores it) share a rank. The records are then counted out rank by rank
// in record order, which is the order equal keys take.
void TagIndex::layOutByGroups(const std::vector<std::vector<quint32>> &live,
                              const std::vector<std::vector<quint32>> &groupOfLive,
                              const std::vector<TextGroups> &groups)
{
    TextGroups all(std::numeric_limits<size_t>::max());
    std::vector<std::vector<quint32>> toAll(groups.size());
    for (size_t p = 0; p < groups.size(); ++p)
        for (quint32 g = 0; g < groups[p].size(); ++g)
            toAll[p].push_back(*all.groupOf(groups[p].text(g)));
    const size_t n = all.size();
    const auto keyLength = size_t(keyLength_);
    std::vector<char> keys(n * keyLength);
    for (quint32 g = 0; g < n; ++g)
        collation::writeSortKey(keys.data() + g * keyLength, all.text(g), width_, def_.ignoreCase);
    const auto keyOf = [&](quint32 g) { return keys.data() + g * keyLength; };
    std::vector<quint32> byKey(n);
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(),
              [&](quint32 a, quint32 b) { return std::memcmp(keyOf(a), keyOf(b), keyLength) < 0; });
    std::vector<quint32> rank(n);
    quint32 ranks = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && std::memcmp(keyOf(byKey[i - 1]), keyOf(byKey[i]), keyLength) != 0)
            ++ranks;
        rank[byKey[i]] = ranks;
    }
    // Where each rank's records begin in the order.
    std::vector<size_t> next(size_t(ranks) + 2, 0);
    for (size_t p = 0; p < live.size(); ++p)
        for (quint32 g : groupOfLive[p])
            ++next[size_t(rank[toAll[p][g]]) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    sorted_.resize(next.back());
    // Whether each place holds the same text as the one before it, so that
    // the index file need not read those records again. A rank's places
    // fill in order, so the place before is the one its rank filled last;
    // the first place of a rank follows another key.
    constexpr quint32 kNoGroup = std::numeric_limits<quint32>::max();
    std::vector<quint32> lastGroupOfRank(size_t(ranks) + 1, kNoGroup);
    sameTextAsBefore_.assign(sorted_.size(), false);
    for (size_t p = 0; p < live.size(); ++p)
        for (size_t i = 0; i < live[p].size(); ++i) {
            const quint32 group = toAll[p][groupOfLive[p][i]];
            const quint32 r = rank[group];
            const size_t at = next[r]++;
            sorted_[at] = live[p][i];
            sameTextAsBefore_[at] = lastGroupOfRank[r] == group;
            lastGroupOfRank[r] = group;
        }
}

bool TagIndex::buildFromOrder(std::vector<quint32> order, quint32 count)
{
    std::vector<char> seen(size_t(count) + 1, 0);
    size_t live = 0;
    for (quint32 r = 1; r <= count; ++r)
        live += record(r)[0] != '*';
    if (order.size() != live)
        return false;
    for (quint32 r : order) {
        if (r == 0 || r > count || record(r)[0] == '*' || seen[r])
            return false;
        seen[r] = 1;
    }
    changed();
    built_ = true;
    // The pages of the leading bytes are kept from the last build (zeroed,
    // not returned): a list filled again and again does not take them anew.
    if (!lead_.resize(0) || !lead_.resize(count))
        qBadAlloc();
    pending_.clear();
    leadDecides_ = startsDecided();
    for (quint32 r = 1; r <= count; ++r)
        storeLead(r); // deleted records too, as rebuild() does
    // Two records' keys, compared on the texts themselves where the leading
    // bytes tie (the comparison looks up only what follows the bytes the
    // texts share).
    std::vector<char> scratchA(scratch_.size()), scratchB(scratch_.size());
    auto compare = [&](quint32 a, quint32 b) {
        const quint64 la = lead_[a - 1], lb = lead_[b - 1];
        if (la != lb)
            return la < lb ? -1 : 1;
        if (leadDecides_ || numeric_)
            return 0;
        const QByteArrayView ta = expr_.evaluateText(record(a), scratchA.data());
        const QByteArrayView tb = expr_.evaluateText(record(b), scratchB.data());
        const int c = collation::compare(ta, tb, def_.ignoreCase);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    size_t runStart = 0;
    for (size_t i = 1; i <= order.size(); ++i) {
        const int c = i < order.size() ? compare(order[i - 1], order[i]) : 1;
        if (c < 0 || i == order.size()) {
            if (i - runStart > 1)
                std::sort(order.begin() + qsizetype(runStart), order.begin() + qsizetype(i));
            runStart = i;
        } else if (c > 0) {
            clear();
            return false;
        }
    }
    sorted_ = std::move(order);
    return true;
}

void TagIndex::insert(quint32 recNo)
{
    if (!built_)
        return;
    changed();
    // A tag all of whose records are new (a table being filled, an import
    // into an empty register) would sort every one of them at its next use
    // anyway: it lets them go and is built from the records then, holding
    // nothing for them meanwhile.
    if (sorted_.empty() && pending_.size() >= kNewRecordsWorthABuild) {
        release();
        return;
    }
    storeLead(recNo);
    // Grown by an eighth, not doubled: a long run of appends (an import)
    // leaves the list at most an eighth too large, and growing it holds the
    // old and the new list together for a moment, not three times the list.
    if (pending_.size() == pending_.capacity())
        pending_.reserve(pending_.size() + std::max<size_t>(4096, pending_.size() / 8));
    pending_.push_back(recNo);
}

void TagIndex::remove(quint32 recNo)
{
    if (!built_)
        return;
    changed();
    auto p = std::find(pending_.begin(), pending_.end(), recNo);
    if (p != pending_.end()) {
        pending_.erase(p);
        return;
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), recNo,
                               [this](quint32 a, quint32 b) { return compareEntries(a, b) < 0; });
    if (it != sorted_.end() && *it == recNo)
        sorted_.erase(it);
}

bool TagIndex::keyChanges(quint32 recNo, const char *newRecord) const
{
    if (!built_)
        return false;
    if (recNo > lead_.size())
        return true;
    if (leadOf(newRecord) != lead_[recNo - 1])
        return true;
    if (leadDecides_)
        return hasTail(newRecord); // the new key needs its tail: the tag must take it anew

    writeKey(record(recNo), keyB_.data());
    writeKey(newRecord, keyA_.data());
    return std::memcmp(keyA_.data(), keyB_.data(), size_t(keyLength_)) != 0;
}

void TagIndex::deletedChanged(quint32 recNo)
{
    if (!built_)
        return;
    changed();
    storeLead(recNo);
}

void TagIndex::clear()
{
    changed();
    // Built again from the records when it is next asked for, so a table
    // emptied and refilled sorts once, not record by record.
    built_ = false;
    (void)lead_.resize(0); // the memory stays for the next build
    sorted_.clear();
    pending_.clear();
    leadDecides_ = startsDecided();
}

void TagIndex::release()
{
    built_ = false;
    lead_.clear();
    sorted_ = std::vector<quint32>();
    sameTextAsBefore_ = std::vector<bool>();
    pending_ = std::vector<quint32>();
    listed_ = std::vector<quint32>();
    fileListed_ = std::vector<quint32>();
    listedValid_ = false;
    fileListedValid_ = false;
    forgetBuiltDeleted();
    leadDecides_ = startsDecided();
}

void TagIndex::keepOnlyFileEntries()
{
    built_ = false;
    lead_.clear();
    pending_ = std::vector<quint32>();
    forgetBuiltDeleted();
    leadDecides_ = startsDecided();
}

void TagIndex::releaseFileEntries()
{
    if (fileListedIsListed_ || fileListed_.empty())
        return;
    fileListed_ = std::vector<quint32>();
    fileListedValid_ = false;
}

void TagIndex::settle()
{
    if (pending_.empty())
        return;
    sortEntries(pending_);
    if (sorted_.empty()) {
        sorted_.swap(pending_);
        pending_ = std::vector<quint32>();
        return;
    }
    if (pending_.size() < 16 && sorted_.size() > 4096) {
        auto byEntry = [this](quint32 a, quint32 b) { return compareEntries(a, b) < 0; };
        for (quint32 r : pending_)
            sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), r, byEntry), r);
    } else {
        std::vector<quint32> merged;
        mergeRuns(sorted_, pending_, merged);
        sorted_.swap(merged);
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

const std::vector<quint32> &TagIndex::order()
{
    settle();
    return sorted_;
}

const std::vector<quint32> &TagIndex::listed()
{
    settle();
    if (!def_.unique)
        return sorted_;
    if (!listedValid_) {
        firstOfEachKey(sorted_, listed_);
        listedValid_ = true;
    }
    return listed_;
}

// Neighbours in order share a key or not; their texts are compared only
// where the leading bytes leave it open.
void TagIndex::firstOfEachKey(const std::vector<quint32> &entries, std::vector<quint32> &out,
                              const std::vector<char> *leadRunStarts)
{
    out.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const quint32 r = entries[i];
        if (!leadDecides_ && i + 16 < entries.size())
            prefetchKey(record(entries[i + 16]), expr_);
        const bool leadDiffers =
            i == 0 || (leadRunStarts ? (*leadRunStarts)[i] != 0 : lead_[r - 1] != lead_[entries[i - 1] - 1]);
        if (leadDiffers) {
            out.push_back(r);
            continue;
        }
        if (!leadDecides_ && compareTexts(record(entries[i - 1]), record(r)) != 0)
            out.push_back(r);
    }
}

const std::vector<quint32> &TagIndex::fileListed(quint32 count)
{
    if (fileListedValid_)
        return fileListedIsListed_ ? listed() : fileListed_;
    std::vector<quint32> deleted;
    const quint32 known = quint32(std::min<qsizetype>(count, lead_.size()));
    if (builtDeletedCount_ == known) {
        deleted.swap(builtDeleted_);
        forgetBuiltDeleted();
    } else {
        for (quint32 r = 1; r <= known; ++r)
            if (record(r)[0] == '*')
                deleted.push_back(r);
    }
    fileListedValid_ = true;
    fileListedIsListed_ = deleted.empty();
    if (fileListedIsListed_) {
        fileListed_ = std::vector<quint32>();
        return listed();
    }
    // Deleted records are few as a rule: they are sorted on their own and
    // merged into the live order, which is already at hand.
    sortEntries(deleted);
    const std::vector<quint32> &live = order();
    std::vector<quint32> all;
    mergeRuns(live, deleted, all);
    if (def_.unique)
        firstOfEachKey(all, fileListed_);
    else
        fileListed_ = std::move(all);
    return fileListed_;
}

namespace {

class IndexFileSource : public mdx::TagSource {
public:
    IndexFileSource(const std::vector<quint32> &entries, const std::vector<bool> *sameTextAsBefore,
                    const Expression &expr, const RecordLayout &layout, const RecordArea *records, int keyLength)
        : entries_(entries),
          sameTextAsBefore_(sameTextAsBefore),
          expr_(expr),
          recordLength_(layout.recordLength),
          keyFirstByte_(expr.firstByte()),
          keyEndByte_(expr.endByte()),
          records_(records),
          scratch_(size_t(qMax(expr.scratchSize(), 1))),
          lastKey_(size_t(keyLength))
    {
    }
    qsizetype entryCount() const override { return qsizetype(entries_.size()); }
    quint32 recnoAt(qsizetype entry) const override { return entries_[size_t(entry)]; }
    void keyAt(qsizetype entry, char *out) const override
    {
        // The pages ask for the entries in order: an entry whose text the
        // build found the same as the one before it takes that key as it
        // is, and its record is not read at all.
        if (sameTextAsBefore_ && entry == lastEntry_ + 1 && (*sameTextAsBefore_)[size_t(entry)]) {
            std::memcpy(out, lastKey_.data(), lastKey_.size());
            lastEntry_ = entry;
            return;
        }
        // Entries come in key order, so their records are all over memory:
        // asking for one a little ahead hides most of the wait for it.
        constexpr qsizetype kAhead = 16;
        if (const qsizetype ahead = entry + kAhead;
            ahead < qsizetype(entries_.size()) && !(sameTextAsBefore_ && (*sameTextAsBefore_)[size_t(ahead)]))
            prefetchKey(records_->data() + qsizetype(entries_[size_t(ahead)] - 1) * recordLength_, keyFirstByte_,
                        keyEndByte_);
        const char *rec = records_->data() + qsizetype(entries_[size_t(entry)] - 1) * recordLength_;
        if (keyType == 'N') {
            mdx::writeNumericKey(out, expr_.numberValue(rec));
        } else {
            const QByteArrayView text = expr_.evaluateText(rec, scratch_.data());
            const qsizetype n = std::min<qsizetype>(text.size(), keyLength);
            std::memcpy(out, text.data(), size_t(n));
            std::memset(out + n, ' ', size_t(keyLength - n));
        }
        if (sameTextAsBefore_) {
            std::memcpy(lastKey_.data(), out, lastKey_.size());
            lastEntry_ = entry;
        }
    }

private:
    const std::vector<quint32> &entries_;
    const std::vector<bool> *sameTextAsBefore_; // by entry; none when unknown
    const Expression &expr_;
    int recordLength_;
    int keyFirstByte_, keyEndByte_;
    const RecordArea *records_;
    mutable std::vector<char> scratch_;
    mutable std::vector<char> lastKey_;
    mutable qsizetype lastEntry_ = -2;
};

} // namespace

std::unique_ptr<mdx::TagSource> TagIndex::indexFileSource(quint32 count)
{
    const std::vector<quint32> &entries = fileListed(count);
    // What the last build found of neighbouring texts holds while its
    // order is the file's (no deleted record merged in, no change since).
    const bool textsKnown = &entries == &sorted_ && sameTextAsBefore_.size() == sorted_.size();
    const mdx::TagShape described = shape();
    auto source = std::make_unique<IndexFileSource>(entries, textsKnown ? &sameTextAsBefore_ : nullptr, expr_, layout_,
                                                    records_, described.keyLength);
    source->name = described.name;
    source->expression = described.expression;
    source->unique = described.unique;
    source->keyType = described.keyType;
    source->keyLength = described.keyLength;
    return source;
}

mdx::TagShape TagIndex::shape() const
{
    mdx::TagShape described;
    described.name = def_.name;
    described.expression = def_.expression;
    described.unique = def_.unique;
    described.keyType = numeric_ ? 'N' : 'C';
    described.keyLength = numeric_ ? 12 : qBound(1, expr_.width(), kMaxMdxKeyLength);
    return described;
}

} // namespace talvis::dbf
