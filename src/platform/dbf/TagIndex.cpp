#include "platform/dbf/TagIndex.h"

#include "platform/dbf/Collation.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace talvis::dbf {

namespace {

constexpr int kNumberKeyLength = 8;
constexpr int kMaxMdxKeyLength = 100;

// Doubles as big-endian bytes whose unsigned order is the numeric order.
void putNumberKey(char *dst, double value)
{
    if (value == 0)
        value = 0; // -0.0 sorts with 0
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    qToBigEndian<quint64>(bits, dst);
}

} // namespace

Result<TagIndex> TagIndex::make(const TagDef &def, const RecordLayout &layout)
{
    auto expr = Expression::parse(def.expression, layout);
    if (!expr)
        return Status::failure(QStringLiteral("Ошибка в выражении тега %1: %2").arg(def.name, expr.message()));
    TagIndex tag;
    tag.def_ = def;
    tag.expr_ = expr.value();
    tag.numeric_ = tag.expr_.type() == Expression::Type::Number;
    tag.keyLength_ = tag.numeric_ ? kNumberKeyLength
                                  : collation::sortKeyLength(qMax(tag.expr_.width(), 1), def.ignoreCase);
    return tag;
}

QByteArray TagIndex::computeKey(const char *record) const
{
    QByteArray key(keyLength_, '\0');
    if (numeric_) {
        putNumberKey(key.data(), expr_.numberValue(record));
    } else {
        const QByteArray sort = collation::sortKey(expr_.textValue(record), def_.ignoreCase);
        std::memcpy(key.data(), sort.constData(), std::min<qsizetype>(sort.size(), keyLength_));
    }
    return key;
}

void TagIndex::storeKey(quint32 recNo, const char *record)
{
    const qsizetype need = qsizetype(recNo) * keyLength_;
    if (keys_.size() < need)
        keys_.resize(qMax(need, keys_.size() * 3 / 2));
    const QByteArray key = computeKey(record);
    std::memcpy(keys_.data() + qsizetype(recNo - 1) * keyLength_, key.constData(), keyLength_);
}

void TagIndex::rebuild(const char *records, quint32 count, int recordLength)
{
    keys_ = QByteArray(qsizetype(count) * keyLength_, '\0');
    sorted_.clear();
    pending_.clear();
    sorted_.reserve(count);
    for (quint32 r = 1; r <= count; ++r) {
        const char *record = records + qsizetype(r - 1) * recordLength;
        if (record[0] == '*')
            continue;
        storeKey(r, record);
        sorted_.push_back(r);
    }
    std::sort(sorted_.begin(), sorted_.end(), [this](quint32 a, quint32 b) { return less(a, b); });
}

void TagIndex::insert(quint32 recNo, const char *record)
{
    storeKey(recNo, record);
    pending_.push_back(recNo);
}

void TagIndex::remove(quint32 recNo)
{
    auto p = std::find(pending_.begin(), pending_.end(), recNo);
    if (p != pending_.end()) {
        pending_.erase(p);
        return;
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), recNo,
                               [this](quint32 a, quint32 b) { return less(a, b); });
    if (it != sorted_.end() && *it == recNo)
        sorted_.erase(it);
}

void TagIndex::update(quint32 recNo, const char *record)
{
    const QByteArray key = computeKey(record);
    if (qsizetype(recNo) * keyLength_ <= keys_.size() && std::memcmp(keyOf(recNo), key.constData(), keyLength_) == 0)
        return;
    remove(recNo);
    insert(recNo, record);
}

void TagIndex::clear()
{
    keys_.clear();
    sorted_.clear();
    pending_.clear();
}

int TagIndex::compareEntries(quint32 a, quint32 b) const
{
    const int c = std::memcmp(keyOf(a), keyOf(b), keyLength_);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TagIndex::settle()
{
    if (pending_.empty())
        return;
    auto byEntry = [this](quint32 a, quint32 b) { return less(a, b); };
    std::sort(pending_.begin(), pending_.end(), byEntry);
    if (pending_.size() < 16 && sorted_.size() > 4096) {
        for (quint32 r : pending_)
            sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), r, byEntry), r);
    } else {
        const auto middle = sorted_.size();
        sorted_.insert(sorted_.end(), pending_.begin(), pending_.end());
        std::inplace_merge(sorted_.begin(), sorted_.begin() + middle, sorted_.end(), byEntry);
    }
    pending_.clear();
}

const std::vector<quint32> &TagIndex::order()
{
    settle();
    return sorted_;
}

bool TagIndex::firstOfKey(size_t i)
{
    settle();
    return i == 0 || std::memcmp(keyOf(sorted_[i - 1]), keyOf(sorted_[i]), keyLength_) != 0;
}

std::vector<quint32> TagIndex::listed()
{
    settle();
    if (!def_.unique)
        return sorted_;
    std::vector<quint32> out;
    out.reserve(sorted_.size());
    for (size_t i = 0; i < sorted_.size(); ++i)
        if (firstOfKey(i))
            out.push_back(sorted_[i]);
    return out;
}

mdx::TagContent TagIndex::content(const char *records, int recordLength)
{
    mdx::TagContent tag;
    tag.name = def_.name;
    tag.expression = def_.expression;
    tag.unique = def_.unique;
    tag.keyType = numeric_ ? 'N' : 'C';
    tag.keyLength = numeric_ ? 12 : qBound(1, expr_.width(), kMaxMdxKeyLength);
    tag.recnos = listed();
    tag.keys.reserve(qsizetype(tag.recnos.size()) * tag.keyLength);
    for (quint32 r : tag.recnos) {
        const char *record = records + qsizetype(r - 1) * recordLength;
        QByteArray key = numeric_ ? mdx::encodeNumericKey(expr_.numberValue(record)) : expr_.textValue(record);
        key = key.leftJustified(tag.keyLength, numeric_ ? '\0' : ' ', true);
        tag.keys += key;
    }
    return tag;
}

} // namespace talvis::dbf
