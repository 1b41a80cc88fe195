#include "platform/dbf/Table.h"

#include "platform/Cp1251.h"
#include "platform/Paths.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/TableStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cstring>

namespace talvis::dbf {

// What belongs to one cursor alone. Anything two cursors on the same file must agree on is asked
// of the store instead, and the store calls rowsChanged() through the callback given at attach().
struct Table::Private {
    std::shared_ptr<TableStore> store;
    TableDef def;
    Access access = Access::ReadWrite;
    QString openedPath;       // the file as opened; empty in memory
    // Kept apart from def.fields, which open() overwrites with the store's fields: reopen() must
    // ask with the fields first declared, not with those an earlier file answered with.
    QList<FieldDef> declared; // the fields as the opener gave them
    bool createIfMissing = false;
    // Closed: store is then an empty table of the same fields standing in.
    bool closed = false;

    QString filterText;
    // Empty means that each record passes. It is set together with filterText, and only after the
    // expression has parsed.
    std::optional<Expression> filter;
    CompareOptions options;
    bool filtered = true;
    QString tagName;

    // The 1-based record number, 0 for no record. It stays on the old record during an append, so
    // cancel() returns there without any work.
    quint32 current = 0;
    // These flags tell how the last move ended, not that there is no record: last() sets eof while
    // standing on the last row, and first() sets bof on the first one.
    bool eof = true;
    bool bof = true;

    // Record numbers that pass the filter, in the active order. The list may be used only while
    // visibleValid is set and visibleStamp equals the store's stamp.
    std::vector<quint32> visible;
    bool visibleValid = false;
    quint64 visibleStamp = 0;

    State state = State::Browse;
    // The whole record being edited, deletion flag included. A new memo text is not in it: that
    // waits in memoEdits, by field index, until post().
    QByteArray buffer;
    QByteArray blank; // a blank record, shared by each new buffer until its first change
    MemoEdits memoEdits;
    // The record the buffer was copied from, and so the one post() updates. It has a meaning only
    // in State::Edit.
    quint32 editRecNo = 0;

    QString dateFormat = QStringLiteral("dd.MM.yyyy");
    // A depth, not a switch: disableControls() calls nest, and the views wake at the last
    // enableControls().
    int disabled = 0;
    bool resetPending = false;
    // A record was posted inside a batch: listeners hear of the move once,
    // when the batch ends, not once for every row a long batch writes.
    bool scrollPending = false;
    std::function<Status()> beforeDelete;

    // Ends the store's batch; the cursor's moves during it are told once.
    Status endBatch(Table *table, bool blocks);

    // Null stands for record number order, and the callers branch on it. The tag is looked up by
    // name at each call, so no pointer is kept across a change of store.
    TagIndex *activeTag() const { return tagName.isEmpty() ? nullptr : store->tag(tagName); }
    // Records this cursor may read: none for a table opened for one
    // streamed pass, whose records only scanVisible() reads.
    quint32 readableCount() const { return store->holdsRecords() ? store->count() : 0; }
    // The current record, or the buffer while editing.
    const char *recordFor(bool *ok) const
    {
        *ok = true;
        // Reads during an edit see the values not yet posted. In State::Insert this is also the
        // only copy of the record there is.
        if (state != State::Browse)
            return buffer.constData();
        // rowsChanged() leaves current alone when the store changes, so the number is checked
        // against the count again before it is used.
        if (current != 0 && current <= readableCount())
            return store->record(current);
        *ok = false;
        return nullptr;
    }
    Status checkEditable(int index, QAnyStringView field) const;
    // Changes need a table open for writing.
    Status checkWritable() const;
    // Detaches from the store, which puts the records on disk if this was
    // its last cursor.
    void release(Table *table);
    // Returns the cache itself, which the next rebuild overwrites; visibleRecNos() hands callers
    // outside a copy.
    const std::vector<quint32> &visibleRows();
    // The first visible record number, or 0 when there is none, found without building the list.
    quint32 firstVisible();
    // The visible rows changed: views reload now, or at enableControls().
    void rowsChanged(Table *table)
    {
        // Only marked stale here. The next move or count rebuilds the list, so a run of changes
        // costs one rebuild rather than one each.
        visibleValid = false;
        if (disabled)
            resetPending = true;
        else
            emit table->contentsChanged();
    }
    // Says nothing of the deletion flag: whoever walks the store by record number has to test byte
    // 0 as well.
    bool passes(const char *record) const { return !filtered || !filter || filter->passes(record, options); }
};

namespace {

QString noField(const QString &table, const QString &field)
{
    return QStringLiteral("В таблице «%1» нет поля %2.").arg(table, field);
}

// A field's place as the setters by place take it: one outside the layout
// is no field, as an unknown name is.
int inRange(const RecordLayout &layout, int index) { return index >= 0 && index < layout.fields.size() ? index : -1; }
// The name a setter by place gives its messages: a view of the layout's own
// (the appends call these for every field of every record, and a copy of the
// name each time showed in their profile), or "#n", held in `outside`, for a
// place outside the layout.
QAnyStringView fieldNameAt(const RecordLayout &layout, int index, QString &outside)
{
    // The returned view points into the layout or into `outside`, so the caller's string must live
    // as long as the view does. With 12 fields, index 40 gives "#40".
    if (inRange(layout, index) >= 0)
        return layout.fields[index].name;
    outside = QStringLiteral("#%1").arg(index);
    return outside;
}

} // namespace

// The gate before each setter. The index is tested first because the setters go on to use it on
// the field list unchecked; Insert and Edit both count as editing.
Status Table::Private::checkEditable(int index, QAnyStringView field) const
{
    if (index < 0)
        return Status::failure(noField(def.fileName, field.toString()));
    if (state == State::Browse)
        return Status::failure(QStringLiteral("Таблица «%1» не в режиме правки.").arg(def.fileName));
    return Status::success();
}

Status Table::Private::checkWritable() const
{
    if (closed)
        return Status::failure(QStringLiteral("Таблица «%1» закрыта.").arg(def.fileName));
    if (access == Access::ReadOnly || !store->isWritable())
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(def.fileName));
    return Status::success();
}

void Table::Private::release(Table *table)
{
    if (!store || closed)
        return;
    // An edit still open is dropped, not posted: whoever wants it kept posts before closing.
    if (state != State::Browse)
        table->cancel();
    // The callback given to attach() holds this table's bare address, so it has to be withdrawn
    // before the table goes.
    store->detach(table);
    // Counted while this cursor still holds its reference, so 1 means that nobody else does. The
    // flush status is dropped, as neither close() nor the destructor can return it; call flush()
    // beforehand to learn of a failure.
    if (store.use_count() == 1)
        (void)store->flush();
    store.reset();
    current = 0;
    visible.clear();
    visibleValid = false;
}

Table::Table() : d(std::make_unique<Private>()) {}

Table::~Table() { d->release(this); }

Result<std::unique_ptr<Table>> Table::open(const QString &folder, const TableDef &def, Access access,
                                           bool createIfMissing)
{
    return open(folder, def, access, createIfMissing, false);
}

// The one path by which tables on disk are first opened: the other openers only fill in the
// arguments. The store is obtained first, so a failed open leaves no half-made cursor behind.
Result<std::unique_ptr<Table>> Table::open(const QString &folder, const TableDef &def, Access access,
                                           bool createIfMissing, bool streamed)
{
    const QString path = QDir(paths::toLocal(folder)).filePath(def.fileName);
    // The folder is made only when the file may be created and is not there yet; otherwise a
    // missing folder is left for the store's open to report.
    if (createIfMissing && !QFileInfo::exists(path) && !QFileInfo(folder).isDir()) {
        QString error;
        if (!paths::makePrivateFolder(paths::toLocal(folder), &error))
            return Status::failure(
                QStringLiteral("Не удалось создать папку «%1» для таблицы «%2»: %3").arg(folder, def.fileName, error));
    }
    TableStore::OpenRequest request;
    request.path = path;
    request.fields = def.fields;
    request.level = def.level;
    request.tags = def.tags;
    request.writable = access == Access::ReadWrite;
    request.createIfMissing = createIfMissing;
    request.streamed = streamed;
    auto store = TableStore::openShared(request);
    if (!store)
        return store.status();
    std::unique_ptr<Table> table(new Table);
    table->d->store = store.value();
    table->d->def = def;
    // The store's fields replace the requested ones. openFile() asks with none at all, and its
    // callers learn the real fields from here.
    table->d->def.fields = store.value()->fields();
    table->d->access = access;
    table->d->openedPath = path;
    table->d->declared = def.fields;
    table->d->createIfMissing = createIfMissing;
    Table *raw = table.get();
    // The callback keeps a plain pointer. That holds because the table is on the heap: moving the
    // unique_ptr out to the caller does not change its address.
    store.value()->attach(raw, [raw] { raw->d->rowsChanged(raw); });
    // Puts the cursor on the first visible row. A streamed table has no readable rows, so it
    // starts with no record and eof set.
    table->first();
    return table;
}

// Opens a file whose fields are not known beforehand: def.fields stays empty in the request. A
// missing file is not created, there being no fields to create it with.
Result<std::unique_ptr<Table>> Table::openFile(const QString &path, Access access, const QList<TagDef> &tags)
{
    const QFileInfo info(path);
    TableDef def;
    def.fileName = info.fileName();
    def.tags = tags;
    return open(info.path(), def, access, false);
}

// For one pass with scanVisible(). When the store does not hold the records, the moves find
// nothing and the readers by record number answer as for a number out of range.
Result<std::unique_ptr<Table>> Table::openFileForScan(const QString &path, const QList<TagDef> &tags)
{
    const QFileInfo info(path);
    TableDef def;
    def.fileName = info.fileName();
    def.tags = tags;
    return open(info.path(), def, Access::ReadOnly, false, true);
}

// With no openedPath, such a table cannot be reopened after close(). The cursor keeps its starting
// state, no record with eof and bof set.
std::unique_ptr<Table> Table::createInMemory(const TableDef &def)
{
    std::unique_ptr<Table> table(new Table);
    table->d->store = TableStore::inMemory(def);
    table->d->def = def;
    table->d->def.tags = table->d->store->tagDefs();
    Table *raw = table.get();
    table->d->store->attach(raw, [raw] { raw->d->rowsChanged(raw); });
    return table;
}

const TableDef &Table::definition() const { return d->def; }
const RecordLayout &Table::layout() const { return d->store->layout(); }
QString Table::filePath() const { return isOpen() ? d->store->path() : QString(); }
bool Table::isOpen() const { return d->store && !d->closed; }

// A view or a hook may still ask a closed cursor before it hears of the
// close (the exit, or a reopen that refused its file): it then reads an
// empty table of the same fields, and every change is refused.
void Table::close()
{
    if (!isOpen())
        return;
    // closed must still be false here, since release() returns at once when it is set and the
    // store would then be replaced without being detached or flushed.
    d->release(this);
    // Built from def, whose fields are the store's own, so field lookups go on giving the same
    // places. Filter, tag name and date format are kept for a reopen().
    d->store = TableStore::inMemory(d->def);
    d->closed = true;
    d->eof = d->bof = true;
}

Status Table::reopen()
{
    if (d->openedPath.isEmpty())
        return Status::failure(QStringLiteral("Таблица «%1» не открывалась из файла.").arg(d->def.fileName));
    close();
    TableStore::OpenRequest request;
    request.path = d->openedPath;
    request.fields = d->declared;
    request.level = d->def.level;
    request.tags = d->def.tags;
    request.writable = d->access == Access::ReadWrite;
    request.createIfMissing = d->createIfMissing;
    auto store = TableStore::openShared(request);
    if (!store)
        return store.status();
    d->store = store.value();
    d->closed = false;
    d->def.fields = store.value()->fields();
    d->blank.clear(); // the fields may differ now
    store.value()->attach(this, [this] { d->rowsChanged(this); });
    // Listeners hear contentsChanged() while the cursor has no record yet; first() then places it
    // and tells of the move.
    d->rowsChanged(this);
    first();
    return {};
}

// --- filter -----------------------------------------------------------------

Status Table::setFilter(const QString &expression)
{
    // Blanks alone count as no filter.
    if (expression.trimmed().isEmpty()) {
        d->filter.reset();
        d->filterText.clear();
    } else {
        // Parsed into a local first: an expression that does not parse leaves the earlier filter,
        // its text and the cursor as they were.
        auto parsed = Expression::parse(expression, layout());
        if (!parsed)
            return parsed.status();
        d->filter = parsed.value();
        d->filterText = expression;
    }
    d->rowsChanged(this);
    first();
    return Status::success();
}

QString Table::filter() const { return d->filterText; }

void Table::setCompareOptions(const CompareOptions &options)
{
    d->options = options;
    // The options matter only to a filter. Without one the same rows stay visible, so the views
    // are not made to reload.
    if (d->filter)
        d->rowsChanged(this);
    else
        d->visibleValid = false;
}

// Switches the filter off and on without losing it: the text and the parsed expression stay, and
// filter() still returns the text while it is off.
void Table::setFiltered(bool on)
{
    if (d->filtered == on)
        return;
    d->filtered = on;
    d->rowsChanged(this);
    first();
}

bool Table::isFiltered() const { return d->filtered; }

// --- order ------------------------------------------------------------------

Status Table::setIndexTag(const QString &tagName)
{
    // An empty name is valid and means record number order. An unknown one is refused before
    // anything changes.
    if (!tagName.isEmpty() && !d->store->tag(tagName))
        return Status::failure(QStringLiteral("У таблицы «%1» нет индекса %2.").arg(d->def.fileName, tagName));
    d->tagName = tagName;
    // Only the order of the rows changes, so the cursor stays on its record; next() and prior() go
    // on from there in the new order.
    d->rowsChanged(this);
    return Status::success();
}

QString Table::indexTag() const { return d->tagName; }

// --- visible rows -------------------------------------------------------------

std::vector<quint32> Table::visibleRecNos() { return d->visibleRows(); }

const std::vector<quint32> &Table::Private::visibleRows()
{
    Private *d = this;
    // Two guards: the flag covers changes of filter, options or order in this cursor, the stamp
    // covers changes in the store.
    if (d->visibleValid && d->visibleStamp == d->store->stamp())
        return d->visible;
    d->visible.clear();
    TableStore &store = *d->store;
    // Returned without being marked valid, so no empty list is taken later for a finished one.
    if (!store.holdsRecords())
        return d->visible; // read by scanVisible() alone
    // Each record waits on memory, the filter's work being short: the
    // records a few places ahead are asked for meanwhile, the deletion flag
    // and the bytes the filter reads.
    constexpr size_t kAhead = 16;
    const bool filtering = d->filtered && d->filter;
    // The span of record bytes the filter reads. With no filter both ends are 0, and only the
    // deletion flag is asked for.
    const int first = filtering ? d->filter->firstByte() : 0;
    const int end = filtering ? d->filter->endByte() : 0;
    const auto askAhead = [first, end](const char *record) {
        prefetchForRead(record);
        // One request per 64 bytes, the usual cache line.
        for (int at = first; at < end; at += 64)
            prefetchForRead(record + at);
        // A record seldom starts on a line boundary, so the steps can miss the last line. With
        // first 0, end 100 and a record 40 bytes into a line, the steps touch bytes 40 and 104,
        // the first two lines, while the last byte, 139, lies in the third.
        if (end > first)
            prefetchForRead(record + end - 1);
    };
    // The tag's list gives both the order and the candidates. Unlike the walk by record number
    // below, this branch does not test the deletion flag.
    if (TagIndex *tag = d->activeTag()) {
        const std::vector<quint32> &listed = tag->listed();
        d->visible.reserve(listed.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            if (i + kAhead < listed.size())
                askAhead(store.record(listed[i + kAhead]));
            if (d->passes(store.record(listed[i])))
                d->visible.push_back(listed[i]);
        }
    } else {
        const quint32 count = store.count();
        for (quint32 r = 1; r <= count; ++r) {
            // The test keeps the look-ahead inside the table: with 100 records, record 84 still
            // asks for record 100, and from 85 on nothing is asked for.
            if (r + kAhead <= count)
                askAhead(store.record(r + quint32(kAhead)));
            const char *record = store.record(r);
            if (record[0] != codec::kDeletedFlag && d->passes(record))
                d->visible.push_back(r);
        }
    }
    d->visibleValid = true;
    d->visibleStamp = store.stamp();
    return d->visible;
}

// Opening a table or changing its filter puts the cursor on the first
// visible row, which rarely needs them all: they are listed when a move or a
// count first asks (a read-only command that only counts lists them once, a
// start that only shows the first row not at all). A search that finds none
// has passed every record, which is the whole, empty, list.
quint32 Table::Private::firstVisible()
{
    // A list already built answers at once; its front is the first row in the active order.
    if (visibleValid && visibleStamp == store->stamp())
        return visible.empty() ? 0 : visible.front();
    if (!store->holdsRecords())
        return 0; // read by scanVisible() alone
    quint32 found = 0;
    if (TagIndex *tag = activeTag()) {
        // Stops at the first match and leaves the cache alone, since a walk cut short knows only
        // one row of the list.
        for (quint32 r : tag->listed())
            if (passes(store->record(r))) {
                found = r;
                break;
            }
    } else {
        const quint32 count = store->count();
        for (quint32 r = 1; r <= count && found == 0; ++r) {
            const char *record = store->record(r);
            if (record[0] != codec::kDeletedFlag && passes(record))
                found = r;
        }
    }
    if (found == 0) {
        visible.clear();
        visibleValid = true;
        visibleStamp = store->stamp();
    }
    return found;
}

namespace {

// Position of the first visible entry not before recNo in the active order.
size_t lowerPosition(const std::vector<quint32> &visible, TagIndex *tag, quint32 recNo)
{
    // Without a tag the list ascends by record number, so a plain search works even for a number
    // not in it: in {2, 5, 9}, 5 gives position 1 and 6 gives position 2.
    if (!tag)
        return std::lower_bound(visible.begin(), visible.end(), recNo) - visible.begin();
    // The search is right only if compareEntries() orders records just as listed() does, because
    // the visible list is the tag's list with rows left out.
    return std::lower_bound(visible.begin(), visible.end(), recNo,
                            [tag](quint32 a, quint32 b) { return tag->compareEntries(a, b) < 0; })
           - visible.begin();
}

} // namespace

bool Table::first()
{
    // A refused post leaves the edit open and the cursor where it was, so the user's input is not
    // lost by a move.
    if (d->state != State::Browse && !post())
        return false;
    d->current = d->firstVisible();
    d->bof = true;
    d->eof = d->current == 0;
    emit afterScroll();
    return d->current != 0;
}

bool Table::last()
{
    if (d->state != State::Browse && !post())
        return false;
    // Unlike first(), the last row needs the whole list, which is built here if it is stale.
    d->visibleRows();
    d->eof = true;
    d->bof = d->visible.empty();
    d->current = d->visible.empty() ? 0 : d->visible.back();
    emit afterScroll();
    return d->current != 0;
}

bool Table::next()
{
    if (d->state != State::Browse && !post())
        return false;
    if (d->current == 0)
        return first();
    d->visibleRows();
    // The place is searched anew at each step instead of being remembered, as the list may have
    // been rebuilt or the current record may have dropped out of it. In {2, 5, 9}, from 5 the
    // match is stepped over to 9; from a hidden 6 the search already lands on 9, and no step is
    // added.
    size_t pos = lowerPosition(d->visible, d->activeTag(), d->current);
    if (pos < d->visible.size() && d->visible[pos] == d->current)
        ++pos;
    // The cursor stays on its last record and no afterScroll() is sent; only eof tells that the
    // end was passed.
    if (pos >= d->visible.size()) {
        d->eof = true;
        return false;
    }
    d->current = d->visible[pos];
    d->bof = d->eof = false;
    emit afterScroll();
    return true;
}

bool Table::prior()
{
    if (d->state != State::Browse && !post())
        return false;
    if (d->current == 0)
        return last();
    d->visibleRows();
    // The entry before this position precedes the current record whether or not that record is
    // still visible: in {2, 5, 9} both 9 and a hidden 6 lead back to 5.
    const size_t pos = lowerPosition(d->visible, d->activeTag(), d->current);
    if (pos == 0) {
        d->bof = true;
        return false;
    }
    d->current = d->visible[pos - 1];
    d->bof = d->eof = false;
    emit afterScroll();
    return true;
}

bool Table::eof() const { return d->eof || d->current == 0; }
bool Table::bof() const { return d->bof || d->current == 0; }
// A record being appended counts although it has no number. A current one is checked with the
// store, since it may have been deleted since the cursor came to it.
bool Table::hasRecord() const { return d->state == State::Insert || (d->current != 0 && d->store->isLive(d->current)); }
quint32 Table::recNo() const { return d->state == State::Insert ? 0 : d->current; }

bool Table::goTo(quint32 recNo)
{
    if (!d->store->isLive(recNo))
        return false;
    // A live record can still be hidden by the filter or absent from the active tag, and then the
    // cursor may not stand on it.
    d->visibleRows();
    const size_t pos = lowerPosition(d->visible, d->activeTag(), recNo);
    if (pos >= d->visible.size() || d->visible[pos] != recNo)
        return false;
    // An open edit is posted only once the target has been found, so a goTo() to a hidden or
    // deleted record leaves the edit untouched.
    if (d->state != State::Browse && !post())
        return false;
    d->current = recNo;
    d->bof = d->eof = false;
    emit afterScroll();
    return true;
}

int Table::exactCount() { return int(d->visibleRows().size()); }

// Passes over the records in file order, whatever tag is active, and neither moves the cursor nor
// builds the visible list. It works for held and streamed tables alike.
Status Table::scanVisible(const std::function<void(quint32 recNo, const char *record)> &visit)
{
    const int length = d->store->recordLength();
    return d->store->scan([&](const char *records, quint32 first, quint32 count) {
        for (quint32 k = 0; k < count; ++k) {
            // Widened before multiplying: record 3 000 000 of a block at 1000 bytes each starts at
            // 3 000 000 000, past what a 32-bit int holds.
            const char *record = records + qsizetype(k) * length;
            if (record[0] != codec::kDeletedFlag && d->passes(record))
                visit(first + k, record);
        }
    });
}
// Deleted records are counted too, and no filter applies; exactCount() gives the visible ones.
quint32 Table::physicalCount() const { return d->store->count(); }

// --- locate -----------------------------------------------------------------

bool Table::locate(const QString &field, qint64 value)
{
    // The search reads the store, not the buffer, so an open edit is posted first to be found by
    // its new values.
    if (d->state != State::Browse && !post())
        return false;
    const int index = fieldIndex(field);
    if (index < 0)
        return false;
    const FieldLayout &f = layout().fields[index];
    // A plain walk in the active order, so the first match in that order wins. A field without a
    // readable number matches no value, not even 0.
    for (quint32 r : d->visibleRows())
        if (codec::readInteger(d->store->record(r), f, layout().level) == value)
            return goTo(r);
    return false;
}

bool Table::locate(const QString &field, const QString &value)
{
    if (d->state != State::Browse && !post())
        return false;
    const int index = fieldIndex(field);
    if (index < 0)
        return false;
    const FieldLayout &f = layout().fields[index];
    // DBF text is padded with blanks to the field's width, so blanks at the end carry no meaning:
    // "AB  " is sought as "AB".
    QString wanted = value;
    while (wanted.endsWith(u' '))
        wanted.chop(1);
    for (quint32 r : d->visibleRows())
        if (codec::readText(d->store->record(r), f) == wanted)
            return goTo(r);
    return false;
}

bool Table::locatePrefix(const QString &field, const QString &prefix)
{
    if (d->state != State::Browse && !post())
        return false;
    const int index = fieldIndex(field);
    if (index < 0)
        return false;
    const FieldLayout &f = layout().fields[index];
    // Compared as stored Windows-1251 bytes, one per character, which spares decoding each record.
    // The match is therefore exact as to case, and an empty prefix finds the first visible row.
    const QByteArray wanted = cp1251::encode(prefix);
    // A longer prefix cannot match, and comparing it would run on into the bytes of the next
    // field.
    if (wanted.size() > f.length)
        return false;
    for (quint32 r : d->visibleRows())
        if (QByteArrayView(d->store->record(r) + f.offset, wanted.size()) == wanted)
            return goTo(r);
    return false;
}

// --- editing ----------------------------------------------------------------

Table::State Table::state() const { return d->state; }

// Only prepares a blank buffer: the store learns of the record at post(), which is also when it
// gets its number.
Status Table::append()
{
    if (Status s = d->checkWritable(); !s)
        return s;
    if (d->state != State::Browse)
        if (Status s = post(); !s)
            return s;
    // Built once per layout. Sharing it with the buffer is harmless, as the first setter to take
    // data() for writing gives the buffer a copy of its own.
    if (d->blank.isEmpty())
        d->blank = codec::blankRecord(layout());
    // The last record's buffer, when nothing else holds it, takes the blank
    // record: a batch of appends then asks for no memory per record.
    if (d->buffer.isDetached() && d->buffer.size() == d->blank.size())
        std::memcpy(d->buffer.data(), d->blank.constData(), size_t(d->blank.size()));
    else
        d->buffer = d->blank;
    d->memoEdits.clear();
    d->state = State::Insert;
    return Status::success();
}

Status Table::edit()
{
    // A second edit() keeps the changes made so far instead of copying the record over them.
    if (d->state != State::Browse)
        return Status::success();
    if (Status s = d->checkWritable(); !s)
        return s;
    if (!d->store->isLive(d->current))
        return Status::failure(QStringLiteral("В таблице «%1» нет текущей записи.").arg(d->def.fileName));
    // This constructor copies the bytes, so the setters work on the copy and other cursors see the
    // old record until post().
    d->buffer = QByteArray(d->store->record(d->current), layout().recordLength);
    d->memoEdits.clear();
    d->editRecNo = d->current;
    d->state = State::Edit;
    return Status::success();
}

Status Table::post()
{
    if (d->state == State::Browse)
        return Status::success();
    if (d->state == State::Insert) {
        // On failure the state, buffer and memo edits are kept, so the caller can correct the
        // values and post again, or cancel.
        auto recNo = d->store->append(d->buffer, d->memoEdits);
        if (!recNo)
            return recNo.status();
        d->current = recNo.value();
    } else {
        if (Status s = d->store->update(d->editRecNo, d->buffer, d->memoEdits); !s)
            return s;
        d->current = d->editRecNo;
    }
    // Set before any signal goes out: a listener that moves the cursor or reads a field then meets
    // the stored record and does not post a second time.
    d->state = State::Browse;
    d->memoEdits.clear(); // the buffer's memory is kept for the next append()
    d->bof = d->eof = false;
    // The record is on disk at once; the index file, rewritten whole, waits
    // for the command's flush() (or the close), which keeps a save on a large
    // register quick.
    if (d->store->inBatch()) {
        d->scrollPending = true;
        return Status::success();
    }
    d->scrollPending = false;
    // The store already has the record by now, so a failure here reports the disk and does not
    // bring the edit back.
    if (Status s = d->store->syncData(); !s)
        return s;
    emit afterScroll();
    return Status::success();
}

// Leaves current as it was and sends no signal. Clearing the buffer also gives up its memory, so
// the next append() starts by sharing the blank record.
void Table::cancel()
{
    if (d->state == State::Browse)
        return;
    d->state = State::Browse;
    d->buffer.clear();
    d->memoEdits.clear();
}

Status Table::deleteRecord()
{
    // A record never posted has nothing in the store to delete, so the beforeDelete hook is not
    // run for it.
    if (d->state == State::Insert) {
        cancel();
        return Status::success();
    }
    // Changes to a record about to go are dropped rather than posted.
    cancel();
    if (Status s = d->checkWritable(); !s)
        return s;
    if (!d->store->isLive(d->current))
        return Status::failure(QStringLiteral("В таблице «%1» нет текущей записи.").arg(d->def.fileName));
    // Runs while the record is still there to be read, and a failure from it stops the deletion.
    if (d->beforeDelete)
        if (Status s = d->beforeDelete(); !s)
            return s;
    // Where the cursor goes afterwards: the next visible record, else the previous one.
    const quint32 doomed = d->current;
    // The neighbours must be looked up before the record is marked, while its own place in the
    // order can still be found.
    d->visibleRows();
    const size_t pos = lowerPosition(d->visible, d->activeTag(), doomed);
    // In {2, 5, 9}, deleting 5 leads to 9 and deleting 9 leads to 5; deleting a hidden 6 leads to
    // 9. Zero remains when no other row is visible.
    quint32 target = 0;
    if (pos < d->visible.size() && d->visible[pos] == doomed && pos + 1 < d->visible.size())
        target = d->visible[pos + 1];
    else if (pos < d->visible.size() && d->visible[pos] != doomed)
        target = d->visible[pos];
    else if (pos > 0)
        target = d->visible[pos - 1];
    if (Status s = d->store->markDeleted(doomed); !s)
        return s;
    d->current = target;
    d->eof = target == 0;
    d->bof = target == 0;
    // The record is on disk at once; the index file, rewritten whole, waits
    // for the command's flush() (or the close), which keeps a save on a large
    // register quick.
    if (!d->store->inBatch())
        if (Status s = d->store->syncData(); !s)
            return s;
    emit afterScroll();
    return Status::success();
}

Status Table::emptyTable()
{
    if (d->closed)
        return d->checkWritable(); // its stand-in is not the table to empty
    // An open buffer would belong to a record that is about to vanish.
    cancel();
    if (Status s = d->store->clearAll(); !s)
        return s;
    d->current = 0;
    d->eof = d->bof = true;
    emit afterScroll();
    return Status::success();
}

// --- fields -----------------------------------------------------------------

int Table::fieldIndex(QAnyStringView name) const { return layout().indexOf(name); }

// Values as a program wants them, and during an edit as they stand in the buffer. An unknown field
// and a missing record both give an empty string.
QString Table::text(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return {};
    const FieldLayout &f = layout().fields[index];
    if (f.type == FieldType::Memo) {
        // The buffer holds only the memo's old reference, so a text changed in this edit has to
        // come from memoEdits; an unchanged one is still read through the reference.
        if (d->state != State::Browse)
            if (const QByteArray *edited = d->memoEdits.find(index))
                return cp1251::decode(*edited);
        return cp1251::decode(d->store->memo(record, f));
    }
    if (f.type == FieldType::Character)
        return codec::readText(record, f);
    return codec::displayText(record, f, layout().level, d->dateFormat);
}

QString Table::displayText(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return {};
    const FieldLayout &f = layout().fields[index];
    // Goes through text(), which knows about memo texts changed but not yet posted.
    if (f.type == FieldType::Memo)
        return text(field);
    return codec::displayText(record, f, layout().level, d->dateFormat);
}

std::optional<qint64> Table::integer(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return std::nullopt;
    return codec::readInteger(record, layout().fields[index], layout().level);
}

std::optional<double> Table::number(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return std::nullopt;
    return codec::readNumber(record, layout().fields[index], layout().level);
}

QDate Table::date(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return {};
    return codec::readDate(record, layout().fields[index]);
}

std::optional<bool> Table::boolean(const QString &field) const
{
    const int index = fieldIndex(field);
    bool ok = false;
    const char *record = d->recordFor(&ok);
    if (index < 0 || !ok)
        return std::nullopt;
    return codec::readLogical(record, layout().fields[index]);
}

// An unknown field or a cursor without a record counts as empty, since each reader below then
// returns nothing.
bool Table::isEmpty(const QString &field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        return true;
    switch (layout().fields[index].type) {
    case FieldType::Character:
    case FieldType::Memo:
        return text(field).isEmpty();
    case FieldType::Date:
        return !date(field).isValid();
    case FieldType::Logical:
        return !boolean(field).has_value();
    default:
        // A stored 0 is a value, not emptiness: only a field from which no number can be read is
        // empty.
        return !number(field).has_value();
    }
}

Status Table::setText(QAnyStringView field, const QString &value) { return setTextAt(fieldIndex(field), field, value); }

Status Table::setText(int field, const QString &value)
{
    // Has to outlive the call below, because the name passed on may be a view of it.
    QString outside;
    return setTextAt(inRange(layout(), field), fieldNameAt(layout(), field, outside), value);
}

Status Table::setTextAt(int index, QAnyStringView field, const QString &value)
{
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    const FieldLayout &f = layout().fields[index];
    if (f.type == FieldType::Memo) {
        // Kept beside the record until post(), which passes the edits to the store along with the
        // buffer.
        d->memoEdits.set(index, cp1251::encode(value));
        return Status::success();
    }
    if (f.type != FieldType::Character)
        return Status::failure(QStringLiteral("Поле %1 таблицы «%2» не текстовое.").arg(f.name, d->def.fileName));
    codec::writeText(d->buffer.data(), f, value);
    return Status::success();
}

Status Table::setInteger(QAnyStringView field, qint64 value) { return setIntegerAt(fieldIndex(field), field, value); }

Status Table::setInteger(int field, qint64 value)
{
    QString outside;
    return setIntegerAt(inRange(layout(), field), fieldNameAt(layout(), field, outside), value);
}

Status Table::setIntegerAt(int index, QAnyStringView field, qint64 value)
{
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    // The codec decides whether the value fits the field's type and width; a refusal leaves the
    // edit open for another value.
    if (!codec::writeInteger(d->buffer.data(), layout().fields[index], layout().level, value))
        return Status::failure(QStringLiteral("Число %1 не помещается в поле %2 таблицы «%3».")
                                   .arg(value)
                                   .arg(layout().fields[index].name, d->def.fileName));
    return Status::success();
}

Status Table::setNumber(QAnyStringView field, double value)
{
    const int index = fieldIndex(field);
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    if (!codec::writeNumber(d->buffer.data(), layout().fields[index], layout().level, value))
        return Status::failure(QStringLiteral("Число %1 не помещается в поле %2 таблицы «%3».")
                                   .arg(value)
                                   .arg(layout().fields[index].name, d->def.fileName));
    return Status::success();
}

Status Table::setDate(QAnyStringView field, const QDate &value) { return setDateAt(fieldIndex(field), field, value); }

Status Table::setDate(int field, const QDate &value)
{
    QString outside;
    return setDateAt(inRange(layout(), field), fieldNameAt(layout(), field, outside), value);
}

Status Table::setDateAt(int index, QAnyStringView field, const QDate &value)
{
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    codec::writeDate(d->buffer.data(), layout().fields[index], value);
    return Status::success();
}

Status Table::setBoolean(QAnyStringView field, bool value)
{
    const int index = fieldIndex(field);
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    codec::writeLogical(d->buffer.data(), layout().fields[index], value);
    return Status::success();
}

Status Table::clear(QAnyStringView field)
{
    const int index = fieldIndex(field);
    if (Status s = d->checkEditable(index, field); !s)
        return s;
    const FieldLayout &f = layout().fields[index];
    // An empty entry, not a missing one: it makes text() read as empty before the post and tells
    // the store that the memo was changed.
    if (f.type == FieldType::Memo)
        d->memoEdits.set(index, QByteArray());
    else
        codec::clearField(d->buffer.data(), f, layout().level);
    return Status::success();
}

void Table::setDisplayDateFormat(const QString &format) { d->dateFormat = format; }

// --- rows by record number -----------------------------------------------------

QString Table::displayTextAt(quint32 recNo, const QString &field) const
{
    const int index = fieldIndex(field);
    // These readers by number go to the store, so they neither move the cursor nor show an edit in
    // progress. Deleted records can be read too; isDeletedAt() tells them apart.
    if (index < 0 || recNo < 1 || recNo > d->readableCount())
        return {};
    const FieldLayout &f = layout().fields[index];
    if (f.type == FieldType::Memo)
        return cp1251::decode(d->store->memo(d->store->record(recNo), f));
    return codec::displayText(d->store->record(recNo), f, layout().level, d->dateFormat);
}

QString Table::textAt(quint32 recNo, const QString &field) const
{
    const int index = fieldIndex(field);
    if (index < 0 || recNo < 1 || recNo > d->readableCount())
        return {};
    const FieldLayout &f = layout().fields[index];
    if (f.type == FieldType::Character)
        return codec::readText(d->store->record(recNo), f);
    // Fields other than text have just one written form, so they share the display path.
    return displayTextAt(recNo, field);
}

std::optional<qint64> Table::integerAt(quint32 recNo, const QString &field) const
{
    const int index = fieldIndex(field);
    if (index < 0 || recNo < 1 || recNo > d->readableCount())
        return std::nullopt;
    return codec::readInteger(d->store->record(recNo), layout().fields[index], layout().level);
}

QDate Table::dateAt(quint32 recNo, const QString &field) const
{
    const int index = fieldIndex(field);
    if (index < 0 || recNo < 1 || recNo > d->readableCount())
        return {};
    return codec::readDate(d->store->record(recNo), layout().fields[index]);
}

bool Table::isDeletedAt(quint32 recNo) const
{
    // False for a number outside the table as well, so false alone does not mean that the record
    // exists.
    return recNo >= 1 && recNo <= d->readableCount() && !d->store->isLive(recNo);
}

bool Table::passesFilterAt(quint32 recNo) const
{
    // Tests the filter only: a deleted record can pass.
    return recNo >= 1 && recNo <= d->readableCount() && d->passes(d->store->record(recNo));
}

// Looks at the live records whatever the filter or tag, so a value hidden from the view still
// counts. Nothing is returned when no live record holds a number.
std::optional<qint64> Table::maxInteger(const QString &field)
{
    const int index = fieldIndex(field);
    if (index < 0)
        return std::nullopt;
    const FieldLayout &f = layout().fields[index];
    std::optional<qint64> best;
    for (quint32 r = 1; r <= d->readableCount(); ++r) {
        if (!d->store->isLive(r))
            continue;
        const auto value = codec::readInteger(d->store->record(r), f, layout().level);
        if (value && (!best || *value > *best))
            best = value;
    }
    return best;
}

const char *Table::recordBytesAt(quint32 recNo) const
{
    // The store's own bytes, not a copy: take the pointer as good only until the table next
    // changes.
    return recNo >= 1 && recNo <= d->readableCount() ? d->store->record(recNo) : nullptr;
}

Status Table::appendRecords(QByteArrayView records)
{
    if (Status s = d->checkWritable(); !s)
        return s;
    // An open edit goes in first, so that its record stands before the new ones.
    if (d->state != State::Browse)
        if (Status s = post(); !s)
            return s;
    return d->store->appendRecords(records);
}

std::vector<quint32> Table::tagOrder(const QString &tagName)
{
    TagIndex *tag = d->store->tag(tagName);
    // A copy of the tag's order without this cursor's filter. An unknown tag gives an empty list,
    // just as a tag without entries would.
    return tag ? tag->order() : std::vector<quint32>();
}

bool Table::buildTagFromOrder(const QString &tagName, std::vector<quint32> order)
{
    return d->store->buildTagFromOrder(tagName, std::move(order));
}

// --- grids, hooks, durability ---------------------------------------------------

void Table::disableControls() { ++d->disabled; }

void Table::enableControls()
{
    if (d->disabled == 0)
        return;
    // Told once, at the outermost call: after two disableControls() the first enableControls() is
    // silent and the second sends the signal, whether or not rows changed meanwhile.
    if (--d->disabled == 0) {
        d->resetPending = false;
        emit contentsChanged();
    }
}

bool Table::controlsDisabled() const { return d->disabled > 0; }

void Table::setBeforeDelete(std::function<Status()> hook) { d->beforeDelete = std::move(hook); }

// Writes what the store holds; an edit still open is not posted by it.
Status Table::flush() { return d->store->flush(); }
Status Table::Private::endBatch(Table *table, bool blocks)
{
    Status ended = store->endBatch(blocks);
    // The store may still be in a batch after this call, and then the signal waits on. It is sent
    // even when the batch ended with a failure, as the cursor has moved all the same.
    if (scrollPending && !store->inBatch()) {
        scrollPending = false;
        emit table->afterScroll();
    }
    return ended;
}

void Table::beginBatch() { d->store->beginBatch(); }
Status Table::endBatch() { return d->endBatch(this, false); }
// The true here and in endAppendBlocks() mark the same kind of batch, so these two are to be
// paired with each other and not with beginBatch() and endBatch().
void Table::beginAppendBlocks() { d->store->beginBatch(true); }
Status Table::endAppendBlocks() { return d->endBatch(this, true); }
void Table::buildTags(const QStringList &names) { d->store->buildTags(names); }
void Table::prepareTags(const QStringList &names) { d->store->prepareTags(names); }
void Table::leaveIndexFilesUnwritten(const QString &folder)
{
    TableStore::leaveIndexFilesUnwritten(paths::toLocal(folder));
}
bool Table::isTagBuilt(const QString &name) const { return d->store->isTagBuilt(name); }
TagState Table::tagState(const QString &name) const { return d->store->tagState(name); }

} // namespace talvis::dbf
