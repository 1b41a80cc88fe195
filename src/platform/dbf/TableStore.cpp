#include "platform/dbf/TableStore.h"

#include "platform/Clock.h"
#include "platform/SystemError.h"
#include "platform/dbf/DbfFile.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/MdxWriter.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <unistd.h>

namespace talvis::dbf {

namespace {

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

QDate today() { return systemClock().now().date(); }

std::optional<quint32> memoBlock(const char *record, const FieldLayout &f)
{
    const QByteArray text = QByteArray(record + f.offset, f.length).trimmed();
    if (text.isEmpty() || text.count('\0') == text.size())
        return quint32(0);
    bool ok = false;
    const quint32 block = text.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return block;
}

} // namespace

TableStore::~TableStore()
{
    if (!isMemory() && writable_)
        (void)flush();
}

QString TableStore::fileName() const { return QFileInfo(path_).fileName(); }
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
    (void)store->buildTags(def.tags);
    return store;
}

Result<std::shared_ptr<TableStore>> TableStore::openShared(const OpenRequest &request)
{
    const QString key = registryKey(request.path);
    if (auto existing = registry().value(key).lock()) {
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
    if (memo) {
        QFile dbt(siblingPath(path_, QStringLiteral("dbt")));
        if (!dbt.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || dbt.write(DbtFile::emptyFile(QFileInfo(path_).completeBaseName())) != DbtFile::kBlockSize)
            return Status::failure(QStringLiteral("Не удалось создать файл примечаний «%1»: %2")
                                       .arg(QFileInfo(dbt.fileName()).fileName(), dbt.errorString()));
    }
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
        return Status::failure(QStringLiteral("Не удалось создать файл таблицы «%1»: %2").arg(fileName(), file.errorString()));
    file.close();
    return load(request);
}

Status TableStore::load(const OpenRequest &request)
{
    file_ = std::make_unique<QFile>(path_);
    if (!file_->open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Не удалось открыть файл таблицы «%1»: %2").arg(fileName(), file_->errorString()));
    const qint64 size = file_->size();
    const QByteArray head = file_->read(qMin<qint64>(size, 65536));
    auto header = dbffile::parseHeader(head, size, fileName());
    if (!header)
        return header.status();
    level_ = header->level;
    fields_ = header->fields;
    layout_ = RecordLayout::fromFields(level_, fields_);
    headerLength_ = header->headerLength;
    recordLength_ = header->recordLength;
    count_ = header->recordCount;
    updated_ = header->updated;

    const qint64 dataSize = qint64(count_) * recordLength_;
    records_.resize(dataSize);
    if (!file_->seek(headerLength_) || file_->read(records_.data(), dataSize) != dataSize)
        return Status::failure(QStringLiteral("Не удалось прочитать файл таблицы «%1»: %2").arg(fileName(), file_->errorString()));

    bool memo = false;
    for (const FieldLayout &f : layout_.fields)
        memo = memo || f.type == FieldType::Memo;
    if (memo) {
        const QString dbtPath = siblingPath(path_, QStringLiteral("dbt"));
        if (!QFileInfo::exists(dbtPath)) {
            // Without any memo reference a lost memo file loses nothing: start a new one.
            for (quint32 r = 1; r <= count_; ++r)
                for (const FieldLayout &f : layout_.fields)
                    if (f.type == FieldType::Memo && memoBlock(record(r), f).value_or(1) != 0)
                        return Status::failure(QStringLiteral("Не найден файл примечаний «%1» таблицы «%2».")
                                                   .arg(QFileInfo(dbtPath).fileName(), fileName()));
            if (!request.writable)
                return Status::failure(QStringLiteral("Не найден файл примечаний «%1» таблицы «%2».")
                                           .arg(QFileInfo(dbtPath).fileName(), fileName()));
            QFile dbt(dbtPath);
            if (!dbt.open(QIODevice::WriteOnly) || dbt.write(DbtFile::emptyFile(QFileInfo(path_).completeBaseName())) < 0)
                return Status::failure(QStringLiteral("Не удалось создать файл примечаний «%1»: %2")
                                           .arg(QFileInfo(dbtPath).fileName(), dbt.errorString()));
        }
        auto dbt = DbtFile::open(dbtPath, true);
        if (!dbt)
            return dbt.status();
        dbt_ = std::move(dbt.value());
        if (Status s = checkMemos(); !s)
            return s;
    }
    if (request.writable)
        if (Status s = makeWritable(); !s)
            return s;
    if (Status s = buildTags(request.tags); !s)
        return s;
    if (writable_ && !tags_.empty())
        return writeIndexFile(true);
    return Status::success();
}

Status TableStore::checkMemos()
{
    for (quint32 r = 1; r <= count_; ++r) {
        for (const FieldLayout &f : layout_.fields) {
            if (f.type != FieldType::Memo)
                continue;
            const auto block = memoBlock(record(r), f);
            QString fault;
            if (!block)
                fault = QStringLiteral("неверная ссылка на примечание");
            else if (*block != 0)
                fault = dbt_->checkBlock(*block);
            if (!fault.isEmpty())
                return Status::failure(QStringLiteral("Файл таблицы «%1» повреждён: запись %2, поле %3: %4.")
                                           .arg(fileName())
                                           .arg(r)
                                           .arg(f.name, fault));
        }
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
        return Status::failure(QStringLiteral("Не удалось открыть файл таблицы «%1» для записи: %2").arg(fileName(), error));
    }
    if (dbt_) {
        QString error;
        if (!dbt_->reopenWritable(&error))
            return Status::failure(error);
    }
    writable_ = true;
    return Status::success();
}

Status TableStore::buildTags(const QList<TagDef> &tags)
{
    for (const TagDef &def : tags) {
        if (tag(def.name))
            continue;
        auto made = TagIndex::make(def, layout_);
        if (!made)
            return Status::failure(QStringLiteral("Таблица «%1»: %2").arg(fileName(), made.message()));
        made->rebuild(records_.constData(), count_, recordLength_);
        tags_.push_back(std::move(made.value()));
        tagDefs_.append(def);
    }
    return Status::success();
}

Status TableStore::addTags(const QList<TagDef> &tags)
{
    const auto before = tags_.size();
    if (Status s = buildTags(tags); !s)
        return s;
    if (tags_.size() != before && writable_ && !isMemory())
        return writeIndexFile(true);
    return Status::success();
}

TagIndex *TableStore::tag(const QString &name)
{
    for (TagIndex &t : tags_)
        if (t.definition().name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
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

Status TableStore::writeAt(qint64 offset, const QByteArray &bytes)
{
    if (!file_->seek(offset) || file_->write(bytes) != bytes.size())
        return Status::failure(QStringLiteral("Не удалось записать файл таблицы «%1»: %2").arg(fileName(), file_->errorString()));
    return Status::success();
}

Status TableStore::writeHeaderCount()
{
    updated_ = today();
    if (isMemory())
        return Status::success();
    return writeAt(1, dbffile::countAndDate(count_, updated_));
}

Status TableStore::storeMemos(QByteArray &rec, const char *old, const QHash<int, QByteArray> &memos)
{
    for (auto it = memos.begin(); it != memos.end(); ++it) {
        const FieldLayout &f = layout_.fields[it.key()];
        if (!dbt_)
            return Status::failure(QStringLiteral("У таблицы «%1» нет файла примечаний.").arg(fileName()));
        const quint32 oldBlock = old ? memoBlock(old, f).value_or(0) : 0;
        auto block = dbt_->write(it.value(), oldBlock);
        if (!block)
            return block.status();
        const quint32 number = block.value();
        const QByteArray text = number == 0 ? QByteArray(f.length, ' ')
                                            : QByteArray::number(number).rightJustified(f.length, ' ');
        std::memcpy(rec.data() + f.offset, text.constData(), f.length);
    }
    return Status::success();
}

Result<quint32> TableStore::append(QByteArray rec, const QHash<int, QByteArray> &memos)
{
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    rec[0] = codec::kLiveFlag;
    if (Status s = storeMemos(rec, nullptr, memos); !s)
        return s;
    if (!isMemory()) {
        // The record (with the end-of-file mark) goes out before the header
        // counts it: a crash in between leaves the file as it was.
        if (Status s = writeAt(headerLength_ + qint64(count_) * recordLength_, rec + dbffile::kEndOfFile); !s)
            return s;
    }
    records_.append(rec);
    ++count_;
    if (Status s = writeHeaderCount(); !s) {
        records_.chop(recordLength_);
        --count_;
        return s;
    }
    for (TagIndex &t : tags_)
        t.insert(count_, record(count_));
    changed();
    return count_;
}

Status TableStore::update(quint32 recNo, QByteArray rec, const QHash<int, QByteArray> &memos)
{
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    if (recNo < 1 || recNo > count_)
        return Status::failure(QStringLiteral("Таблица «%1»: нет записи %2.").arg(fileName()).arg(recNo));
    rec[0] = record(recNo)[0];
    if (Status s = storeMemos(rec, record(recNo), memos); !s)
        return s;
    if (!isMemory())
        if (Status s = writeAt(headerLength_ + qint64(recNo - 1) * recordLength_, rec); !s)
            return s;
    std::memcpy(records_.data() + qsizetype(recNo - 1) * recordLength_, rec.constData(), recordLength_);
    if (Status s = writeHeaderCount(); !s)
        return s;
    if (rec[0] != codec::kDeletedFlag)
        for (TagIndex &t : tags_)
            t.update(recNo, record(recNo));
    changed();
    return Status::success();
}

Status TableStore::markDeleted(quint32 recNo)
{
    if (!writable_)
        return Status::failure(QStringLiteral("Таблица «%1» открыта только для чтения.").arg(fileName()));
    if (!isLive(recNo))
        return Status::success();
    if (!isMemory())
        if (Status s = writeAt(headerLength_ + qint64(recNo - 1) * recordLength_, QByteArray(1, codec::kDeletedFlag)); !s)
            return s;
    records_[qsizetype(recNo - 1) * recordLength_] = codec::kDeletedFlag;
    if (Status s = writeHeaderCount(); !s)
        return s;
    for (TagIndex &t : tags_)
        t.remove(recNo);
    changed();
    return Status::success();
}

Status TableStore::clearAll()
{
    if (!isMemory())
        return Status::failure(QStringLiteral("Таблицу «%1» нельзя очистить целиком.").arg(fileName()));
    records_.clear();
    count_ = 0;
    for (TagIndex &t : tags_)
        t.clear();
    if (dbt_)
        dbt_ = DbtFile::inMemory();
    changed();
    return Status::success();
}

void TableStore::changed()
{
    ++stamp_;
    indexDirty_ = true;
    // Copy: a handler may open or close cursors.
    const auto cursors = cursors_;
    for (const auto &c : cursors)
        c.second();
}

Status TableStore::writeIndexFile(bool onlyWhenDifferent)
{
    if (isMemory() || !writable_ || tags_.empty()) {
        indexDirty_ = false;
        return Status::success();
    }
    QList<mdx::TagContent> contents;
    for (TagIndex &t : tags_)
        contents.append(t.content(records_.constData(), recordLength_));
    const QString base = QFileInfo(path_).completeBaseName();
    const QDate date = updated_.isValid() ? updated_ : today();
    const QByteArray bytes = mdx::toBytes(base, contents, date);
    const QString target = mdxPath();
    if (onlyWhenDifferent) {
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes) {
            indexDirty_ = false;
            return Status::success();
        }
    }
    QSaveFile out(target);
    // Flushed before commit(): commit() alone replaces the old index even when
    // the buffer could not be written out.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || !out.commit())
        return Status::failure(QStringLiteral("Не удалось записать индексный файл «%1»: %2")
                                   .arg(QFileInfo(target).fileName(), out.errorString()));
    indexDirty_ = false;
    return Status::success();
}

Status TableStore::flush()
{
    if (isMemory() || !writable_)
        return Status::success();
    if (indexDirty_)
        if (Status s = writeIndexFile(false); !s)
            return s;
    return syncData();
}

Status TableStore::syncData()
{
    if (isMemory() || !writable_)
        return Status::success();
    if (!file_->flush() || ::fsync(file_->handle()) != 0)
        return Status::failure(QStringLiteral("Не удалось сохранить файл таблицы «%1» на диск: %2")
                                   .arg(fileName(), describeLastSystemError()));
    if (dbt_)
        return dbt_->sync();
    return Status::success();
}

Status TableStore::endBatch()
{
    if (batch_ > 0)
        --batch_;
    return batch_ == 0 ? flush() : Status::success();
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
