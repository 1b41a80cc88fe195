#include "platform/dbf/MdxWriter.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace talvis::dbf::mdx {

namespace {

constexpr int kPageSize = 512;
constexpr int kPagesPerBlock = 2;
constexpr int kBlockSize = kPageSize * kPagesPerBlock;
// Header and tag table fill the first four pages; tags start after them.
constexpr int kFirstTagPage = 4;
constexpr int kTagTableOffset = 544;
constexpr int kTagEntryLength = 32;
constexpr int kTagTableEntries = 48;
// 544 + 47 * 32 = 2048: the tag table must end within the first four pages.
constexpr int kMaxTags = 47;
constexpr int kNodeHeader = 8;

void putU16(char *p, quint16 v) { qToLittleEndian(v, p); }
void putU32(char *p, quint32 v) { qToLittleEndian(v, p); }

void putDate(char *p, const QDate &date)
{
    p[0] = char(qBound(0, date.year() - 1900, 255));
    p[1] = char(date.month());
    p[2] = char(date.day());
}

int itemLength(int keyLength) { return (4 + keyLength + 3) / 4 * 4; }
int maxKeysPerNode(int keyLength) { return (kBlockSize - 12) / itemLength(keyLength); }

// A plain field name as key (as opposed to an expression such as DTOS(...)).
bool isSingleField(const QString &expression)
{
    static const QRegularExpression identifier(QStringLiteral("^\\s*[A-Za-z_][A-Za-z0-9_]*\\s*$"));
    return identifier.match(expression).hasMatch();
}

// One B-tree node: a leaf covers entries [first, last]; an inner node covers
// children [childBegin, childEnd) of the level below and the same entries.
struct Node {
    quint32 page = 0;
    qsizetype first = 0;
    qsizetype last = -1;
    qsizetype childBegin = 0;
    qsizetype childEnd = 0;
};

// Size of group i when n items are spread as evenly as possible over groups.
qsizetype groupSize(qsizetype n, qsizetype groups, qsizetype i) { return n / groups + (i < n % groups ? 1 : 0); }

// The pages of one tag: its header block, then its leaves, then each inner
// level up to the root, which comes last.
struct TagLayout {
    quint32 headerPage = 0;
    QList<QList<Node>> levels; // levels[0] = leaves, levels.back() = {root}
    quint32 pages = 0;         // header and nodes

    const Node &root() const { return levels.back().front(); }
};

TagLayout layOut(const TagSource &tag, quint32 firstPage)
{
    TagLayout layout;
    layout.headerPage = firstPage;
    quint32 page = firstPage + kPagesPerBlock;
    const qsizetype entries = tag.entryCount();
    const qsizetype perNode = maxKeysPerNode(tag.keyLength);

    QList<Node> leaves;
    const qsizetype leafCount = qMax<qsizetype>(1, (entries + perNode - 1) / perNode);
    qsizetype next = 0;
    for (qsizetype i = 0; i < leafCount; ++i) {
        Node leaf;
        leaf.page = page;
        page += kPagesPerBlock;
        leaf.first = next;
        next += groupSize(entries, leafCount, i);
        leaf.last = next - 1;
        leaves.append(leaf);
    }
    layout.levels.append(leaves);

    // An inner node holds up to perNode keys and one more child pointer.
    while (layout.levels.back().size() > 1) {
        const QList<Node> &below = layout.levels.back();
        const qsizetype children = below.size();
        const qsizetype count = (children + perNode) / (perNode + 1);
        QList<Node> level;
        qsizetype child = 0;
        for (qsizetype i = 0; i < count; ++i) {
            Node node;
            node.page = page;
            page += kPagesPerBlock;
            node.childBegin = child;
            child += groupSize(children, count, i);
            node.childEnd = child;
            node.first = below[node.childBegin].first;
            node.last = below[node.childEnd - 1].last;
            level.append(node);
        }
        layout.levels.append(level);
    }
    layout.pages = page - firstPage;
    return layout;
}

void putItem(char *item, quint32 pointer, const TagSource &tag, qsizetype entry)
{
    putU32(item, pointer);
    if (entry >= 0)
        tag.keyAt(entry, item + 4);
}

// Fills block (kBlockSize bytes, zeroed) with the leaf's items.
void fillLeafBlock(char *block, const TagSource &tag, const Node &leaf)
{
    const qsizetype count = leaf.last - leaf.first + 1;
    putU32(block, quint32(count));
    const int length = itemLength(tag.keyLength);
    for (qsizetype i = 0; i < count; ++i)
        putItem(block + kNodeHeader + i * length, tag.recnoAt(leaf.first + i), tag, leaf.first + i);
    // The word after the last item stays 0: that marks a leaf.
}

QByteArray innerBlock(const TagSource &tag, const Node &node, const QList<Node> &below)
{
    QByteArray block(kBlockSize, '\0');
    char *p = block.data();
    const qsizetype keys = node.childEnd - node.childBegin - 1;
    putU32(p, quint32(keys));
    const int length = itemLength(tag.keyLength);
    // Each key is the largest key of the child on its left.
    for (qsizetype i = 0; i < keys; ++i) {
        const Node &child = below[node.childBegin + i];
        putItem(p + kNodeHeader + i * length, child.page, tag, child.last);
    }
    putU32(p + kNodeHeader + keys * length, below[node.childEnd - 1].page);
    return block;
}

QByteArray tagHeaderBlock(const TagSource &tag, const TagLayout &layout, const QDate &date)
{
    QByteArray block(kBlockSize, '\0');
    char *p = block.data();
    putU32(p + 0, layout.root().page);
    putU32(p + 4, layout.pages);
    p[8] = char(0x10 | (tag.unique ? 0x40 : 0));
    p[9] = tag.keyType;
    p[11] = 0x1B;
    putU16(p + 12, quint16(tag.keyLength));
    putU16(p + 14, quint16(maxKeysPerNode(tag.keyLength)));
    putU16(p + 16, 0);
    putU16(p + 18, quint16(itemLength(tag.keyLength)));
    p[23] = tag.unique ? 1 : 0;
    const QByteArray expression = tag.expression.toLatin1().left(220);
    memcpy(p + 24, expression.constData(), size_t(expression.size()));
    p[245] = 0; // no FOR filter
    p[246] = tag.entryCount() == 0 ? 0 : 1;
    putU32(p + 248, layout.levels.front().front().page);
    putU32(p + 252, layout.levels.front().back().page);
    putDate(p + 257, date);
    p[480] = isSingleField(tag.expression) ? 1 : 0;
    return block;
}

// Tag names form a binary search tree in the tag table (1-based links), so
// that dBASE can find a tag by name without a linear scan.
struct NameLinks {
    quint8 less = 0, greater = 0, parent = 0;
};

QList<NameLinks> nameTree(const QList<const TagSource *> &tags)
{
    QList<NameLinks> links(tags.size());
    for (qsizetype i = 1; i < tags.size(); ++i) {
        const QByteArray name = tags[i]->name.toLatin1();
        qsizetype at = 0;
        for (;;) {
            const bool less = name < tags[at]->name.toLatin1();
            quint8 &link = less ? links[at].less : links[at].greater;
            if (link == 0) {
                link = quint8(i + 1);
                links[i].parent = quint8(at + 1);
                break;
            }
            at = link - 1;
        }
    }
    return links;
}

QByteArray fileHeader(const QString &tableName, const QList<const TagSource *> &tags, const QList<TagLayout> &layouts,
                      quint32 totalPages, const QDate &date)
{
    QByteArray head(kFirstTagPage * kPageSize, '\0');
    char *p = head.data();
    p[0] = 2;
    putDate(p + 1, date);
    const QByteArray name = tableName.toLatin1().left(16);
    memcpy(p + 4, name.constData(), size_t(name.size()));
    putU16(p + 20, kPagesPerBlock);
    putU16(p + 22, kBlockSize);
    p[24] = 1; // production index
    p[25] = char(kTagTableEntries);
    p[26] = char(kTagEntryLength);
    putU16(p + 28, quint16(tags.size()));
    putU16(p + 30, 0x1B);
    putU32(p + 32, totalPages);
    putU32(p + 36, 0); // no free-page chain: every page is in use
    putU32(p + 40, 0);
    putDate(p + 44, date);

    const QList<NameLinks> links = nameTree(tags);
    for (qsizetype i = 0; i < tags.size(); ++i) {
        char *e = p + kTagTableOffset + i * kTagEntryLength;
        putU32(e, layouts[i].headerPage);
        const QByteArray tagName = tags[i]->name.toLatin1().left(10);
        memcpy(e + 4, tagName.constData(), size_t(tagName.size()));
        e[15] = isSingleField(tags[i]->expression) ? 0x10 : 0x00;
        e[16] = char(links[i].less);
        e[17] = char(links[i].greater);
        e[18] = char(links[i].parent);
        e[19] = 0x02;
        e[20] = tags[i]->keyType;
    }
    return head;
}

Status checkTags(const QString &tableName, const QList<const TagSource *> &tags)
{
    const QString file = tableName + QStringLiteral(".mdx");
    if (tags.size() > kMaxTags)
        return Status::failure(QStringLiteral("Индексный файл %1: слишком много тегов (%2, допустимо не более %3).")
                                   .arg(file)
                                   .arg(tags.size())
                                   .arg(kMaxTags));
    for (const TagSource *tag : tags) {
        const bool lengthOk = tag->keyType == 'N' ? tag->keyLength == 12
                                                  : tag->keyType == 'C' && tag->keyLength >= 1 && tag->keyLength <= 100;
        const auto *held = dynamic_cast<const TagContent *>(tag);
        if (tag->name.isEmpty() || tag->name.size() > 10 || !lengthOk
            || (held && qsizetype(held->recnos.size()) * held->keyLength != held->keys.size()))
            return Status::failure(
                QStringLiteral("Индексный файл %1: неверное описание тега «%2».").arg(file, tag->name));
    }
    return Status::success();
}

} // namespace

void writeNumericKey(char *key, double value)
{
    std::memset(key, 0, 12);
    if (!std::isfinite(value) || value == 0) {
        key[0] = char(0x34);
        key[1] = char(0x01);
        return;
    }
    // The digits without leading zeros (a whole number keeps its trailing
    // ones), and the place of the decimal point among them.
    char text[400];
    const double magnitude = std::fabs(value);
    std::string_view stored;
    int exponent = 0;
    if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
        // Whole numbers, the usual keys: their digits straight away.
        const auto result = std::to_chars(text, text + sizeof text, quint64(magnitude));
        stored = std::string_view(text, size_t(result.ptr - text));
        exponent = int(stored.size());
    } else {
        // Shortest decimal text that reads back as the same double.
        const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed);
        char *end = result.ptr;
        char *point = std::find(text, end, '.');
        char *digitsEnd = end;
        if (point != end) {
            while (digitsEnd > point + 1 && digitsEnd[-1] == '0')
                --digitsEnd; // trailing zeros of the fraction say nothing
            std::memmove(point, point + 1, size_t(digitsEnd - point - 1));
            --digitsEnd;
        }
        char *first = text;
        while (first < point && *first == '0')
            ++first;
        exponent = int(point - first); // digits before the decimal point
        if (first == point) {
            // 0.00ddd: the leading zeros after the point lower the exponent.
            while (first < digitsEnd && *first == '0') {
                ++first;
                --exponent;
            }
        }
        stored = std::string_view(first, size_t(digitsEnd - first));
    }
    if (stored.size() > 20)
        stored = stored.substr(0, 20);

    // Far beyond any field width; kept within the byte rather than wrapped.
    key[0] = char(qBound(0, 0x34 + exponent, 0xFF));
    key[1] = char((int(stored.size()) << 2) | 0x01 | (value < 0 ? 0x80 : 0));
    for (size_t i = 0; i < stored.size(); ++i) {
        const int digit = stored[i] - '0';
        char &byte = key[2 + int(i / 2)];
        byte = char(byte | (i % 2 == 0 ? digit << 4 : digit));
    }
}

QByteArray encodeNumericKey(double value)
{
    QByteArray key(12, '\0');
    writeNumericKey(key.data(), value);
    return key;
}

namespace {

// A tag as the file header and the checks see it: its description only.
struct Described : TagSource {
    qsizetype entryCount() const override { return 0; }
    quint32 recnoAt(qsizetype) const override { return 0; }
    void keyAt(qsizetype, char *) const override {}
};

// Leaves are built into a buffer of this many blocks and written in one
// piece: one write and no allocation per block. (Building the next batch on
// a second thread while one is written gained nothing measurable on two
// cores the tag builds already share, and cost memory.)
constexpr qsizetype kLeavesABatch = 64;

bool writeLeaves(QIODevice &out, const TagSource &tag, const QList<Node> &leaves)
{
    std::vector<char> batch;
    for (qsizetype from = 0; from < leaves.size(); from += kLeavesABatch) {
        const qsizetype to = std::min(leaves.size(), from + kLeavesABatch);
        batch.assign(size_t(to - from) * kBlockSize, '\0');
        for (qsizetype i = from; i < to; ++i)
            fillLeafBlock(batch.data() + (i - from) * kBlockSize, tag, leaves[i]);
        const auto bytes = qint64(batch.size());
        if (out.write(batch.data(), bytes) != bytes)
            return false;
    }
    return true;
}

// One tag's pages: its header block, its leaves, its inner levels.
bool writeTagPages(QIODevice &out, const TagSource &tag, const TagLayout &layout, const QDate &date)
{
    auto put = [&](const QByteArray &bytes) { return out.write(bytes) == bytes.size(); };
    if (!put(tagHeaderBlock(tag, layout, date)))
        return false;
    if (!writeLeaves(out, tag, layout.levels.front()))
        return false;
    for (qsizetype level = 1; level < layout.levels.size(); ++level)
        for (const Node &node : layout.levels[level])
            if (!put(innerBlock(tag, node, layout.levels[level - 1])))
                return false;
    return true;
}

Status writeFailed(QIODevice &out, const QString &tableName)
{
    return Status::failure(QStringLiteral("Не удалось записать индексный файл %1: %2")
                               .arg(tableName + QStringLiteral(".mdx"), out.errorString()));
}

} // namespace

Status write(QIODevice &out, const QString &tableName, const QList<const TagSource *> &tags, const QDate &date)
{
    if (Status checked = checkTags(tableName, tags); !checked)
        return checked;

    QList<TagLayout> layouts;
    quint32 page = kFirstTagPage;
    for (const TagSource *tag : tags) {
        layouts.append(layOut(*tag, page));
        page += layouts.back().pages;
    }

    const QByteArray head = fileHeader(tableName, tags, layouts, page, date);
    if (out.write(head) != head.size())
        return writeFailed(out, tableName);
    for (qsizetype t = 0; t < tags.size(); ++t)
        if (!writeTagPages(out, *tags[t], layouts[t], date))
            return writeFailed(out, tableName);
    return Status::success();
}

Status write(QIODevice &out, const QString &tableName, const QList<TagShape> &shapes, TagSequence &tags,
             const QDate &date)
{
    std::vector<Described> described(size_t(shapes.size()));
    QList<const TagSource *> descriptions;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        Described &d = described[size_t(i)];
        d.name = shapes[i].name;
        d.expression = shapes[i].expression;
        d.keyType = shapes[i].keyType;
        d.keyLength = shapes[i].keyLength;
        d.unique = shapes[i].unique;
        descriptions.append(&d);
    }
    if (Status checked = checkTags(tableName, descriptions); !checked)
        return checked;
    const qint64 start = out.pos();
    // The header's place, filled in once every tag's pages are known.
    if (out.write(QByteArray(kFirstTagPage * kPageSize, '\0')) != kFirstTagPage * kPageSize)
        return writeFailed(out, tableName);
    QList<TagLayout> layouts;
    quint32 page = kFirstTagPage;
    for (qsizetype t = 0; t < shapes.size(); ++t) {
        const TagSource *tag = tags.take(t);
        if (!tag || tag->name != shapes[t].name || tag->keyType != shapes[t].keyType
            || tag->keyLength != shapes[t].keyLength || tag->unique != shapes[t].unique) {
            if (tag)
                tags.done(t);
            return Status::failure(
                QStringLiteral("Индексный файл %1.mdx: неверное описание тега «%2».").arg(tableName, shapes[t].name));
        }
        TagLayout layout = layOut(*tag, page);
        const bool written = writeTagPages(out, *tag, layout, date);
        tags.done(t);
        if (!written)
            return writeFailed(out, tableName);
        page += layout.pages;
        layout.levels = {layout.levels.back()}; // the header needs only where the tag begins
        layouts.append(layout);
    }
    const QByteArray head = fileHeader(tableName, descriptions, layouts, page, date);
    const qint64 end = out.pos();
    if (!out.seek(start) || out.write(head) != head.size() || !out.seek(end))
        return writeFailed(out, tableName);
    return Status::success();
}

void TagContent::keyAt(qsizetype entry, char *out) const
{
    memcpy(out, keys.constData() + entry * keyLength, size_t(keyLength));
}

Status write(QIODevice &out, const QString &tableName, const QList<TagContent> &tags, const QDate &date)
{
    QList<const TagSource *> sources;
    for (const TagContent &tag : tags)
        sources.append(&tag);
    return write(out, tableName, sources, date);
}

QByteArray toBytes(const QString &tableName, const QList<TagContent> &tags, const QDate &date)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(buffer, tableName, tags, date))
        return {};
    return bytes;
}

bool looksSound(QIODevice &file, const QString &tableName, const QList<TagShape> &tags)
{
    const qint64 size = file.size();
    if (size < kFirstTagPage * kPageSize || size % kPageSize != 0 || !file.seek(0))
        return false;
    const QByteArray head = file.read(kFirstTagPage * kPageSize);
    if (head.size() != kFirstTagPage * kPageSize)
        return false;
    const char *p = head.constData();
    auto u16 = [](const char *at) { return qFromLittleEndian<quint16>(at); };
    auto u32 = [](const char *at) { return qFromLittleEndian<quint32>(at); };
    const quint32 pages = u32(p + 32);
    QByteArray name(16, '\0');
    const QByteArray wanted = tableName.toLatin1().left(16);
    name.replace(0, wanted.size(), wanted);
    if (p[0] != 2 || QByteArrayView(p + 4, 16) != name || u16(p + 20) != kPagesPerBlock || u16(p + 22) != kBlockSize
        || u16(p + 28) != tags.size() || qint64(pages) * kPageSize != size)
        return false;
    auto pageInside = [pages](quint32 page) { return page >= kFirstTagPage && page + kPagesPerBlock <= pages; };
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const TagShape &tag = tags[i];
        const char *e = p + kTagTableOffset + i * kTagEntryLength;
        QByteArray tagName(11, '\0');
        const QByteArray wantedTag = tag.name.toLatin1().left(10);
        tagName.replace(0, wantedTag.size(), wantedTag);
        const quint32 headerPage = u32(e);
        if (!pageInside(headerPage) || QByteArrayView(e + 4, 11) != tagName || e[20] != tag.keyType)
            return false;
        if (!file.seek(qint64(headerPage) * kPageSize))
            return false;
        const QByteArray header = file.read(kBlockSize);
        if (header.size() != kBlockSize)
            return false;
        const char *h = header.constData();
        QByteArray expression(221, '\0');
        const QByteArray wantedExpression = tag.expression.toLatin1().left(220);
        expression.replace(0, wantedExpression.size(), wantedExpression);
        if (!pageInside(u32(h)) || h[9] != tag.keyType || u16(h + 12) != tag.keyLength || (h[23] != 0) != tag.unique
            || QByteArrayView(h + 24, 221) != expression || !pageInside(u32(h + 248)) || !pageInside(u32(h + 252)))
            return false;
    }
    return true;
}

} // namespace talvis::dbf::mdx
