#pragma once

#include "platform/Status.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/Layout.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

// A cursor on a dBASE table: a file set on disk (.dbf, .dbt memo, .mdx
// production index) or a table held in memory. Several cursors opened on the
// same file in one process share one store: a record posted through one is
// seen by the others at their next search. Each cursor has its own current
// record, filter and active tag.
//
// Records marked deleted are invisible to every cursor. Navigation, counting
// and locating see only records that pass the filter, in the active order
// (an index tag, or the physical order).
namespace talvis::dbf {

class TableStore;

class Table : public QObject {
    Q_OBJECT

public:
    enum class Access { ReadWrite, ReadOnly };
    enum class State { Browse, Edit, Insert };

    // Opens folder/def.fileName. When the file is missing and createIfMissing
    // is set, the file set is created from the definition. Missing or
    // mismatching index files and tags are rebuilt from the records.
    static Result<std::unique_ptr<Table>> open(const QString &folder, const TableDef &def,
                                               Access access = Access::ReadWrite, bool createIfMissing = true);
    // Opens any DBF, taking its fields from the file; no tags unless given.
    static Result<std::unique_ptr<Table>> openFile(const QString &path, Access access = Access::ReadOnly,
                                                   const QList<TagDef> &tags = {});
    // Opens any DBF read-only for one pass by scanVisible(), which reads its
    // records from the file in large pieces and checks their memo
    // references on the way: nothing is mapped, and a damaged file is
    // refused by that pass rather than here. The cursor stands on no record
    // and nothing but scanVisible() reads the records. Shares no store with
    // other opens of the file.
    static Result<std::unique_ptr<Table>> openFileForScan(const QString &path, const QList<TagDef> &tags = {});
    static std::unique_ptr<Table> createInMemory(const TableDef &def);

    ~Table() override;

    const TableDef &definition() const;
    const RecordLayout &layout() const;
    QString filePath() const; // empty for a table in memory
    bool isOpen() const;
    void close();
    // Opens the same file again after close(), as open() did (its files may
    // have been replaced meanwhile); filter, tag and options stay. Views
    // reload and the cursor is on the first record.
    Status reopen();

    // --- filter -----------------------------------------------------------
    // Takes effect at once. An empty text removes the filter. A malformed
    // expression is refused with its error and the old filter stays.
    Status setFilter(const QString &expression);
    QString filter() const;
    void setCompareOptions(const CompareOptions &options);
    // Switching filtering off shows every live record; the filter text stays.
    void setFiltered(bool on);
    bool isFiltered() const;

    // --- order ------------------------------------------------------------
    // A tag name of the definition, or "" for the physical order.
    Status setIndexTag(const QString &tagName);
    QString indexTag() const;

    // --- navigation (each reports whether a record was found) -------------
    bool first();
    bool last();
    bool next();      // false at the end; the current record stays
    bool prior();     // false at the start; the current record stays
    bool eof() const; // a next() failed, or no record at all
    bool bof() const;
    bool hasRecord() const;   // there is a current record
    quint32 recNo() const;    // 1-based physical number of the current record, 0 for none
    bool goTo(quint32 recNo); // only if that record is live and passes the filter

    // Records passing the filter right now (an exact count).
    int exactCount();
    // Hands every live record passing the filter to visit, in file order
    // whatever the order set, without moving the cursor. For any table; the
    // one way to read a table opened by openFileForScan().
    Status scanVisible(const std::function<void(quint32 recNo, const char *record)> &visit);
    // Records physically in the file, deleted ones included.
    quint32 physicalCount() const;

    // --- rows for grids (by physical record number) -------------------------
    // Record numbers passing the filter in the active order; kept until the
    // next change of records, filter or order.
    std::vector<quint32> visibleRecNos();
    QString displayTextAt(quint32 recNo, const QString &field) const;
    QString textAt(quint32 recNo, const QString &field) const;
    std::optional<qint64> integerAt(quint32 recNo, const QString &field) const;
    QDate dateAt(quint32 recNo, const QString &field) const;
    // Record-level checks for tools that list deleted records too.
    bool isDeletedAt(quint32 recNo) const;
    bool passesFilterAt(quint32 recNo) const;
    // The largest value of an integer field over every live record, filter
    // or not; nullopt when no record holds a value.
    std::optional<qint64> maxInteger(const QString &field);

    // --- whole records, for lists built from another table ------------------
    // The bytes of a record (the delete flag, then the fields as layout()
    // places them) until the table next changes; nullptr for no such record.
    const char *recordBytesAt(quint32 recNo) const;
    // Tables in memory without memo fields: appends whole records
    // (layout().recordLength bytes each) at once, every one live; views
    // hear of it once. The cursor stays where it was.
    Status appendRecords(QByteArrayView records);
    // Every live record in the order of the tag, filter aside (the tag is
    // built if it was not); empty for no such tag.
    std::vector<quint32> tagOrder(const QString &tagName);
    // Builds a tag not built yet from an order its keys already follow,
    // ties in any order (the order of another table's tag whose key refines
    // this one's, for example): a pass that checks each neighbouring pair
    // and puts ties in record order, instead of a sort. False, and the tag
    // built as usual when it is needed, when order is not every live record
    // once in key order. True for a tag already built.
    bool buildTagFromOrder(const QString &tagName, std::vector<quint32> order);

    // The first record in the active order whose field equals value
    // (integers compared as numbers, text after trimming trailing blanks).
    bool locate(const QString &field, qint64 value);
    bool locate(const QString &field, const QString &value);
    // The first record in the active order whose text field begins with
    // prefix, letter case significant.
    bool locatePrefix(const QString &field, const QString &prefix);

    // --- editing ----------------------------------------------------------
    State state() const;
    Status append(); // a blank record in the buffer; State::Insert
    Status edit();   // the current record into the buffer; State::Edit
    Status post();   // writes the buffer: record, memo, then header
    void cancel();   // drops the buffer
    // Marks the current record deleted ('*'); runs the before-delete hook first
    // (a failing hook stops the delete). The cursor then moves to the next
    // record, or the previous one at the end.
    Status deleteRecord();
    // Tables in memory: drops every record at once.
    Status emptyTable();

    // --- fields of the current record (or of the buffer while editing) ----
    int fieldIndex(QAnyStringView name) const;       // -1 when there is no such field
    QString text(const QString &field) const;        // C and M; trailing blanks cut
    QString displayText(const QString &field) const; // any type, as a grid shows it
    std::optional<qint64> integer(const QString &field) const;
    std::optional<double> number(const QString &field) const;
    QDate date(const QString &field) const; // null for no date
    std::optional<bool> boolean(const QString &field) const;
    bool isEmpty(const QString &field) const;

    // Setters need State::Edit or State::Insert. A field's name may be given
    // as a literal: a batch of appends makes no string for it per record.
    Status setText(QAnyStringView field, const QString &value); // C and M
    Status setInteger(QAnyStringView field, qint64 value);
    Status setNumber(QAnyStringView field, double value);
    Status setDate(QAnyStringView field, const QDate &value); // null writes no date
    Status setBoolean(QAnyStringView field, bool value);
    Status clear(QAnyStringView field);
    // The same by the field's place in layout(): a batch that looks its
    // fields up once writes each record without comparing names.
    Status setText(int field, const QString &value);
    Status setInteger(int field, qint64 value);
    Status setDate(int field, const QDate &value);

    // The format of dates in displayText() ("dd.MM.yyyy" by default).
    void setDisplayDateFormat(const QString &format);

    // --- grids --------------------------------------------------------------
    // While disabled, no change signals reach views; enableControls() sends
    // one reset at the end.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // --- hooks --------------------------------------------------------------
    // Runs before a record is marked deleted; a failure stops the delete.
    void setBeforeDelete(std::function<Status()> hook);

    // --- durability --------------------------------------------------------
    // Records are written through at post and put on disk unless a batch is
    // open; flush() also brings the index file up to date. Commands that
    // change a table call it at their end; closing the last cursor does too.
    // Records posted inside a batch emit afterScroll() once, when the
    // outermost batch ends, rather than once per record.
    Status flush();
    void beginBatch();
    Status endBatch();
    // A batch for commands that append many records (import, generators):
    // besides what beginBatch() spares, appended records are written to the
    // file in blocks of about kAppendBlockBytes, each with one header
    // update, instead of one write and one header update per record. A crash
    // loses at most the records of the block not yet written, never part of
    // a record: a record is in the file once its block is written or the
    // batch ends. Changing or deleting a record writes the block first.
    // Ending the outermost such batch puts its records on disk; the index
    // file follows at the command's flush() (or the close), once however
    // many batches the command ran.
    void beginAppendBlocks();
    Status endAppendBlocks();
    // The program's exit deletes the index files of folder right after
    // closing its tables: the tables open there put their records on disk at
    // the close but neither build tags for nor write an index file nobody
    // will read.
    static void leaveIndexFilesUnwritten(const QString &folder);
    static constexpr qsizetype kAppendBlockBytes = qsizetype(256) << 10;

    // Builds the index tags named (every tag when none is named) that have
    // not been built yet, on worker threads while the caller waits. Tags are
    // otherwise built the first time an order or a search needs them; this
    // lets a caller have them ready before they are asked for.
    void buildTags(const QStringList &names = {});
    // Starts building the tags named, if not built yet, on a worker thread
    // and returns at once: for a tag the caller will want soon (the first
    // order a window shows). Anything that then uses a tag or changes the
    // table waits for that build; after a batch that let one of them go it
    // is started again.
    void prepareTags(const QStringList &names);
    // Whether the tag has been built in this process (for tools and tests).
    bool isTagBuilt(const QString &name) const;
    // The same without waiting for a build prepareTags() started: Building
    // while it runs and until something has waited for it.
    TagState tagState(const QString &name) const;

signals:
    // The current record moved (or the set of visible records changed).
    void afterScroll();
    // Records were added, changed, removed or reordered: views reload.
    void contentsChanged();

private:
    Status setTextAt(int index, QAnyStringView field, const QString &value);
    Status setIntegerAt(int index, QAnyStringView field, qint64 value);
    Status setDateAt(int index, QAnyStringView field, const QDate &value);
    Table();
    static Result<std::unique_ptr<Table>> open(const QString &folder, const TableDef &def, Access access,
                                               bool createIfMissing, bool streamed);
    struct Private;
    std::unique_ptr<Private> d;
    friend class TableStore;
};

} // namespace talvis::dbf
