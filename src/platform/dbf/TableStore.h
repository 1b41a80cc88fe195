#pragma once

#include "platform/Status.h"
#include "platform/dbf/DbtFile.h"
#include "platform/dbf/Layout.h"
#include "platform/dbf/RecordArea.h"
#include "platform/dbf/TagIndex.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The records of one table, shared by every cursor opened on the same file
// in the process: the record area in memory, the memo file, the index tags
// built from the records, and the write-through to the files.
namespace talvis::dbf {

// The memo texts a cursor's buffer changes, by field index. A record has a
// few memo fields at most, so a short list in field order: no table to
// allocate for each record a batch writes, and the memos of a record go to
// the memo file in the same order every time.
class MemoEdits {
public:
    bool isEmpty() const { return edits_.empty(); }
    void clear() { edits_.clear(); }
    // Replaces the field's text if it has one already.
    void set(int field, QByteArray text);
    const QByteArray *find(int field) const;
    auto begin() const { return edits_.begin(); }
    auto end() const { return edits_.end(); }

private:
    std::vector<std::pair<int, QByteArray>> edits_;
};

class TableStore {
public:
    struct OpenRequest {
        QString path;
        QList<FieldDef> fields; // for creating a missing file; empty = never create
        TableLevel level = TableLevel::DBase7;
        QList<TagDef> tags;
        bool writable = false;
        bool createIfMissing = false;
        // Read-only, for one pass by scan(): the records are not mapped, and
        // the memo references are checked by that pass instead of the open.
        // Ignored for a writable open, or when the file is open already.
        bool streamed = false;
    };

    // The store already open on this file, or a new one. Damaged files are
    // refused before anything is written.
    static Result<std::shared_ptr<TableStore>> openShared(const OpenRequest &request);
    // Starts opening the file at path for an open soon to come: its records
    // are mapped and their memo references checked on a worker thread while
    // the caller does other work. The next openShared() of the file waits for
    // the check and ends the open with its own request, so it gives what it
    // would have given without this: the same refusal of a damaged file, and
    // nothing written before. Null (and nothing kept) when the file is open
    // already or not found, or when anything here fails: the open then does
    // it all itself and reports what it finds.
    static std::shared_ptr<TableStore> openAhead(const QString &path);
    static std::shared_ptr<TableStore> inMemory(const TableDef &def);
    ~TableStore();

    const RecordLayout &layout() const { return layout_; }
    const QList<FieldDef> &fields() const { return fields_; }
    const QList<TagDef> &tagDefs() const { return tagDefs_; }
    QString path() const { return path_; }
    bool isMemory() const { return path_.isEmpty(); }
    bool isWritable() const { return writable_; }

    quint32 count() const { return count_; }
    const char *record(quint32 recNo) const { return records_.data() + qsizetype(recNo - 1) * recordLength_; }
    const char *records() const { return records_.data(); }
    bool isLive(quint32 recNo) const { return recNo >= 1 && recNo <= count_ && !streamed_ && record(recNo)[0] != '*'; }
    int recordLength() const { return recordLength_; }
    // False for a streamed store: its records are read by scan() only.
    bool holdsRecords() const { return !streamed_; }

    // Hands every record, in file order, to visit in pieces of consecutive
    // records (first is the record number of the first one). A streamed
    // store reads them from the file in large pieces into one buffer, and
    // checks their memo references on the way: a damaged file is refused
    // then, with the message its open would give, after the records are
    // handed over. Other stores hand their records over at once.
    Status scan(const std::function<void(const char *records, quint32 first, quint32 count)> &visit);

    // The memo text of field f of a record (Windows-1251 bytes).
    QByteArray memo(const char *record, const FieldLayout &f);

    // A tag is built from the records the first time it is asked for here,
    // so opening a table costs no sorting and a command that never orders
    // or seeks by a tag never builds it.
    TagIndex *tag(const QString &name);
    // Builds the tags named (every tag when none is named) that are not built
    // yet, side by side on worker threads; the calling thread waits.
    void buildTags(const QStringList &names);
    // Starts building the tags named that are not built yet on a worker
    // thread and returns at once, so a tag wanted soon (a list's first
    // order) is ready sooner. Every use of the tags and every change of the
    // store first waits for that build, so what anyone sees is what they
    // would see had the tags been built on the caller's thread when asked
    // for. The names are kept: when the outermost batch of changes ends and
    // one of them has been let go meanwhile, it is started again.
    void prepareTags(const QStringList &names);
    bool isTagBuilt(const QString &name) const;
    // Never waits for the build prepareTags() started: a tag that build is
    // making is Building until something waits for it.
    TagState tagState(const QString &name) const;
    // Adds tags a later cursor declares that the store does not have yet.
    Status addTags(const QList<TagDef> &tags);
    Status makeWritable();

    // Writes memos first (their block numbers go into the record), then the
    // record, then the header's count and date. memos: field index -> text.
    // Inside a batch, appended records are written in blocks: one write of
    // the block and one header update, so a crash loses at most the block
    // not yet written and the header never counts a record half on disk.
    Result<quint32> append(QByteArray record, const MemoEdits &memos);
    Status update(quint32 recNo, QByteArray record, const MemoEdits &memos);
    Status markDeleted(quint32 recNo);
    Status clearAll(); // tables in memory only
    // Tables in memory without memo fields: whole records at once, with one
    // change notice.
    Status appendRecords(QByteArrayView records);
    // See Table::buildTagFromOrder().
    bool buildTagFromOrder(const QString &name, std::vector<quint32> order);

    // Brings the index file up to date and puts the files on disk.
    Status flush();
    // The index files of the stores open in folder are about to be deleted:
    // from now on those stores put their records on disk but write no index
    // file, and build no tag for one.
    static void leaveIndexFilesUnwritten(const QString &folder);
    // The table and memo files on disk, without the index file.
    Status syncData();
    // blocks: appended records gather in blocks until the batch ends.
    void beginBatch(bool blocks = false)
    {
        ++batch_;
        if (blocks)
            ++blockBatch_;
    }
    Status endBatch(bool blocks = false);
    bool inBatch() const { return batch_ > 0; }

    // Changes so far; cursors compare it with what they last saw.
    quint64 stamp() const { return stamp_; }
    void attach(const void *cursor, std::function<void()> onChange);
    void detach(const void *cursor);

private:
    TableStore() = default;
    Status load(const OpenRequest &request);
    // The parts of load(): the header and the records; the memo file;
    // the access asked for, the tags and the index file.
    Status loadRecords(const OpenRequest &request);
    Status openMemoFile(const OpenRequest &request);
    Status finishLoad(const OpenRequest &request);
    // For openAhead(): the memo check on a worker thread, and its end.
    void startMemoCheckAside();
    Status finishAheadLoad(const OpenRequest &request);
    Status create(const OpenRequest &request);
    // The memo check in parts: the references gathered from each piece of
    // records, then their blocks checked once, in the memo file's order.
    struct MemoCheck;
    MemoCheck startMemoCheck() const;
    void gatherMemoReferences(MemoCheck &check, const char *records, quint32 first, quint32 count) const;
    Status finishMemoCheck(MemoCheck &check);
    Status checkMemos();
    Status makeTags(const QList<TagDef> &tags);
    bool isTagKnown(const QString &name) const;
    Status writeBlock();
    qsizetype unwrittenBytes() const { return qsizetype(count_ - written_) * recordLength_; }
    bool reserveBlockSpace();
    bool indexFileDamaged() const;
    void dropUnwritten();
    Status writeHeaderCount();
    Status writeAt(qint64 offset, QByteArrayView bytes);
    Status writeIndexFile(bool onlyWhenDifferent);
    Status storeMemos(QByteArray &record, const char *old, const MemoEdits &memos);
    QString mdxPath() const;
    QString fileName() const;
    Status outOfMemory() const;
    void changed();
    void startPreparing();
    // Joins the worker started by prepareTags(); what it threw is thrown here.
    void waitForPrepared() const;

    QString path_;
    TableLevel level_ = TableLevel::DBase7;
    QList<FieldDef> fields_;
    RecordLayout layout_;
    QList<TagDef> tagDefs_;
    std::vector<TagIndex> tags_;
    int headerLength_ = 0;
    int recordLength_ = 1;
    quint32 count_ = 0;
    QDate updated_;
    RecordArea records_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<DbtFile> dbt_;
    bool writable_ = false;
    bool streamed_ = false;
    bool memosUnchecked_ = false; // streamed: checked by the first scan()
    bool indexDirty_ = false;
    bool indexWanted_ = true; // false once the index file is to be deleted
    // The index file found at open has not been compared with the tags yet:
    // done at the next flush, once every tag is built.
    bool indexUnchecked_ = false;
    quint32 written_ = 0;        // records the file's header counts; those past it are the block
    bool blockReserved_ = false; // the disk space of the block being gathered is set aside
    bool dataDirty_ = false;     // written since the last sync
    int batch_ = 0;
    int blockBatch_ = 0;
    quint64 stamp_ = 0;
    std::vector<std::pair<const void *, std::function<void()>>> cursors_;
    QStringList prepared_;
    // While it runs, the worker reads the first count_ records and writes
    // only the tags it builds; everything else of the store waits for it.
    mutable std::thread preparing_;
    // The tags the worker builds, known on the store's own thread; empty
    // once it is joined.
    mutable std::vector<const TagIndex *> preparingTags_;
    mutable std::exception_ptr prepareFailure_;
    // Opened by openAhead(): the next openShared() ends the load.
    bool loadPending_ = false;
    // The memo references being gathered aside; joined before the store is
    // used, and the memo file is read on the store's own thread only.
    std::thread memoChecking_;
    std::unique_ptr<MemoCheck> asideCheck_;
    bool asideFailed_ = false;
    unsigned char version_ = 0;
};

} // namespace talvis::dbf
