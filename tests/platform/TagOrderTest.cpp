// Tag order on keys that agree far beyond their first bytes: thousands of
// records sharing long beginnings, exact duplicates, Ё against Е and
// capitals against small letters, in plain-field, expression, unique,
// case-free, short and numeric tags. Every order is checked against one
// worked out independently from the field values, after building, after
// edits, deletions and appends, and after a batch of appends.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Collation.h"
#include "platform/dbf/Table.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

using namespace talvis;
using namespace talvis::dbf;

namespace {

constexpr int kNameWidth = 40;
constexpr int kShortWidth = 8; // a whole key one byte past the leading eight: its Ё and capital marks

TableDef orderDef()
{
    return {"order",
            TableLevel::FoxPro,
            {
                {"IDX", FieldType::Integer, 4, 0},
                {"NAME", FieldType::Character, kNameWidth, 0},
                {"SHORT", FieldType::Character, kShortWidth, 0},
            },
            {
                {"N", "NAME", false, false},
                {"NI", "NAME", false, true},
                {"U", "NAME", true, false},
                {"S", "SHORT", false, false},
                {"X", "SUBSTR(NAME,1,22)+SHORT", false, false},
                {"I", "IDX", false, false},
            }};
}

struct Row {
    QString name;
    QString shortText;
};

// Long shared beginnings, then a tail from a few letters that differ only
// by Ё and by case, so many keys are equal or nearly so.
QString randomName(QRandomGenerator &rng)
{
    static const QStringList beginnings = {QStringLiteral("Одинаковое начало имени "), QStringLiteral("Одинаковое нач"),
                                           QStringLiteral("Ёлкина "), QStringLiteral("")};
    static const QString letters = QStringLiteral("аеёЕЁА ");
    QString name = beginnings[rng.bounded(beginnings.size())];
    const int tail = rng.bounded(8);
    for (int i = 0; i < tail; ++i)
        name += letters[rng.bounded(letters.size())];
    return name.left(kNameWidth);
}

QString randomShort(QRandomGenerator &rng)
{
    static const QString letters = QStringLiteral("еёЕЁ 1");
    QString s;
    const int n = rng.bounded(kShortWidth + 1);
    for (int i = 0; i < n; ++i)
        s += letters[rng.bounded(letters.size())];
    return s;
}

QByteArray padded(const QString &text, int width) { return cp1251::encode(text).leftJustified(width, ' ', true); }

// The live records as the test knows them: record number -> row.
using Model = std::map<quint32, Row>;

struct TagModel {
    const char *name;
    bool ignoreCase;
    bool unique;
    std::function<QByteArray(const Row &)> key; // empty for the numeric tag
};

QList<qint64> expectedOrder(const Model &model, const TagModel &tag)
{
    std::vector<quint32> recnos;
    for (const auto &[recNo, row] : model)
        recnos.push_back(recNo);
    if (!tag.key) // by record number: IDX holds it
        return QList<qint64>(recnos.begin(), recnos.end());
    auto cmp = [&](quint32 a, quint32 b) {
        return collation::compare(tag.key(model.at(a)), tag.key(model.at(b)), tag.ignoreCase);
    };
    std::stable_sort(recnos.begin(), recnos.end(), [&](quint32 a, quint32 b) { return cmp(a, b) < 0; });
    QList<qint64> out;
    for (size_t i = 0; i < recnos.size(); ++i)
        if (!tag.unique || i == 0 || cmp(recnos[i - 1], recnos[i]) != 0)
            out << recnos[i];
    return out;
}

QList<qint64> walkTag(Table &t, const char *tag)
{
    EXPECT_TRUE(t.setIndexTag(tag).ok());
    QList<qint64> out;
    for (bool ok = t.first(); ok; ok = t.next()) {
        out << t.integer("IDX").value_or(-1);
        if (out.size() > qsizetype(t.physicalCount())) {
            ADD_FAILURE() << "tag " << tag << ": walking it does not end";
            break;
        }
    }
    return out;
}

const QList<TagModel> &tagModels()
{
    static const QList<TagModel> tags = {
        {"N", false, false, [](const Row &r) { return padded(r.name, kNameWidth); }},
        {"NI", true, false, [](const Row &r) { return padded(r.name, kNameWidth); }},
        {"U", false, true, [](const Row &r) { return padded(r.name, kNameWidth); }},
        {"S", false, false, [](const Row &r) { return padded(r.shortText, kShortWidth); }},
        {"X", false, false,
         [](const Row &r) { return padded(r.name, kNameWidth).left(22) + padded(r.shortText, kShortWidth); }},
        {"I", false, false, {}},
    };
    return tags;
}

void expectAllOrders(Table &t, const Model &model, const std::string &when)
{
    for (const TagModel &tag : tagModels()) {
        const QList<qint64> expected = expectedOrder(model, tag);
        const QList<qint64> actual = walkTag(t, tag.name);
        ASSERT_EQ(actual.size(), expected.size()) << when << ", tag " << tag.name;
        const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == actual.end())
            << when << ", tag " << tag.name << ": first difference at entry " << (mismatch.first - actual.begin())
            << ", record " << *mismatch.first << " where " << *mismatch.second << " belongs";
    }
}

void appendRow(Table &t, Model &model, const Row &row)
{
    ASSERT_TRUE(t.append().ok());
    const quint32 recNo = t.physicalCount() + 1;
    ASSERT_TRUE(t.setInteger("IDX", recNo).ok());
    ASSERT_TRUE(t.setText("NAME", row.name).ok());
    ASSERT_TRUE(t.setText("SHORT", row.shortText).ok());
    ASSERT_TRUE(t.post().ok());
    model[recNo] = row;
}

} // namespace

TEST(TagOrder, KeysAlikeFarIntoTheirBytesKeepEveryTagInOrder)
{
    QRandomGenerator rng(20261216);
    auto table = Table::createInMemory(orderDef());
    Table &t = *table;
    Model model;
    for (int i = 0; i < 3000; ++i)
        appendRow(t, model, {randomName(rng), randomShort(rng)});
    expectAllOrders(t, model, "after building");

    // Edits, deletions and appends, one at a time.
    for (int step = 0; step < 400; ++step) {
        const int what = rng.bounded(3);
        auto it = model.begin();
        std::advance(it, rng.bounded(int(model.size())));
        const quint32 recNo = it->first;
        ASSERT_TRUE(t.setIndexTag(QString()).ok());
        if (what == 0) {
            ASSERT_TRUE(t.goTo(recNo));
            ASSERT_TRUE(t.edit().ok());
            Row row = {randomName(rng), rng.bounded(2) ? randomShort(rng) : it->second.shortText};
            ASSERT_TRUE(t.setText("NAME", row.name).ok());
            ASSERT_TRUE(t.setText("SHORT", row.shortText).ok());
            ASSERT_TRUE(t.post().ok());
            it->second = row;
        } else if (what == 1) {
            ASSERT_TRUE(t.goTo(recNo));
            ASSERT_TRUE(t.deleteRecord().ok());
            model.erase(it);
        } else {
            appendRow(t, model, {randomName(rng), randomShort(rng)});
        }
        if (step % 100 == 99)
            expectAllOrders(t, model, "after step " + std::to_string(step));
    }

    // A batch: the new records wait unsorted and are merged in at the next look.
    t.beginBatch();
    for (int i = 0; i < 2000; ++i)
        appendRow(t, model, {randomName(rng), randomShort(rng)});
    ASSERT_TRUE(t.endBatch().ok());
    expectAllOrders(t, model, "after a batch of appends");
}

TEST(TagOrder, AShortKeyThatGainsAnYoByAnEditMovesAfterItsPlainTwin)
{
    // Until the edit no key of tag S has a Ё or a capital, so its leading
    // bytes decided every comparison; the edit must not slip past that.
    auto table = Table::createInMemory(orderDef());
    Table &t = *table;
    Model model;
    for (const char *text : {"еж", "еж", "ея"})
        appendRow(t, model, {QStringLiteral("Имя"), QString::fromUtf8(text)});
    expectAllOrders(t, model, "before the edit");
    ASSERT_TRUE(t.setIndexTag(QString()).ok());
    ASSERT_TRUE(t.goTo(1));
    ASSERT_TRUE(t.edit().ok());
    ASSERT_TRUE(t.setText("SHORT", QStringLiteral("ёж")).ok());
    ASSERT_TRUE(t.post().ok());
    model[1].shortText = QStringLiteral("ёж");
    EXPECT_EQ(walkTag(t, "S"), (QList<qint64>{2, 1, 3}));
    expectAllOrders(t, model, "after the edit");
}

TEST(TagOrder, ALargeFileTableBuildsAndMergesItsTagsSideBySide)
{
    // Enough records for the tags to be built on several threads at open and
    // merged on several after a batch; the orders must not depend on that.
    QTemporaryDir dir;
    TableDef def = orderDef();
    def.fileName = QStringLiteral("order.dbf");
    QRandomGenerator rng(7);
    Model model;
    {
        auto opened = Table::open(dir.path(), def);
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        Table &t = *opened.value();
        t.beginBatch();
        for (int i = 0; i < 25000; ++i)
            appendRow(t, model, {randomName(rng), randomShort(rng)});
        ASSERT_TRUE(t.endBatch().ok());
        expectAllOrders(t, model, "after the batch");
    }
    auto reopened = Table::open(dir.path(), def);
    ASSERT_TRUE(reopened.ok()) << reopened.message().toStdString();
    expectAllOrders(*reopened.value(), model, "after opening again");
}

// Keys that repeat by the hundred (a name given to many pupils) are gathered
// by their texts and only the distinct texts ordered; keys that seldom
// repeat are sorted. Every shape, in one part or in several side by side,
// with texts equal but for case or Ё and with deleted records among them,
// gives the orders the keys call for.
TEST(TagOrder, KeysRepeatedOftenOrSeldomGiveTheOrdersTheirKeysCallFor)
{
    struct Shape {
        const char *what;
        int records;
        int distinct;   // rows drawn from a pool of this many
        int uniqueFrom; // from this record on every row is new (-1: none)
    };
    const Shape shapes[] = {
        {"five texts", 3000, 5, -1},
        {"three hundred texts", 3000, 300, -1},
        {"texts seldom repeated", 3000, 3000, -1},
        {"five texts, parts side by side", 25000, 5, -1},
        {"forty texts, then every row new", 25000, 40, 22000},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.what);
        QRandomGenerator rng(quint32(shape.records + shape.distinct));
        std::vector<Row> pool;
        for (int i = 0; i < shape.distinct; ++i)
            pool.push_back({randomName(rng), randomShort(rng)});
        auto table = Table::createInMemory(orderDef());
        Model model;
        table->beginBatch();
        for (int i = 0; i < shape.records; ++i) {
            if (shape.uniqueFrom >= 0 && i >= shape.uniqueFrom)
                appendRow(*table, model, {QStringLiteral("%1 %2").arg(i).arg(randomName(rng)), randomShort(rng)});
            else
                appendRow(*table, model, pool[size_t(rng.bounded(shape.distinct))]);
        }
        ASSERT_TRUE(table->endBatch().ok());
        for (quint32 recNo = 1; recNo <= quint32(shape.records); recNo += 97) {
            ASSERT_TRUE(table->goTo(recNo));
            ASSERT_TRUE(table->deleteRecord().ok());
            model.erase(recNo);
        }
        expectAllOrders(*table, model, "after building");
    }
}

// Keys mostly distinct (a real school's names), made of syllables, so that
// some share their first eight or sixteen letters and a few their whole text,
// some only but for Ё or case: the ties past the leading bytes are settled
// by the next key bytes, read in record order for all the tied records where
// many tie and record by record where few do (or where they are still in
// record order: a long beginning common to all). In one part and in several
// side by side, with deleted records among them.
TEST(TagOrder, MostlyDistinctKeysTiedHereAndThereGiveTheOrdersTheirKeysCallFor)
{
    struct Shape {
        const char *what;
        int records;
        int syllables; // drawn from the first this many of the pool
        const char *beginning;
    };
    const Shape shapes[] = {
        {"most keys tied in their leading bytes", 3000, 3, ""},
        {"few keys tied", 3000, 12, ""},
        {"one long beginning for all", 3000, 4, "Одинаковое начало "},
        {"parts side by side", 25000, 5, ""},
    };
    static const QStringList pool = {QStringLiteral("ма"), QStringLiteral("ёл"), QStringLiteral("Ка"),
                                     QStringLiteral("ре"), QStringLiteral("Ре"), QStringLiteral("ке"),
                                     QStringLiteral("ЁЛ"), QStringLiteral("ел"), QStringLiteral("ти"),
                                     QStringLiteral("ан"), QStringLiteral("он"), QStringLiteral("ру")};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.what);
        QRandomGenerator rng(quint32(shape.records + shape.syllables));
        auto word = [&] {
            QString w;
            for (int n = 2 + rng.bounded(4); n > 0; --n)
                w += pool[rng.bounded(shape.syllables)];
            return w;
        };
        auto table = Table::createInMemory(orderDef());
        Model model;
        std::vector<Row> rows;
        table->beginBatch();
        for (int i = 0; i < shape.records; ++i) {
            // Every fiftieth pupil has the name and code of one before.
            const Row row =
                i % 50 == 49
                    ? rows[size_t(rng.bounded(i))]
                    : Row{(QString::fromUtf8(shape.beginning) + QStringLiteral("%1 %2 %3").arg(word(), word(), word()))
                              .left(kNameWidth),
                          randomShort(rng)};
            rows.push_back(row);
            appendRow(*table, model, row);
        }
        ASSERT_TRUE(table->endBatch().ok());
        for (quint32 recNo = 3; recNo <= quint32(shape.records); recNo += 89) {
            ASSERT_TRUE(table->goTo(recNo));
            ASSERT_TRUE(table->deleteRecord().ok());
            model.erase(recNo);
        }
        expectAllOrders(*table, model, "after building");
    }
}

// A tag built from another tag's order whose key refines its own (the
// case-sensitive name order for the case-free one) comes out as its own
// sort would have it: ties, keys equal but for letter case, in record
// order. Orders that do not hold are refused and the tag sorts by itself.
TEST(TagOrder, ATagTakesARefiningOrderAndRefusesAnyOther)
{
    QRandomGenerator rng(4242);
    Model model;
    auto fresh = [&] {
        auto table = Table::createInMemory(orderDef());
        model.clear();
        for (int i = 0; i < 3000; ++i)
            appendRow(*table, model, {randomName(rng), randomShort(rng)});
        // Some records removed, so the live ones have gaps between them.
        for (quint32 recNo : {5u, 17u, 2999u}) {
            EXPECT_TRUE(table->goTo(recNo));
            EXPECT_TRUE(table->deleteRecord().ok());
            model.erase(recNo);
        }
        return table;
    };
    const TagModel &caseFree = tagModels()[1];
    ASSERT_STREQ(caseFree.name, "NI");

    {
        auto table = fresh();
        EXPECT_EQ(walkTag(*table, "NI"), expectedOrder(model, caseFree));
        // An emptied table builds its tags again when they are next asked for.
        ASSERT_TRUE(table->setIndexTag(QString()).ok());
        ASSERT_TRUE(table->emptyTable().ok());
        EXPECT_FALSE(table->isTagBuilt("NI"));
        Model kept = model;
        model.clear();
        for (const auto &[recNo, row] : kept)
            appendRow(*table, model, row);
        EXPECT_FALSE(table->isTagBuilt("NI")) << "appends alone do not build a tag";
        EXPECT_TRUE(table->buildTagFromOrder("NI", table->tagOrder("N")));
        EXPECT_TRUE(table->isTagBuilt("NI"));
        EXPECT_EQ(walkTag(*table, "NI"), expectedOrder(model, caseFree));
        // Later changes keep it in order as any tag.
        ASSERT_TRUE(table->setIndexTag(QString()).ok());
        ASSERT_TRUE(table->goTo(10));
        ASSERT_TRUE(table->deleteRecord().ok());
        model.erase(10);
        appendRow(*table, model, {QStringLiteral("одинаковое НАЧАЛО"), QString()});
        expectAllOrders(*table, model, "after taking an order");
    }
    {
        // With deleted records among them: the order holds only the live ones.
        auto table = fresh();
        EXPECT_TRUE(table->buildTagFromOrder("NI", table->tagOrder("N")));
        EXPECT_EQ(walkTag(*table, "NI"), expectedOrder(model, caseFree));
    }

    struct Refused {
        const char *what;
        std::function<std::vector<quint32>(Table &)> order;
    };
    const Refused refused[] = {
        {"reversed",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             std::reverse(o.begin(), o.end());
             return o;
         }},
        {"a record missing",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             o.pop_back();
             return o;
         }},
        {"a record twice",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             o.back() = o.front();
             return o;
         }},
        {"a deleted record",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             o.back() = 5;
             return o;
         }},
        {"no such record",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             o.back() = t.physicalCount() + 1;
             return o;
         }},
        {"record order",
         [](Table &t) {
             std::vector<quint32> o = t.tagOrder("N");
             std::sort(o.begin(), o.end());
             return o;
         }},
        // The case-free order does not refine the case-sensitive one.
        {"a coarser order", [](Table &t) { return t.tagOrder("NI"); }},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        auto table = fresh();
        const char *tag = std::string(r.what) == "a coarser order" ? "N" : "NI";
        const TagModel &model_ = tag == std::string("N") ? tagModels()[0] : caseFree;
        EXPECT_FALSE(table->buildTagFromOrder(tag, r.order(*table)));
        EXPECT_FALSE(table->isTagBuilt(tag));
        EXPECT_EQ(walkTag(*table, tag), expectedOrder(model, model_));
    }
}
