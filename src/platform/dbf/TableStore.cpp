#include "platform/dbf/TableStore.h"

#include "platform/Clock.h"
#include "platform/FileCommit.h"
#include "platform/ParallelFor.h"
#include "platform/SystemError.h"
#include "platform/dbf/DbfFile.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/MdxWriter.h"
#include "platform/dbf/Table.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace talvis::dbf {

namespace {

// A dBASE III table with a memo file: its memos have no block header.
constexpr unsigned char kDbase3WithMemo = 0x83;

QHash<QString, std::weak_ptr<TableStore>> &registry()
{
    static QHash<QString, std::weak_ptr<TableStore>> stores;
    return stores;
}

QString registryKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

QString siblingPath(const QString &dbfPath, const QString &extension)
{
    const QFileInfo info(dbfPath);
    const bool upper = !info.suffix().isEmpty() && info.suffix() == info.suffix().toUpper();
    return info.path() + u'/' + info.completeBaseName() + u'.' + (upper ? extension.toUpper() : extension);
}

// The date stamped into the header at every post. Asking the clock costs a
// time-zone lookup, so the answer is kept for a second.
QDate today()
{
    static QElapsedTimer sinceAsked;
    static QDate date;
    if (!sinceAsked.isValid() || sinceAsked.elapsed() >= 1000) {
        date = systemClock().now().date();
        sinceAsked.start();
    }
    return date;
}

std::optional<quint32> memoBlock(const char *record, const FieldLayout &f)
{
    // Blank-padded decimal block number; blanks or NULs only mean no memo.
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char *p = record + f.offset;
    const char *end = p + f.length;
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    if (std::all_of(p, end, [](char c) { return c == '\0'; }))
        return quint32(0);
    if (*p == '+')
        ++p;
    if (p == end)
        return std::nullopt;
    quint64 block = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        block = block * 10 + quint64(*p - '0');
        if (block > std::numeric_limits<quint32>::max())
            return std::nullopt;
    }
    return quint32(block);
}

// Takes what would be written and compares it with a file as it goes: an
// index file that already holds exactly these bytes is left alone. Writing
// stops at the first difference.
// The tags handed to the index file one at a time: the built ones first
// brought up to date side by side (as they stay); each unbuilt one is built
// for the file and let go once its pages are written, the next one being
// built on another thread while one is written. Only one tag is built at a
// time (a build holds three times what a tag being written holds), and a
// tag built for the file keeps only its entries while it is written.
class TagsOneByOne : public mdx::TagSequence {
public:
    TagsOneByOne(std::vector<TagIndex> &tags, quint32 count, bool threads)
        : tags_(tags), count_(count), threads_(threads), builtHere_(tags.size(), false)
    {
        std::vector<TagIndex *> built;
        for (TagIndex &t : tags_)
            if (t.isBuilt())
                built.push_back(&t);
        parallelFor(built.size(), threads_, [&](size_t i) { (void)built[i]->fileListed(count_); });
    }
    ~TagsOneByOne() override { waitForAhead(); }

    const mdx::TagSource *take(qsizetype i) override
    {
        const size_t at = size_t(i);
        if (aheadOf_ == at)
            waitForAhead();
        if (!builtHere_[at] && !tags_[at].isBuilt()) {
            build(at);
            builtHere_[at] = true;
        }
        source_ = tags_[at].indexFileSource(count_);
        if (builtHere_[at])
            tags_[at].keepOnlyFileEntries();
        // The next tag to be built is built on another thread while this one
        // is written; one at a time, as one may still be on its way past
        // built tags in between.
        for (size_t next = at + 1; threads_ && !ahead_.joinable() && next < tags_.size(); ++next)
            if (!tags_[next].isBuilt()) {
                builtHere_[next] = true;
                aheadOf_ = next;
                ahead_ = std::thread([this, next] { build(next); });
                break;
            }
        return source_.get();
    }

    void done(qsizetype i) override
    {
        source_.reset();
        if (builtHere_[size_t(i)]) {
            tags_[size_t(i)].release();
            // The allocator would keep what this tag let go for the next
            // one, on top of what that one takes itself: given back now, a
            // table of 1 000 000 records writes its index file about 4 MiB
            // lower at the peak.
            malloc_trim(0);
        } else {
            tags_[size_t(i)].releaseFileEntries();
        }
    }

private:
    // Each tag reads the records and writes only its own data; the records
    // do not change while the index file is written.
    void build(size_t i) { tags_[i].buildFileEntries(count_); }
    void waitForAhead()
    {
        if (ahead_.joinable())
            ahead_.join();
        aheadOf_ = size_t(-1);
    }

    std::vector<TagIndex> &tags_;
    quint32 count_;
    bool threads_;
    std::vector<bool> builtHere_;
    std::unique_ptr<mdx::TagSource> source_;
    std::thread ahead_;
    size_t aheadOf_ = size_t(-1);
};

class SameBytesCheck : public QIODevice {
public:
    explicit SameBytesCheck(QFile &existing) : existing_(existing) { open(QIODevice::WriteOnly); }
    bool allMatched() const { return matched_ && existing_.atEnd(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        buffer_.resize(length);
        if (!matched_ || existing_.read(buffer_.data(), length) != length
            || std::memcmp(buffer_.constData(), data, size_t(length)) != 0) {
            matched_ = false;
            return -1;
        }
        return length;
    }

private:
    QFile &existing_;
    QByteArray buffer_;
    bool matched_ = true;
};

} // namespace

TableStore::~TableStore()
{
    if (memoChecking_.joinable())
        memoChecking_.join();
    // A tag still being built reads the records this store holds.
    if (preparing_.joinable())
        preparing_.join();
    if (!isMemory() && writable_)
        (void)flush();
}

QString TableStore::fileName() const { return QFileInfo(path_).fileName(); }

Status TableStore::outOfMemory() const
{
    return Status::failure(QStringLiteral("Недостаточно памяти для таблицы «%1».")
                               .arg(isMemory() ? QStringLiteral("в памяти") : fileName()));
}
QString TableStore::mdxPath() const { return siblingPath(path_, QStringLiteral("mdx")); }

std::shared_ptr<TableStore> TableStore::inMemory(const TableDef &def)
{
    std::shared_ptr<TableStore> store(new TableStore);
    store->level_ = def.level;
    store->fields_ = def.fields;
    store->layout_ = RecordLayout::fromFields(def.level, def.fields);
    store->recordLength_ = store->layout_.recordLength;
    store->writable_ = true;
    for (const FieldLayout &f : store->layout_.fields)
        if (f.type == FieldType::Memo)
            store->dbt_ = DbtFile::inMemory();
    (void)store->makeTags(def.tags);
    return store;
}

Result<std::shared_ptr<TableStore>> TableStore::openShared(const OpenRequest &request)
{
    const QString key = registryKey(request.path);
    if (auto existing = registry().value(key).lock()) {
        if (existing->loadPending_) {
            if (Status s = existing->finishAheadLoad(request); !s) {
                registry().remove(key);
                return s;
            }
            return existing;
        }
        if (request.writable)
            if (Status s = existing->makeWritable(); !s)
                return s;
        if (Status s = existing->addTags(request.tags); !s)
            return s;
        return existing;
    }
    std::shared_ptr<TableStore> store(new TableStore);
    store->path_ = request.path;
    Status status = QFileInfo::exists(request.path) ? store->load(request) : store->create(request);
    if (!status)
        return status;
    // A streamed store holds no records: no later open may share it.
    if (!store->streamed_)
        registry().insert(registryKey(request.path), store);
    return store;
}

Status TableStore::create(const OpenRequest &request)
{
    if (!request.createIfMissing || request.fields.isEmpty())
        return Status::failure(QStringLiteral("Файл таблицы «%1» не найден.").arg(fileName()));
    const QDate date = today();
    QStringList tagged;
    for (const TagDef &t : request.tags)
        tagged << t.expression;
    QByteArray bytes = dbffile::buildHeader(request.level, request.fields, 0, date, !request.tags.isEmpty(), tagged);
    bytes.append(dbffile::kEndOfFile);
    bool memo = false;
    for (const FieldDef &f : request.fields)
        memo = memo || f.type == FieldType::Memo;
    // Each file appears whole or not at all: a reader beside the writer never
    // finds a table without its header, and a kill in the middle leaves no
    // empty file that would refuse to open at the next start.
    const auto createWhole = [](const QString &path, const QByteArray &contents) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        if (file.write(contents) != contents.size()) {
            const QString reason = writeFailureReason(file);
            file.cancelWriting();
            return reason;
        }
        return commitToDisk(file);
    };
    if (memo) {
        const QString dbt = siblingPath(path_, QStringLiteral("dbt"));
        if (const QString reason = createWhole(dbt, DbtFile::emptyFile(QFileInfo(path_).completeBaseName()));
            !reason.isEmpty())
            return Status::failure(
                QStringLiteral("Не удалось создать файл примечаний «%1»: %2").arg(QFileInfo(dbt).fileName(), reason));
    }
    if (const QString reason = createWhole(path_, bytes); !reason.isEmpty())
        return Status::failure(QStringLiteral("Не удалось создать файл таблицы «%1»: %2").arg(fileName(), reason));
    return load(request);
}

Status TableStore::load(const OpenRequest &request)
{
    if (Status s = loadRecords(request); !s)
        return s;
    if (Status s = openMemoFile(request); !s)
        return s;
    if (dbt_ && !streamed_)
        if (Status s = checkMemos(); !s)
            return s;
    return finishLoad(request);
}

Status TableStore::loadRecords(const OpenRequest &request)
{
    file_ = std::make_unique<QFile>(path_);
    if (!file_->open(QIODevice::ReadOnly))
        return Status::failure(
            QStringLiteral("Не удалось открыть файл таблицы «%1»: %2").arg(fileName(), file_->errorString()));
    // The header first, the size after: a writer puts a record on the disk
    // before its header counts it, so a file read beside a running import
    // always holds every record its header counts (and perhaps one more,
    // which is left alone).
    const QByteArray head = file_->read(65536);
    const qint64 size = file_->size();
    auto header = dbffile::parseHeader(head, size, fileName());
    if (!header)
        return header.status();
    version_ = header->version;
    level_ = header->level;
    fields_ = header->fields;
    layout_ = RecordLayout::fromFields(level_, fields_);
    headerLength_ = header->headerLength;
    recordLength_ = header->recordLength;
    count_ = header->recordCount;
    updated_ = header->updated;

    const qint64 dataSize = qint64(count_) * recordLength_;
    written_ = count_;
    streamed_ = request.streamed && !request.writable;
    // The records are mapped from the file, not copied: pages are read as
    // they are used. Where the file cannot be mapped they are read. A
    // streamed store reads them at its scan.
    if (!streamed_ && !records_.mapFile(file_->handle(), headerLength_, dataSize)) {
        if (!records_.resize(dataSize))
            return outOfMemory();
        if (!file_->seek(headerLength_) || file_->read(records_.data(), dataSize) != dataSize)
            return Status::failure(
                QStringLiteral("Не удалось прочитать файл таблицы «%1»: %2").arg(fileName(), file_->errorString()));
    }
    return Status::success();
}

Status TableStore::openMemoFile(const OpenRequest &request)
{
    bool memo = false;
    for (const FieldLayout &f : layout_.fields)
        memo = memo || f.type == FieldType::Memo;
    if (!memo)
        return Status::success();
    const QString dbtPath = siblingPath(path_, QStringLiteral("dbt"));
    if (!QFileInfo::exists(dbtPath)) {
        const Status missing = Status::failure(QStringLiteral("Не найден файл примечаний «%1» таблицы «%2».")
                                                   .arg(QFileInfo(dbtPath).fileName(), fileName()));
        // A reader cannot start one (and may hold no records to look at).
        if (!request.writable)
            return missing;
        // Without any memo reference a lost memo file loses nothing: start a new one.
        for (quint32 r = 1; r <= count_; ++r)
            for (const FieldLayout &f : layout_.fields)
                if (f.type == FieldType::Memo && memoBlock(record(r), f).value_or(1) != 0)
                    return missing;
        QFile dbt(dbtPath);
        if (!dbt.open(QIODevice::WriteOnly) || dbt.write(DbtFile::emptyFile(QFileInfo(path_).completeBaseName())) < 0)
            return Status::failure(QStringLiteral("Не удалось создать файл примечаний «%1»: %2")
                                       .arg(QFileInfo(dbtPath).fileName(), dbt.errorString()));
    }
    auto dbt = DbtFile::open(dbtPath, true);
    if (!dbt)
        return dbt.status();
    dbt_ = std::move(dbt.value());
    if (version_ == kDbase3WithMemo)
        dbt_->useDbase3Blocks();
    memosUnchecked_ = streamed_;
    return Status::success();
}

Status TableStore::finishLoad(const OpenRequest &request)
{
    if (request.writable)
        if (Status s = makeWritable(); !s)
            return s;
    // A streamed pass reads in file order: tags would have no records to order.
    if (!streamed_)
        if (Status s = makeTags(request.tags); !s)
            return s;
    // The index file is checked against the tags, and rewritten where it
    // differs, at the first flush, when every tag is built. Building them
    // all now is cheap only for an empty table, and needed at once only
    // when the file found is damaged: nothing else may be left reading it.
    indexUnchecked_ = writable_ && !tags_.empty();
    if (indexUnchecked_ && (count_ == 0 || indexFileDamaged()))
        return writeIndexFile(true);
    return Status::success();
}

bool TableStore::indexFileDamaged() const
{
    QFile file(mdxPath());
    if (!file.exists())
        return false; // written at the flush
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QList<mdx::TagShape> shapes;
    for (const TagIndex &t : tags_)
        shapes.append(t.shape());
    return !mdx::looksSound(file, QFileInfo(path_).completeBaseName(), shapes);
}

// Every memo reference must point at a sound block. The references are
// read in one pass over the records; each distinct block is then checked
// once, in file order, so the memo file is read once front to back however
// many records share a block. The fault reported is the first in record
// order, as a reader going through the table would meet it.
struct TableStore::MemoCheck {
    struct Reference {
        quint32 block;
        quint32 recNo;
        int field;
    };
    std::vector<int> fields;
    // Nearly every reference is blank (no memo), which one comparison tells.
    QByteArray blank;
    std::vector<Reference> references;
    std::optional<std::pair<Reference, QString>> first;

    void note(const Reference &at, const QString &fault)
    {
        if (!first || std::tie(at.recNo, at.field) < std::tie(first->first.recNo, first->first.field))
            first = std::make_pair(at, fault);
    }
};

TableStore::MemoCheck TableStore::startMemoCheck() const
{
    MemoCheck check;
    int widest = 0;
    for (int i = 0; i < layout_.fields.size(); ++i)
        if (layout_.fields[i].type == FieldType::Memo) {
            check.fields.push_back(i);
            widest = std::max(widest, layout_.fields[i].length);
        }
    check.blank = QByteArray(widest, ' ');
    return check;
}

void TableStore::gatherMemoReferences(MemoCheck &check, const char *records, quint32 first, quint32 count) const
{
    // Records straight from a mapping wait on memory each: the records a few
    // places ahead are asked for meanwhile.
    constexpr quint32 kAhead = 16;
    for (quint32 k = 0; k < count; ++k) {
        const char *rec = records + qsizetype(k) * recordLength_;
        if (k + kAhead < count)
            for (int i : check.fields)
                prefetchForRead(rec + qsizetype(kAhead) * recordLength_ + layout_.fields[i].offset);
        for (int i : check.fields) {
            const FieldLayout &f = layout_.fields[i];
            if (std::memcmp(rec + f.offset, check.blank.constData(), size_t(f.length)) == 0)
                continue;
            const auto block = memoBlock(rec, f);
            if (!block) {
                if (!check.first) // later ones come after it in record order
                    check.note({0, first + k, i}, QStringLiteral("неверная ссылка на примечание"));
            } else if (*block != 0) {
                check.references.push_back({*block, first + k, i});
            }
        }
    }
}

Status TableStore::finishMemoCheck(MemoCheck &check)
{
    using Reference = MemoCheck::Reference;
    auto &references = check.references;
    // Within a block the earliest record comes first: its fault is the one to report.
    std::sort(references.begin(), references.end(), [](const Reference &a, const Reference &b) {
        return std::tie(a.block, a.recNo, a.field) < std::tie(b.block, b.recNo, b.field);
    });
    dbt_->beginChecks();
    for (size_t i = 0; i < references.size(); ++i) {
        if (i > 0 && references[i - 1].block == references[i].block)
            continue; // sound or faulty alike for every record that shares it
        if (const QString fault = dbt_->checkBlock(references[i].block); !fault.isEmpty())
            check.note(references[i], fault);
    }
    dbt_->endChecks();
    if (!check.first)
        return Status::success();
    return Status::failure(QStringLiteral("Файл таблицы «%1» повреждён: запись %2, поле %3: %4.")
                               .arg(fileName())
                               .arg(check.first->first.recNo)
                               .arg(layout_.fields[check.first->first.field].name, check.first->second));
}

Status TableStore::checkMemos()
{
    MemoCheck check = startMemoCheck();
    // Its pages entered at once: one call instead of a fault for every
    // sixteen pages, each of which stops the pass.
    records_.enterMappedPages();
    gatherMemoReferences(check, records(), 1, count_);
    return finishMemoCheck(check);
}

std::shared_ptr<TableStore> TableStore::openAhead(const QString &path)
{
    const QString key = registryKey(path);
    if (registry().value(key).lock() || !QFileInfo::exists(path))
        return nullptr;
    std::shared_ptr<TableStore> store(new TableStore);
    store->path_ = path;
    // Read-only, so nothing is written here: a missing memo file, which a
    // writer would start anew, is left to the open.
    OpenRequest reading;
    reading.path = path;
    if (!store->loadRecords(reading) || !store->openMemoFile(reading))
        return nullptr;
    store->loadPending_ = true;
    if (store->dbt_)
        store->startMemoCheckAside();
    registry().insert(key, store);
    return store;
}

void TableStore::startMemoCheckAside()
{
    asideCheck_ = std::make_unique<MemoCheck>(startMemoCheck());
    try {
        memoChecking_ = std::thread([this] {
            try {
                records_.enterMappedPages();
                gatherMemoReferences(*asideCheck_, records(), 1, count_);
            } catch (const std::bad_alloc &) {
                asideFailed_ = true;
            }
        });
    } catch (const std::system_error &) {
        asideCheck_.reset(); // no thread to be had: the open checks them itself
    }
}

Status TableStore::finishAheadLoad(const OpenRequest &request)
{
    loadPending_ = false;
    if (dbt_) {
        Status checked;
        if (memoChecking_.joinable())
            memoChecking_.join();
        // Without a thread, or when the worker failed (out of memory), the
        // check is made here, as the open alone makes it.
        if (asideCheck_ && !asideFailed_)
            checked = finishMemoCheck(*asideCheck_);
        else
            checked = checkMemos();
        asideCheck_.reset();
        asideFailed_ = false;
        if (!checked)
            return checked;
    }
    return finishLoad(request);
}

Status TableStore::scan(const std::function<void(const char *records, quint32 first, quint32 count)> &visit)
{
    waitForPrepared();
    if (!streamed_) {
        if (count_ > 0)
            visit(records(), 1, count_);
        return Status::success();
    }
    // Read through the kernel's own mapping into one buffer that stays in
    // the cache, as cat reads: on this kind of machine a first touch of each
    // page of a file mapping costs several times the copy.
    constexpr qsizetype kPieceBytes = qsizetype(256) << 10;
    const quint32 perPiece = quint32(std::max<qsizetype>(1, kPieceBytes / recordLength_));
    std::vector<char> piece(size_t(std::min<qint64>(perPiece, count_)) * size_t(recordLength_));
    std::optional<MemoCheck> check;
    if (memosUnchecked_)
        check = startMemoCheck();
    for (quint32 first = 1; first <= count_;) {
        const quint32 n = std::min(perPiece, count_ - first + 1);
        const qint64 offset = headerLength_ + qint64(first - 1) * recordLength_;
        const size_t bytes = size_t(n) * size_t(recordLength_);
        for (size_t done = 0; done < bytes;) {
            const ssize_t got = ::pread(file_->handle(), piece.data() + done, bytes - done, offset + qint64(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Status::failure(QStringLiteral("Не удалось прочитать файл таблицы «%1»: %2")
                                           .arg(fileName(), got < 0 ? describeSystemError(errno)
                                                                    : QStringLiteral("файл короче, чем в заголовке")));
            done += size_t(got);
        }
        if (check)
            gatherMemoReferences(*check, piece.data(), first, n);
        visit(piece.data(), first, n);
        first += n;
    }
    if (check) {
        if (Status s = finishMemoCheck(*check); !s)
            return s;
        memosUnchecked_ = false;
    }
    return Status::success();
}

Status TableStore::makeWritable()
{
    if (writable_ || isMemory())
        return Status::success();
    file_->close();
    if (!file_->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        const QString error = file_->errorString();
        (void)file_->open(QIODevice::ReadOnly);
        return Status::failure(
            QStringLiteral("Не удалось открыть файл таблицы «%1» для записи: %2").arg(fileName(), error));
    }
    if (dbt_) {
        QString error;
        if (!dbt_->reopenWritable(&error))
            return Status::failure(error);
    }
    writable_ = true;
    return Status::success();
}

Status TableStore::makeTags(const QList<TagDef> &tags)
{
    std::vector<TagIndex> made;
    QList<TagDef> defs;
    for (const TagDef &def : tags) {
        // Only whether the store has it: asking tag() would build it.
        if (isTagKnown(def.name) || std::any_of(defs.begin(), defs.end(), [&](const TagDef &d) {
                return d.name.compare(def.name, Qt::CaseInsensitive) == 0;
            }))
            continue;
        auto tagIndex = TagIndex::make(def, layout_, &records_);
        if (!tagIndex)
            return Status::failure(QStringLiteral("Таблица «%1»: %2").arg(fileName(), tagIndex.message()));
        made.push_back(std::move(tagIndex.value()));
        defs.append(def);
    }
    for (TagIndex &t : made)
        tags_.push_back(std::move(t));
    tagDefs_.append(defs);
    return Status::success();
}

Status TableStore::addTags(const QList<TagDef> &tags)
{
    waitForPrepared(); // the worker holds pointers into tags_
    const auto before = tags_.size();
    if (Status s = makeTags(tags); !s)
        return s;
    if (tags_.size() != before && writable_ && !isMemory())
        indexUnchecked_ = true;
    return Status::success();
}

TagIndex *TableStore::tag(const QString &name)
{
    waitForPrepared();
    for (TagIndex &t : tags_)
        if (t.definition().name.compare(name, Qt::CaseInsensitive) == 0) {
            if (!t.isBuilt())
                t.rebuild(count_);
            return &t;
        }
    return nullptr;
}

bool TableStore::isTagKnown(const QString &name) const
{
    return std::any_of(tags_.begin(), tags_.end(), [&name](const TagIndex &t) {
        return t.definition().name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool TableStore::isTagBuilt(const QString &name) const
{
    waitForPrepared();
    for (const TagIndex &t : tags_)
        if (t.definition().name.compare(name, Qt::CaseInsensitive) == 0)
            return t.isBuilt();
    return false;
}

// No data race: the worker writes only the tags in preparingTags_, whose
// state is taken from that list and not from the tags themselves.
TagState TableStore::tagState(const QString &name) const
{
    for (const TagIndex &t : tags_)
        if (t.definition().name.compare(name, Qt::CaseInsensitive) == 0) {
            if (std::find(preparingTags_.begin(), preparingTags_.end(), &t) != preparingTags_.end())
                return TagState::Building;
            return t.isBuilt() ? TagState::Built : TagState::Unbuilt;
        }
    return TagState::Unbuilt;
}

void TableStore::buildTags(const QStringList &names)
{
    waitForPrepared();
    std::vector<TagIndex *> missing;
    for (TagIndex &t : tags_)
        if (!t.isBuilt() && (names.isEmpty() || names.contains(t.definition().name, Qt::CaseInsensitive)))
            missing.push_back(&t);
    // Each tag reads the records and writes only its own data; nothing
    // changes the records while the workers run, as the caller waits.
    parallelFor(missing.size(), count_ >= kRecordsWorthThreads, [&](size_t i) { missing[i]->rebuild(count_); });
}

void TableStore::prepareTags(const QStringList &names)
{
    waitForPrepared();
    for (const QString &name : names)
        if (!prepared_.contains(name, Qt::CaseInsensitive))
            prepared_.append(name);
    startPreparing();
}

// No data race: the worker builds tags nobody else can reach until it is
// joined (every way to a tag, and every change of the records, the record
// count or the list of tags, goes through waitForPrepared() first), and it
// reads only the first count records, which stay as they are and where they
// are (the record area is neither grown nor written) until then. Cursors
// meanwhile read the same records, which is reading beside reading.
void TableStore::startPreparing()
{
    std::vector<TagIndex *> missing;
    for (TagIndex &t : tags_)
        if (!t.isBuilt() && prepared_.contains(t.definition().name, Qt::CaseInsensitive))
            missing.push_back(&t);
    if (missing.empty() || count_ == 0)
        return; // nothing to build, or nothing worth a thread
    const quint32 count = count_;
    try {
        preparingTags_.assign(missing.begin(), missing.end());
        preparing_ = std::thread([this, missing = std::move(missing), count] {
            try {
                for (TagIndex *t : missing)
                    t->rebuild(count);
            } catch (...) {
                prepareFailure_ = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the tags are built when first asked for.
        preparingTags_.clear();
    }
}

void TableStore::waitForPrepared() const
{
    if (!preparing_.joinable())
        return;
    preparing_.join();
    preparingTags_.clear();
    if (prepareFailure_)
        std::rethrow_exception(std::exchange(prepareFailure_, nullptr));
}

QByteArray TableStore::memo(const char *rec, const FieldLayout &f)
{
    if (!dbt_)
        return {};
    const auto block = memoBlock(rec, f);
    if (!block || *block == 0)
        return {};
    return dbt_->read(*block);
}

// The file is opened unbuffered, so writing at an offset straight through
// its descriptor bypasses nothing of Qt's.
Status TableStore::writeAt(qint64 offset, QByteArrayView bytes)
{
    dataDirty_ = true;
    if (const QString reason = writeAllAt(file_->handle(), offset, bytes); !reason.isEmpty())
        return Status::failure(QStringLiteral("Не удалось записать файл таблицы «%1»: %2").arg(fileName(), reason));
    return Status::success();
}

Status TableStore::writeHeaderCount()
{
    updated_ = today();
    if (isMemory())
        return Status::success();
    return writeAt(1, dbffile::countAndDate(count_, updated_));
}

void MemoEdits::set(int field, QByteArray text)
{
    auto at = std::lower_bound(edits_.begin(), edits_.end(), field,
                               [](const auto &edit, int wanted) { return edit.first < wanted; });
    if (at != edits_.end() && at->first == field)
        at->second = std::move(text);
    else
        edits_.emplace(at, field, std::move(text));
}

const QByteArray *MemoEdits::find(int field) const
{
    for (const auto &edit : edits_)
        if (edit.first == field)
            return &edit.second;
    return nullptr;
}

Status TableStore::storeMemos(QByteArray &rec, const char *old, const MemoEdits &memos)
{
    if (memos.isEmpty())
        return Status::success();
    dataDirty_ = true;
    for (const auto &[index, text] : memos) {
        const FieldLayout &f = layout_.fields[index];
        if (!dbt_)
            return Status::failure(QStringLiteral("У таблицы «%1» нет файла примечаний.").arg(fileName()));
        const quint32 oldBlock = old ? memoBlock(old, f).value_or(0) : 0;
        auto block = dbt_->write(text, oldBlock);
        if (!block)
            return block.status();
        // The block number right-aligned in blanks, written in place.
        char digits[16];
        const quint32 number = block.value();
        const int length = number == 0 ? 0 : int(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
        char *field = rec.data() + f.offset;
        std::memset(field, ' ', size_t(f.length));
        if (length <= f.length)
            std::memcpy(field + f.length - length, digits, size_t(length));
        else
            std::memcpy(field, digits, size_t(f.length));
    }
    return Status::success();
}

Result<quint32> TableStore::append(QByteArray rec, const MemoEdits &memos)
{
    waitForPrepared();
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    if (rec.at(0) != codec::kLiveFlag)
        rec[0] = codec::kLiveFlag; // only then: the bytes are shared with the cursor's buffer
    // In a batch the memo file's header follows once a block, just before
    // the block's records are written (writeBlock()).
    if (dbt_)
        dbt_->holdHeader(blockBatch_ > 0 && !isMemory());
    const Status memosStored = storeMemos(rec, nullptr, memos);
    if (dbt_)
        dbt_->holdHeader(false);
    if (!memosStored)
        return memosStored;
    if (!records_.append(rec.constData(), recordLength_))
        return outOfMemory();
    ++count_;
    if (isMemory()) {
        updated_ = today();
    } else if (count_ == written_ + 1 && blockBatch_ > 0) {
        blockReserved_ = reserveBlockSpace();
    }
    for (TagIndex &t : tags_)
        t.insert(count_);
    if (!isMemory() && (blockBatch_ == 0 || !blockReserved_ || unwrittenBytes() >= Table::kAppendBlockBytes))
        if (Status s = writeBlock(); !s) {
            changed();
            return s;
        }
    changed();
    return count_;
}

// The block is the records past those the file holds, written straight
// from the record area (no copy of them gathered aside). It goes out, with
// the end-of-file mark, before the header counts it: a crash in between
// leaves the file as it was before the block.
Status TableStore::writeBlock()
{
    if (dbt_)
        if (Status s = dbt_->writeHeader(); !s) {
            dropUnwritten();
            return s;
        }
    if (isMemory() || written_ == count_)
        return Status::success();
    const QByteArrayView block(record(written_ + 1), unwrittenBytes());
    dataDirty_ = true;
    Status s = Status::success();
    if (const QString reason = writeAllAt(file_->handle(), headerLength_ + qint64(written_) * recordLength_, block,
                                          QByteArrayView(&dbffile::kEndOfFile, 1));
        !reason.isEmpty())
        s = Status::failure(QStringLiteral("Не удалось записать файл таблицы «%1»: %2").arg(fileName(), reason));
    if (s)
        s = writeHeaderCount();
    if (!s) {
        dropUnwritten();
        return s;
    }
    written_ = count_;
    return Status::success();
}

// Disk space for a whole block is taken before its records are accepted, so
// a full disk is met at the record that does not fit, as without blocks, not
// after a block of records has been reported appended. Where the space
// cannot be had, or the file system cannot set it aside, records are written
// one by one as they come.
bool TableStore::reserveBlockSpace()
{
    const off_t at = headerLength_ + off_t(written_) * recordLength_;
    const off_t length = off_t(Table::kAppendBlockBytes) + recordLength_ + 1;
    return ::fallocate(file_->handle(), FALLOC_FL_KEEP_SIZE, at, length) == 0;
}

// Records the file does not hold go from memory too, as if never appended.
void TableStore::dropUnwritten()
{
    for (quint32 r = count_; r > written_; --r)
        for (TagIndex &t : tags_)
            t.remove(r);
    records_.resize(qsizetype(written_) * recordLength_);
    count_ = written_;
}

Status TableStore::update(quint32 recNo, QByteArray rec, const MemoEdits &memos)
{
    waitForPrepared();
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    if (recNo < 1 || recNo > count_)
        return Status::failure(QStringLiteral("Таблица «%1»: нет записи %2.").arg(fileName()).arg(recNo));
    if (Status s = writeBlock(); !s)
        return s;
    rec[0] = record(recNo)[0];
    if (Status s = storeMemos(rec, record(recNo), memos); !s)
        return s;
    // A tag finds the record by its old key, so it lets go before the new
    // bytes replace the old ones and takes it back afterwards. That comes
    // before the file is written: the records may be mapped from the file,
    // where the new bytes show as soon as they are written.
    std::vector<TagIndex *> moved;
    if (rec[0] != codec::kDeletedFlag)
        for (TagIndex &t : tags_)
            if (t.keyChanges(recNo, rec.constData())) {
                t.remove(recNo);
                moved.push_back(&t);
            }
    if (!isMemory())
        if (Status s = writeAt(headerLength_ + qint64(recNo - 1) * recordLength_, rec); !s) {
            for (TagIndex *t : moved)
                t->insert(recNo);
            return s;
        }
    std::memcpy(records_.data() + qsizetype(recNo - 1) * recordLength_, rec.constData(), recordLength_);
    for (TagIndex *t : moved)
        t->insert(recNo);
    if (rec[0] == codec::kDeletedFlag) // not in the order, but listed in the index file
        for (TagIndex &t : tags_)
            t.deletedChanged(recNo);
    changed();
    return writeHeaderCount();
}

Status TableStore::markDeleted(quint32 recNo)
{
    waitForPrepared();
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    if (!isLive(recNo))
        return Status::success();
    if (Status s = writeBlock(); !s)
        return s;
    if (!isMemory())
        if (Status s =
                writeAt(headerLength_ + qint64(recNo - 1) * recordLength_, QByteArrayView(&codec::kDeletedFlag, 1));
            !s)
            return s;
    records_.data()[qsizetype(recNo - 1) * recordLength_] = codec::kDeletedFlag;
    if (Status s = writeHeaderCount(); !s)
        return s;
    for (TagIndex &t : tags_)
        t.remove(recNo);
    changed();
    return Status::success();
}

Status TableStore::clearAll()
{
    waitForPrepared();
    if (!isMemory())
        return Status::failure(QStringLiteral("Таблицу «%1» нельзя очистить целиком.").arg(fileName()));
    // The memory stays for the records that come next: a list emptied and
    // filled again does not take every page anew from the system.
    records_.resize(0);
    count_ = 0;
    for (TagIndex &t : tags_)
        t.clear();
    if (dbt_)
        dbt_ = DbtFile::inMemory();
    changed();
    return Status::success();
}

Status TableStore::appendRecords(QByteArrayView bytes)
{
    waitForPrepared();
    if (!isMemory())
        return Status::failure(QStringLiteral("В таблицу «%1» нельзя добавить записи целым блоком.").arg(fileName()));
    for (const FieldLayout &f : layout_.fields)
        if (f.type == FieldType::Memo)
            return Status::failure(QStringLiteral("В таблицу в памяти с примечаниями нельзя добавить записи блоком."));
    if (bytes.size() % recordLength_ != 0)
        return Status::failure(QStringLiteral("Блок записей для таблицы в памяти неполон."));
    if (bytes.isEmpty())
        return Status::success();
    const quint32 first = count_ + 1;
    if (!records_.append(bytes.data(), bytes.size()))
        return outOfMemory();
    count_ += quint32(bytes.size() / recordLength_);
    for (quint32 r = first; r <= count_; ++r)
        records_.data()[qsizetype(r - 1) * recordLength_] = codec::kLiveFlag;
    updated_ = today();
    for (TagIndex &t : tags_)
        if (t.isBuilt())
            for (quint32 r = first; r <= count_; ++r)
                t.insert(r);
    changed();
    return Status::success();
}

bool TableStore::buildTagFromOrder(const QString &name, std::vector<quint32> order)
{
    waitForPrepared();
    for (TagIndex &t : tags_)
        if (t.definition().name.compare(name, Qt::CaseInsensitive) == 0)
            return t.isBuilt() || t.buildFromOrder(std::move(order), count_);
    return false;
}

void TableStore::changed()
{
    ++stamp_;
    indexDirty_ = true;
    // Copy: a handler may open or close cursors. A few cursors are copied
    // without asking for memory, which a batch would do for every record.
    QVarLengthArray<std::function<void()>, 4> handlers;
    for (const auto &c : cursors_)
        handlers.push_back(c.second);
    for (const auto &handler : handlers)
        handler();
}

Status TableStore::writeIndexFile(bool onlyWhenDifferent)
{
    waitForPrepared();
    if (isMemory() || !writable_ || tags_.empty()) {
        indexDirty_ = false;
        indexUnchecked_ = false;
        return Status::success();
    }
    const QString base = QFileInfo(path_).completeBaseName();
    const QDate date = updated_.isValid() ? updated_ : today();
    const QString target = mdxPath();
    const bool threads = count_ >= kRecordsWorthThreads;
    // Inside a batch of appended blocks (an import) the tags nobody has
    // asked for are built for the file two at a time and let go as soon as
    // their pages are written, so the command never holds every tag at once.
    // Elsewhere every tag is built and kept: the next save only merges its
    // changes into them.
    const bool tagByTag = blockBatch_ > 0 && !onlyWhenDifferent;
    std::optional<TagsOneByOne> sequence;
    std::vector<std::unique_ptr<mdx::TagSource>> sources;
    QList<const mdx::TagSource *> tags;
    QList<mdx::TagShape> shapes;
    if (tagByTag) {
        sequence.emplace(tags_, count_, threads);
        for (const TagIndex &t : tags_)
            shapes.append(t.shape());
    } else {
        buildTags({});
        parallelFor(tags_.size(), threads, [this](size_t i) { (void)tags_[i].fileListed(count_); });
        for (TagIndex &t : tags_) {
            sources.push_back(t.indexFileSource(count_));
            tags.append(sources.back().get());
        }
    }
    if (onlyWhenDifferent) {
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly)) {
            SameBytesCheck check(existing);
            if (mdx::write(check, base, tags, date).ok() && check.allMatched()) {
                indexDirty_ = false;
                indexUnchecked_ = false;
                return Status::success();
            }
        }
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Не удалось записать индексный файл «%1»: %2")
                                   .arg(QFileInfo(target).fileName(), out.errorString()));
    errno = 0;
    const Status written =
        sequence ? mdx::write(out, base, shapes, *sequence, date) : mdx::write(out, base, tags, date);
    if (!written && out.error() == QFileDevice::NoError)
        return written; // a tag the file cannot describe
    QString reason;
    if (!written) {
        reason = writeFailureReason(out);
        out.cancelWriting();
    } else {
        reason = commitToDisk(out);
    }
    if (!reason.isEmpty())
        return Status::failure(
            QStringLiteral("Не удалось записать индексный файл «%1»: %2").arg(QFileInfo(target).fileName(), reason));
    indexDirty_ = false;
    indexUnchecked_ = false;
    return Status::success();
}

void TableStore::leaveIndexFilesUnwritten(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    for (auto it = registry().begin(); it != registry().end(); ++it)
        if (auto store = it.value().lock(); store && QFileInfo(it.key()).path() == canonical)
            store->indexWanted_ = false;
}

Status TableStore::flush()
{
    waitForPrepared();
    if (isMemory() || !writable_)
        return Status::success();
    if (Status s = writeBlock(); !s)
        return s;
    if (indexWanted_ && (indexDirty_ || indexUnchecked_))
        if (Status s = writeIndexFile(!indexDirty_); !s)
            return s;
    return syncData();
}

Status TableStore::syncData()
{
    waitForPrepared();
    if (isMemory() || !writable_)
        return Status::success();
    if (Status s = writeBlock(); !s)
        return s;
    if (!dataDirty_)
        return Status::success();
    if (!file_->flush() || ::fsync(file_->handle()) != 0)
        return Status::failure(QStringLiteral("Не удалось сохранить файл таблицы «%1» на диск: %2")
                                   .arg(fileName(), describeLastSystemError()));
    if (dbt_)
        if (Status s = dbt_->sync(); !s)
            return s;
    dataDirty_ = false;
    return Status::success();
}

Status TableStore::endBatch(bool blocks)
{
    if (batch_ > 0)
        --batch_;
    if (blocks && blockBatch_ > 0)
        --blockBatch_;
    // A batch of appended blocks ends with its records on disk; the index
    // file, rewritten whole, waits for the command's flush() (or the close),
    // so a command that appends in several batches writes it once. A kill
    // before then leaves an index file that lists fewer records: it is
    // never read for an order, and the first flush after the next open
    // compares it with the tags and writes it again.
    waitForPrepared();
    if (batch_ == 0) {
        const Status ended = blocks ? syncData() : flush();
        // A tag wanted soon that the batch made let go of (a table filled
        // anew lets its tags go) is built again beside what comes next.
        startPreparing();
        return ended;
    }
    return blockBatch_ == 0 ? writeBlock() : Status::success();
}

void TableStore::attach(const void *cursor, std::function<void()> onChange)
{
    cursors_.emplace_back(cursor, std::move(onChange));
}

void TableStore::detach(const void *cursor)
{
    std::erase_if(cursors_, [cursor](const auto &c) { return c.first == cursor; });
}

} // namespace talvis::dbf
