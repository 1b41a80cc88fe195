#include "register/WorkingList.h"

#include "platform/Cp1251.h"
#include "platform/ParallelFor.h"
#include "platform/dbf/Collation.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/RecordArea.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"
#include "register/Tables.h"

#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace talvis {

namespace {

// The first eight bytes of a key as a number of the same order.
quint64 leadOf(const char *key, int keyLength)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, key, size_t(std::min(8, keyLength)));
    return qFromBigEndian<quint64>(bytes);
}

const QString &fioName() { return PatientStore::name(PatientStore::Field::Fio); }
const QString &idxName() { return PatientStore::name(PatientStore::Field::Idx); }
const QString &markName() { return PatientStore::name(PatientStore::Field::Mark); }

} // namespace

WorkingList::WorkingList(dbf::Table &source, QObject *parent)
    : QObject(parent),
      source_(source),
      def_(tables::workingListDef()),
      layout_(dbf::RecordLayout::fromFields(def_.level, def_.fields)),
      order_(QString::fromLatin1(tables::kWorkingListDefaultTag))
{
    if (auto planned = WorkingListRows::plan(source_.layout(), layout_))
        copy_ = std::move(planned).value();
    if (const int fio = source_.layout().indexOf(fioName()); fio >= 0)
        sourceFioOffset_ = source_.layout().fields[fio].offset;
    empty_ = copy_ ? copy_->blank() : dbf::codec::blankRecord(layout_);
    row_ = QByteArray(empty_.constData(), empty_.size());
}

WorkingList::~WorkingList() = default;

Status WorkingList::usable() const
{
    if (copy_)
        return {};
    if (auto planned = WorkingListRows::plan(source_.layout(), layout_); !planned)
        return planned.status();
    return {};
}

// --- rows ---------------------------------------------------------------------

quint32 WorkingList::recNoAt(int row) const { return row >= 0 && row < count() ? rows_[size_t(row)] : 0; }

bool WorkingList::markAt(int row) const { return row >= 0 && row < count() && marks_[size_t(row)] != 0; }

const char *WorkingList::recordOf(int row) const
{
    const quint32 recNo = recNoAt(row);
    return recNo != 0 && source_.isOpen() ? source_.recordBytesAt(recNo) : nullptr;
}

// The list's row of the record, as a rebuild would have written it; the empty
// row for a record the register no longer has.
void WorkingList::buildRow(int row) const
{
    const char *record = recordOf(row);
    if (record && copy_)
        copy_->write(record, row_.data());
    else
        std::memcpy(row_.data(), empty_.constData(), size_t(empty_.size()));
}

QString WorkingList::displayTextAt(int row, const QString &field) const
{
    const int index = layout_.indexOf(field);
    if (row < 0 || row >= count() || index < 0)
        return {};
    if (field.compare(markName(), Qt::CaseInsensitive) == 0)
        return markAt(row) ? QStringLiteral("T") : QStringLiteral("F");
    if (!recordOf(row))
        return {};
    buildRow(row);
    return dbf::codec::displayText(row_.constData(), layout_.fields[index], layout_.level,
                                   QStringLiteral("dd.MM.yyyy"));
}

std::optional<qint64> WorkingList::integerAt(int row, const QString &field) const
{
    const int index = layout_.indexOf(field);
    if (row < 0 || row >= count() || index < 0 || !recordOf(row))
        return std::nullopt;
    buildRow(row);
    return dbf::codec::readInteger(row_.constData(), layout_.fields[index], layout_.level);
}

std::optional<qint64> WorkingList::currentIdx() const
{
    if (!hasRecord())
        return std::nullopt;
    return integerAt(current_, idxName());
}

// --- the current row ------------------------------------------------------------

void WorkingList::moved()
{
    if (!rebuilding_)
        emit currentMoved();
}

bool WorkingList::setCurrentRow(int row)
{
    if (row < 0 || row >= count())
        return false;
    if (row != current_) {
        current_ = row;
        moved();
    }
    return true;
}

bool WorkingList::first()
{
    if (isEmpty())
        return false;
    current_ = 0;
    moved();
    return true;
}

bool WorkingList::last()
{
    if (isEmpty())
        return false;
    current_ = count() - 1;
    moved();
    return true;
}

bool WorkingList::next() { return current_ + 1 < count() && setCurrentRow(current_ + 1); }

bool WorkingList::prior() { return current_ > 0 && setCurrentRow(current_ - 1); }

bool WorkingList::locateIdx(qint64 idx)
{
    if (!copy_)
        return false;
    const int field = layout_.indexOf(idxName());
    const int step = copy_->stepOf(idxName());
    for (int row = 0; row < count(); ++row) {
        const char *record = recordOf(row);
        if (!record)
            continue;
        copy_->writeStepAt(step, record, row_.data());
        if (dbf::codec::readInteger(row_.constData(), layout_.fields[field], layout_.level) == idx) {
            current_ = row;
            moved();
            return true;
        }
    }
    return false;
}

bool WorkingList::locateNamePrefix(const QString &prefix)
{
    if (!copy_)
        return false;
    const dbf::FieldLayout &fio = layout_.fields[layout_.indexOf(fioName())];
    const QByteArray wanted = cp1251::encode(prefix);
    if (wanted.size() > fio.length)
        return false;
    const int step = copy_->stepOf(fioName());
    for (int row = 0; row < count(); ++row) {
        const char *record = recordOf(row);
        // Most names are told apart by their first letter, which a
        // non-blank first byte keeps in the list's row.
        if (record && !wanted.isEmpty() && sourceFioOffset_ > 0) {
            const char lead = record[sourceFioOffset_];
            if (lead != ' ' && lead != '\0' && copy_->listByte(lead) != wanted[0])
                continue;
        }
        if (record)
            copy_->writeStepAt(step, record, row_.data());
        else
            std::memcpy(row_.data() + fio.offset, empty_.constData() + fio.offset, size_t(fio.length));
        if (std::memcmp(row_.constData() + fio.offset, wanted.constData(), size_t(wanted.size())) == 0) {
            current_ = row;
            moved();
            return true;
        }
    }
    return false;
}

// --- orders ---------------------------------------------------------------------

const dbf::TagDef *WorkingList::tagDef(const QString &name) const
{
    for (const dbf::TagDef &tag : def_.tags)
        if (tag.name == name)
            return &tag;
    return nullptr;
}

// Positions into recNos in the order of the list's tag: each record's key
// built once, as the tag would build it from the record's list row, then
// sorted by eight of its bytes, the rest of the prebuilt key and the record
// number; no key is built again inside a comparison.
std::vector<quint32> WorkingList::sortedByTag(const dbf::TagDef &tag, const std::vector<quint32> &recNos) const
{
    const size_t n = recNos.size();
    std::vector<quint32> positions(n);
    for (size_t i = 0; i < n; ++i)
        positions[i] = quint32(i);
    auto parsed = dbf::Expression::parse(tag.expression, layout_);
    if (!parsed || !copy_) {
        // The list's own definition: never fails. Record order, should it.
        std::sort(positions.begin(), positions.end(), [&](quint32 a, quint32 b) { return recNos[a] < recNos[b]; });
        return positions;
    }
    const dbf::Expression &expr = parsed.value();
    const bool numeric = expr.type() == dbf::Expression::Type::Number;
    const int width = numeric ? 0 : std::max(expr.width(), 1);
    const int keyLength = numeric ? 8 : dbf::collation::sortKeyLength(width, tag.ignoreCase);
    std::vector<char> keys(n * size_t(keyLength));
    std::vector<char> scratch(size_t(std::max(expr.scratchSize(), 1)));
    QByteArray row = copy_->blank();
    // Only the fields the key is made of are written into the row; the
    // others stay as the empty row has them.
    std::vector<int> used;
    for (const dbf::FieldLayout &f : layout_.fields)
        if (tag.expression.contains(
                QRegularExpression(QStringLiteral("\\b%1\\b").arg(f.name), QRegularExpression::CaseInsensitiveOption)))
            if (const int step = copy_->stepOf(f.name); step >= 0)
                used.push_back(step);
    struct Entry {
        quint64 lead;
        quint32 recNo;
        quint32 position;
    };
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i) {
        const char *record = source_.isOpen() ? source_.recordBytesAt(recNos[i]) : nullptr;
        if (record) {
            for (int step : used)
                copy_->writeStepAt(step, record, row.data());
        } else {
            std::memcpy(row.data(), empty_.constData(), size_t(empty_.size()));
        }
        char *key = keys.data() + i * size_t(keyLength);
        if (numeric)
            qToBigEndian<quint64>(dbf::collation::numberKey(expr.numberValue(row.constData())), key);
        else
            dbf::collation::writeSortKey(key, expr.evaluateText(row.constData(), scratch.data()), width,
                                         tag.ignoreCase);
        entries[i] = {0, recNos[i], quint32(i)};
    }
    // The bytes every key begins with decide nothing (addresses of one town,
    // for one): the eight compared first are those after them.
    size_t from = size_t(keyLength);
    for (size_t i = 1; i < n && from > 0; ++i) {
        const char *first = keys.data();
        const char *key = keys.data() + i * size_t(keyLength);
        from = size_t(std::mismatch(first, first + from, key).first - first);
    }
    if (n < 2)
        from = 0;
    for (Entry &e : entries)
        e.lead = leadOf(keys.data() + e.position * size_t(keyLength) + from, keyLength - int(from));
    const size_t skip = std::min(size_t(keyLength), from + 8);
    const size_t rest = size_t(keyLength) - skip;
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.lead != b.lead)
            return a.lead < b.lead;
        if (rest > 0) {
            const int c = std::memcmp(keys.data() + a.position * size_t(keyLength) + skip,
                                      keys.data() + b.position * size_t(keyLength) + skip, rest);
            if (c != 0)
                return c < 0;
        }
        return a.recNo < b.recNo;
    });
    for (size_t i = 0; i < n; ++i)
        positions[i] = entries[i].position;
    return positions;
}

// The list's name order taken from the register's own name order (a tag of
// the same key where letter case is a lesser difference): the records of
// the list in the tag's order, then each run of names equal but for case
// put back in record order, as the list's order, which ignores case, keeps
// them. Empty when the register's tag would cost more than a sort of the
// list's own: a short list of a register whose tag is not built yet, or is
// still being built on the worker thread (waiting for the whole register's
// order would keep a few rows waiting).
std::vector<quint32> WorkingList::byRegisterNameTag(const std::vector<quint32> &recNos) const
{
    const QString registerTag = registerNameTag();
    const quint32 registerCount = source_.physicalCount();
    if (recNos.empty() || registerTag.isEmpty()
        || (source_.tagState(registerTag) != dbf::TagState::Built && recNos.size() * 2 < registerCount))
        return {};
    const dbf::RecordLayout &from = source_.layout();
    const int fioIndex = from.indexOf(fioName());
    if (fioIndex < 0)
        return {};
    std::vector<quint8> listed(size_t(registerCount) + 1, 0);
    for (quint32 r : recNos)
        if (r <= registerCount)
            listed[r] = 1;
    // The tag's order is a copy already: the records not listed are taken
    // out of it in place rather than the listed ones copied again (on a
    // whole list that second copy was fresh memory, a fault every page).
    std::vector<quint32> order = source_.tagOrder(registerTag);
    std::erase_if(order, [&](quint32 r) { return r > registerCount || !listed[r]; });
    if (order.size() != recNos.size())
        return {};
    putTiesInRecordOrder(order, from.fields[fioIndex]);
    return order;
}

// Each run of neighbours whose names are equal but for case is sorted by
// record number. Where each run begins is worked out first, on a long list
// in parts side by side (each name is compared with the one before it, so
// the parts need nothing of each other). The records come in name order, so
// all over memory: each is asked for a few names ahead, which hides most of
// the wait for it.
void WorkingList::putTiesInRecordOrder(std::vector<quint32> &order, const dbf::FieldLayout &fio) const
{
    constexpr size_t kAhead = 16;
    constexpr size_t kNamesAPart = 16384;
    const size_t n = order.size();
    const auto name = [&](quint32 r) { return dbf::codec::fieldBytes(source_.recordBytesAt(r), fio); };
    const auto askFor = [&](size_t i) {
        if (const char *record = source_.recordBytesAt(order[i]))
            dbf::prefetchForRead(record + fio.offset);
    };
    std::vector<quint8> startsRun(n + 1, 1);
    const size_t parts = std::max<size_t>(1, n / kNamesAPart);
    parallelFor(parts, parts > 1, [&](size_t p) {
        const size_t from = std::max<size_t>(1, n * p / parts), to = n * (p + 1) / parts;
        if (from >= to)
            return;
        for (size_t i = from - 1; i < std::min(to, from - 1 + kAhead); ++i)
            askFor(i);
        QByteArrayView before = name(order[from - 1]);
        for (size_t i = from; i < to; ++i) {
            if (i + kAhead < to)
                askFor(i + kAhead);
            const QByteArrayView here = name(order[i]);
            // The same bytes are the same name; only names that differ are
            // looked up letter by letter.
            startsRun[i] = before != here && dbf::collation::compare(before, here, true) != 0;
            before = here;
        }
    });
    size_t runStart = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (!startsRun[i])
            continue;
        if (i - runStart > 1)
            std::sort(order.begin() + qsizetype(runStart), order.begin() + qsizetype(i));
        runStart = i;
    }
}

QString WorkingList::registerNameTag() const
{
    const dbf::TagDef *listTag = tagDef(QString::fromLatin1(tables::kWorkingListDefaultTag));
    QString registerTag;
    for (const dbf::TagDef &t : source_.definition().tags)
        if (listTag && t.expression.compare(listTag->expression, Qt::CaseInsensitive) == 0 && !t.ignoreCase)
            registerTag = t.name;
    return registerTag;
}

bool WorkingList::setOrder(const QString &tag)
{
    const dbf::TagDef *def = tagDef(tag);
    if (!def)
        return false;
    order_ = tag;
    if (!isEmpty()) {
        // Back to name order: from the register's name order when it is at
        // hand, as after a rebuild, else by the list's own sort.
        std::vector<quint32> positions;
        if (tag == QLatin1String(tables::kWorkingListDefaultTag) && source_.isOpen()) {
            const std::vector<quint32> byName = byRegisterNameTag(rows_);
            if (!byName.empty()) {
                std::vector<quint32> positionOf(size_t(source_.physicalCount()) + 1, 0);
                for (size_t i = 0; i < rows_.size(); ++i)
                    positionOf[rows_[i]] = quint32(i);
                positions.reserve(byName.size());
                for (quint32 r : byName)
                    positions.push_back(positionOf[r]);
            }
        }
        if (positions.empty())
            positions = sortedByTag(*def, rows_);
        std::vector<quint32> rows(rows_.size());
        std::vector<quint8> marks(marks_.size());
        int current = -1;
        for (size_t i = 0; i < positions.size(); ++i) {
            rows[i] = rows_[positions[i]];
            marks[i] = marks_[positions[i]];
            if (int(positions[i]) == current_)
                current = int(i);
        }
        rows_ = std::move(rows);
        marks_ = std::move(marks);
        current_ = current;
        if (!computed_.contains(tag))
            computed_ << tag;
    }
    if (!rebuilding_)
        emit reset();
    moved();
    return true;
}

// --- marks ------------------------------------------------------------------------

void WorkingList::invertMark(int row)
{
    if (row < 0 || row >= count())
        return;
    marks_[size_t(row)] = marks_[size_t(row)] ? 0 : 1;
    emit marksChanged(row, row);
}

void WorkingList::invertEveryMark()
{
    if (isEmpty())
        return;
    for (quint8 &mark : marks_)
        mark = mark ? 0 : 1;
    emit marksChanged(0, count() - 1);
}

// --- building and changing ---------------------------------------------------------

void WorkingList::beginRebuild()
{
    rebuilding_ = true;
    dropRows();
}

void WorkingList::dropRows()
{
    rows_.clear();
    rows_.shrink_to_fit();
    marks_.clear();
    marks_.shrink_to_fit();
    current_ = -1;
    computed_.clear();
}

void WorkingList::endRebuild(std::vector<quint32> recNos)
{
    order_ = QString::fromLatin1(tables::kWorkingListDefaultTag);
    std::vector<quint32> ordered = byRegisterNameTag(recNos);
    if (ordered.empty() && !recNos.empty()) {
        if (const dbf::TagDef *def = tagDef(order_)) {
            const std::vector<quint32> positions = sortedByTag(*def, recNos);
            ordered.resize(recNos.size());
            for (size_t i = 0; i < positions.size(); ++i)
                ordered[i] = recNos[positions[i]];
        } else {
            ordered = std::move(recNos);
        }
    }
    rows_ = std::move(ordered);
    // Every row is marked when the list is built.
    marks_.assign(rows_.size(), 1);
    current_ = rows_.empty() ? -1 : 0;
    computed_ = QStringList{order_};
    rebuilding_ = false;
    emit reset();
    emit currentMoved();
}

void WorkingList::removeCurrentRow()
{
    if (!hasRecord())
        return;
    rows_.erase(rows_.begin() + current_);
    marks_.erase(marks_.begin() + current_);
    if (current_ >= count())
        current_ = count() - 1;
    emit reset();
    moved();
}

void WorkingList::clear()
{
    dropRows();
    emit reset();
    moved();
}

} // namespace talvis
