// The cursor: navigation, filters, order, locating, editing and sharing.
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// What the tests fill in for one record. Fields not listed here (BORN, INFO) are left as append
// gives them, and the number is kept apart because appendRecord takes it as its own argument.
struct Person {
    qint64 idx;
    QString fio;
    QString pass;
};

// The order here is the file order, so record 1 holds IDX 3, record 2 IDX 1, record 3 IDX 4,
// record 4 IDX 2 and record 5 IDX 5. Many expected lists and record numbers below rest on it, so a
// row moved or added changes them. IDX 3 and 4 share one passport value and IDX 1 and 2 another,
// which leaves three distinct values for the unique tag.
const QList<Person> kPeople = {
    {3, QStringLiteral("Сидоров"), ""},      {1, QStringLiteral("Арбузов"), "1111"}, {4, QStringLiteral("борисов"), ""},
    {2, QStringLiteral("Борисова"), "1111"}, {5, QStringLiteral("Ёжиков"), "2222"},
};

// The caller owns both the directory and the table. The directory has to be declared first, so
// that the table is destroyed, and its files closed, before the directory is removed.
std::unique_ptr<Table> openFilled(const QTemporaryDir &dir)
{
    auto table = Table::open(dir.path(), peopleLikeDef());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_TRUE(table.ok()) << table.message().toStdString();
    for (const Person &p : kPeople)
        appendRecord(*table.value(), {{"FIO", p.fio}, {"PASS", p.pass}}, p.idx);
    return std::move(table.value());
}

// Lists IDX in the active order under the active filter. It moves the cursor: afterwards it stands
// on the last visible record with eof set, which some tests check next. A record without an IDX
// shows up as -1 instead of being skipped.
QList<qint64> walk(Table &t)
{
    QList<qint64> out;
    for (bool ok = t.first(); ok; ok = t.next())
        out << t.integer("IDX").value_or(-1);
    return out;
}

// Goes from the last record to the first but prepends each number, so a correct table gives the
// same list as walk. The cursor is left on the first visible record with bof set.
QList<qint64> walkBack(Table &t)
{
    QList<qint64> out;
    for (bool ok = t.last(); ok; ok = t.prior())
        out.prepend(t.integer("IDX").value_or(-1));
    return out;
}

} // namespace

TEST(TableCursor, NavigatesInPhysicalAndTagOrder)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    EXPECT_EQ(walk(*t), (QList<qint64>{3, 1, 4, 2, 5}));
    ASSERT_TRUE(t->setIndexTag("I").ok());
    EXPECT_EQ(walk(*t), (QList<qint64>{1, 2, 3, 4, 5}));
    // The walk ended because next() failed, yet the cursor has not gone past the data: it still
    // stands on the last record and its fields can be read. The walk back shows the same for bof
    // and the first record.
    EXPECT_TRUE(t->eof());
    EXPECT_FALSE(t->next());
    EXPECT_TRUE(t->hasRecord());
    EXPECT_EQ(t->integer("IDX"), 5);
    EXPECT_EQ(walkBack(*t), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->integer("IDX"), 1);
    ASSERT_TRUE(t->setIndexTag("P").ok()); // unique: one record per passport, the first one
    // Five records give three: IDX 3 stands for itself and 4, IDX 1 for itself and 2, and IDX 5
    // has a passport of its own.
    EXPECT_EQ(walk(*t), (QList<qint64>{3, 1, 5}));
    // A tag name that is not found is refused and the order chosen before stays in force.
    EXPECT_FALSE(t->setIndexTag("NOPE").ok());
    EXPECT_EQ(t->indexTag(), "P");
    ASSERT_TRUE(t->setIndexTag("").ok());
    EXPECT_EQ(t->exactCount(), 5);
    EXPECT_EQ(t->physicalCount(), 5u);
}

TEST(TableCursor, UniqueTagListsOneOfTwoEmptyPassportsAndSurvivesReopen)
{
    QTemporaryDir dir;
    // Closes the table that did the appends, so the counts below come from a fresh open of the
    // files and not from a cursor that remembers them.
    openFilled(dir).reset();
    auto t = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value()->exactCount(), 5);
    ASSERT_TRUE(t.value()->setIndexTag("P").ok());
    // All five records are live, but the tag has one entry for each distinct passport, and
    // exactCount counts what the active order lists.
    EXPECT_EQ(t.value()->exactCount(), 3);
}

TEST(TableCursor, FilterTakesEffectAtOnceAndZeroHidesAll)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    ASSERT_TRUE(t->setIndexTag("I").ok());
    // With the first option on, the capital letters in the filter match борисов, IDX 4. Борисова
    // is one letter longer and does not match, so the comparison takes the whole value and not its
    // beginning.
    t->setCompareOptions({true, false});
    ASSERT_TRUE(t->setFilter(QStringLiteral("FIO='БОРИСОВ'")).ok());
    EXPECT_EQ(walk(*t), (QList<qint64>{4}));
    // The filter is not set again: changing the options alone must re-evaluate the one in force,
    // and no record has the name in capitals.
    t->setCompareOptions({false, false});
    EXPECT_EQ(t->exactCount(), 0);
    ASSERT_TRUE(t->setFilter(QStringLiteral("(IDX=2) or (IDX=5)")).ok());
    EXPECT_EQ(walk(*t), (QList<qint64>{2, 5}));
    // goTo takes a record number, not an IDX. Record 1 holds IDX 3, which the filter hides, so the
    // move is refused; with filtering switched off the same call succeeds.
    EXPECT_FALSE(t->goTo(1));
    t->setFiltered(false);
    EXPECT_EQ(t->exactCount(), 5);
    EXPECT_TRUE(t->goTo(1));
    t->setFiltered(true);
    // A constant is a whole expression too. Zero is false for every record, so the table looks
    // empty although its five records are still there.
    ASSERT_TRUE(t->setFilter("0").ok());
    EXPECT_EQ(t->exactCount(), 0);
    EXPECT_FALSE(t->first());
    EXPECT_FALSE(t->hasRecord());
    EXPECT_TRUE(t->eof());
    // The quote is never closed, so the expression cannot be parsed. The failed call leaves the
    // earlier filter, text included, as it was.
    const Status bad = t->setFilter(QStringLiteral("FIO='open"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(t->filter(), "0");
    ASSERT_TRUE(t->setFilter("").ok());
    EXPECT_EQ(t->exactCount(), 5);
}

// Opening a table, or setting its filter, puts the cursor on the first
// visible record of the order without listing them all first; the walk
// from there, the count and a filter that hides everything agree with it.
TEST(TableCursor, OpensOnTheFirstVisibleRecordPastDeletedAndFilteredOnes)
{
    QTemporaryDir dir;
    {
        auto t = openFilled(dir); // IDX in file order: 3 1 4 2 5
        // IDX 3 and 1 are records 1 and 2, so the deleted ones lie right at the start of the file,
        // where an open has to step over them.
        for (qint64 gone : {3, 1}) {
            ASSERT_TRUE(t->locate("IDX", gone));
            ASSERT_TRUE(t->deleteRecord().ok());
        }
    }
    struct Case {
        const char *tag;
        const char *filter;
        // What a full walk gives, in order.
        QList<qint64> walk; // the first one is where the cursor stands
    } cases[] = {
        {"", "", {4, 2, 5}},
        {"I", "", {2, 4, 5}},
        {"", "IDX=5", {5}},
        {"I", "(IDX=5) or (IDX=4)", {4, 5}},
        {"", "(IDX=2) or (IDX=5)", {2, 5}},
        {"", "IDX=3", {}}, // only a deleted record would pass
        {"I", "0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "tag '" << c.tag << "', filter '" << c.filter << "'");
        auto opened = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        Table &t = *opened.value();
        // Records 1 and 2 are deleted, which leaves record 3, IDX 4, as the first live one in file
        // order.
        EXPECT_EQ(t.recNo(), 3u) << "opened on the first live record";
        ASSERT_TRUE(t.setIndexTag(QString::fromLatin1(c.tag)).ok());
        ASSERT_TRUE(t.setFilter(QString::fromLatin1(c.filter)).ok()); // puts the cursor on the first
        EXPECT_EQ(t.hasRecord(), !c.walk.isEmpty());
        EXPECT_EQ(t.eof(), c.walk.isEmpty());
        if (!c.walk.isEmpty()) {
            EXPECT_EQ(t.integer("IDX"), c.walk.first());
        }
        // This walk starts from where the cursor already stands, without first(). A position that
        // is off by one would lose or add a record here, while the walk() further down, which
        // begins with first(), would hide it.
        QList<qint64> walked;
        for (bool ok = t.hasRecord(); ok; ok = t.next())
            walked << t.integer("IDX").value_or(-1);
        EXPECT_EQ(walked, c.walk);
        EXPECT_EQ(t.exactCount(), c.walk.size());
        EXPECT_EQ(walk(t), c.walk);
    }
}

TEST(TableCursor, LocatesInActiveOrderWithCaseSignificantPrefix)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    ASSERT_TRUE(t->setIndexTag("F").ok());
    // No value for idx means that the prefix must not be found.
    struct Case {
        QString prefix;
        std::optional<qint64> idx;
    } cases[] = {
        {QStringLiteral("Бор"), 2},
        {QStringLiteral("бор"), 4},
        {QStringLiteral("БОР"), std::nullopt},
        {QStringLiteral("Ё"), 5},
        {QStringLiteral("Сидоров"), 3},
        {QStringLiteral("Сидоровa-too-long-for-the-field"), std::nullopt},
    };
    // Letter case decides between two similar names: Бор finds Борисова, бор finds борисов, and
    // БОР finds neither. A prefix longer than the field can hold is a plain miss, not cut down to
    // the part that fits.
    for (const Case &c : cases) {
        const bool found = t->locatePrefix("FIO", c.prefix);
        EXPECT_EQ(found, c.idx.has_value()) << c.prefix.toStdString();
        if (found) {
            EXPECT_EQ(t->integer("IDX"), c.idx) << c.prefix.toStdString();
        }
    }
    // The active tag is still F, on FIO. Locating by IDX or PASS has to work all the same,
    // whatever field the order is built on.
    EXPECT_TRUE(t->locate("IDX", qint64(4)));
    EXPECT_EQ(t->text("FIO"), QStringLiteral("борисов"));
    EXPECT_TRUE(t->locate("PASS", QStringLiteral("2222")));
    EXPECT_EQ(t->integer("IDX"), 5);
    EXPECT_FALSE(t->locate("IDX", qint64(42)));
}

TEST(TableCursor, EditMovesTheRecordInItsTagAndCancelKeepsIt)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    ASSERT_TRUE(t->setIndexTag("I").ok());
    ASSERT_TRUE(t->locate("IDX", qint64(1)));
    ASSERT_TRUE(t->edit().ok());
    ASSERT_TRUE(t->setInteger("IDX", 9).ok());
    // During an edit the cursor reads back the pending value; cancel brings back the posted one.
    EXPECT_EQ(t->integer("IDX"), 9);
    t->cancel();
    EXPECT_EQ(t->integer("IDX"), 1);
    ASSERT_TRUE(t->edit().ok());
    ASSERT_TRUE(t->setInteger("IDX", 9).ok());
    ASSERT_TRUE(t->post().ok());
    EXPECT_EQ(t->integer("IDX"), 9);
    // The cursor follows the record to its new place. With IDX changed from 1 to 9 the record is
    // last in the tag, so there is no next one.
    EXPECT_FALSE(t->next());
    EXPECT_EQ(walk(*t), (QList<qint64>{2, 3, 4, 5, 9}));
    EXPECT_EQ(t->maxInteger("IDX"), 9);
    EXPECT_FALSE(t->setText("FIO", "x").ok()); // not editing
    ASSERT_TRUE(t->edit().ok());
    // Now an edit is open, so these refusals come from the field itself: text does not go into a
    // numeric field, and an unknown name is no field at all.
    EXPECT_FALSE(t->setText("IDX", "x").ok());
    EXPECT_FALSE(t->setText("NOSUCH", "x").ok());
    t->cancel();
}

TEST(TableCursor, DeleteRunsHookMovesOnAndHidesTheRecord)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    ASSERT_TRUE(t->setIndexTag("I").ok());
    int hookCalls = 0;
    bool refuse = true;
    // The hook captures the two locals by reference, so it must not run after they are gone. A
    // failure returned from it stops the deletion before the record is touched.
    t->setBeforeDelete([&] {
        ++hookCalls;
        return refuse ? Status::failure("нельзя") : Status::success();
    });
    ASSERT_TRUE(t->locate("IDX", qint64(3)));
    EXPECT_FALSE(t->deleteRecord().ok());
    EXPECT_EQ(t->exactCount(), 5);
    refuse = false;
    ASSERT_TRUE(t->deleteRecord().ok());
    EXPECT_EQ(t->integer("IDX"), 4); // the next one
    ASSERT_TRUE(t->locate("IDX", qint64(5)));
    ASSERT_TRUE(t->deleteRecord().ok());
    EXPECT_EQ(t->integer("IDX"), 4); // at the end: the previous one
    // The refused attempt counts as well: one call for the refusal and two for the deletions that
    // went through.
    EXPECT_EQ(hookCalls, 3);
    EXPECT_EQ(walk(*t), (QList<qint64>{1, 2, 4}));
    // Deleting only marks a record. It keeps its place, so record numbers do not shift and the
    // physical count stays at five, while walks, exactCount and maxInteger pass over it.
    EXPECT_EQ(t->physicalCount(), 5u);
    EXPECT_EQ(t->maxInteger("IDX"), 4);
    // The file is read only after the table has been closed.
    t.reset();

    const QByteArray file = readFile(dir.filePath("people.dbf"));
    // 68 + 48 * 5 + 1 = 309 is the offset of record 1, with 5 for the number of fields. The first
    // byte of a dBASE record is its deletion mark, and '*' means deleted.
    EXPECT_EQ(file[68 + 48 * 5 + 1], '*'); // record 1 held IDX 3
    auto again = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value()->exactCount(), 3);
}

TEST(TableCursor, TwoCursorsOnOneFileShareTheRecords)
{
    QTemporaryDir dir;
    auto writer = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(writer.ok());
    TableDef readerDef = peopleLikeDef();
    readerDef.tags[2].unique = false; // a later cursor's declaration does not change the tag
    auto reader = Table::open(dir.path(), readerDef, Table::Access::ReadOnly);
    ASSERT_TRUE(reader.ok());
    Table &w = *writer.value();
    Table &r = *reader.value();
    // The spy listens to the reader while the writer does the work: a post through one cursor has
    // to notify the other cursors on the same file.
    QSignalSpy changed(&r, &Table::contentsChanged);
    appendRecord(w, {{"FIO", QStringLiteral("Первый")}}, 1);
    appendRecord(w, {{"FIO", QStringLiteral("Второй")}}, 2);
    // At least one notice for each append; the test leaves room for more.
    EXPECT_GE(changed.count(), 2);
    ASSERT_TRUE(r.setIndexTag("F").ok());
    EXPECT_EQ(walk(r), (QList<qint64>{2, 1}));
    ASSERT_TRUE(r.setIndexTag("P").ok());
    // Neither record was given a passport, so both have the same one and the unique tag lists a
    // single record. Had the reader's own declaration counted, there would be two.
    EXPECT_EQ(r.exactCount(), 1);
    EXPECT_FALSE(r.append().ok());
    EXPECT_FALSE(r.edit().ok());
    ASSERT_TRUE(w.locate("IDX", qint64(1)));
    ASSERT_TRUE(w.edit().ok());
    ASSERT_TRUE(w.setText("FIO", QStringLiteral("Третий")).ok());
    ASSERT_TRUE(w.post().ok());
    ASSERT_TRUE(r.locate("IDX", qint64(1)));
    // The reader sees the writer's change without being reopened, because both cursors work on the
    // same records.
    EXPECT_EQ(r.text("FIO"), QStringLiteral("Третий"));
}

TEST(TableCursor, InMemoryTableSignalsAndEmptiesAtOnce)
{
    TableDef def = measureLikeDef();
    // The tag has to order the texts as а, Б, в. By character code the capital Б would come before
    // the small а, so this order shows that letter case is disregarded.
    def.tags.append({"R", "RES", false, true});
    auto t = Table::createInMemory(def);
    EXPECT_TRUE(t->filePath().isEmpty());
    QSignalSpy scrolled(t.get(), &Table::afterScroll);
    QSignalSpy changed(t.get(), &Table::contentsChanged);
    t->disableControls();
    for (const QString &res : {QStringLiteral("в"), QStringLiteral("Б"), QStringLiteral("а")}) {
        ASSERT_TRUE(t->append().ok());
        ASSERT_TRUE(t->setText("RES", res).ok());
        ASSERT_TRUE(t->post().ok());
    }
    // Disabled controls hold contentsChanged back, and enabling them sends one notice for all
    // three posts. afterScroll is not merged that way: it has come three times, once for each
    // record.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(t->controlsDisabled());
    t->enableControls();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scrolled.count(), 3);
    ASSERT_TRUE(t->setIndexTag("R").ok());
    ASSERT_TRUE(t->first());
    EXPECT_EQ(t->text("RES"), QStringLiteral("а"));
    ASSERT_TRUE(t->next());
    EXPECT_EQ(t->text("RES"), QStringLiteral("Б"));
    // Two more than before, for choosing the tag, first() and next() together.
    EXPECT_EQ(scrolled.count(), 5);
    const std::vector<quint32> rows = t->visibleRecNos();
    // The list holds record numbers in tag order: а was appended last, so record 3 comes first.
    EXPECT_EQ(rows, (std::vector<quint32>{3, 2, 1}));
    EXPECT_EQ(t->textAt(2, "RES"), QStringLiteral("Б"));
    EXPECT_EQ(t->displayTextAt(2, "OK"), QString());
    // A number that was never set has no value, which is not the same as zero.
    EXPECT_FALSE(t->integerAt(2, "IDX").has_value());
    ASSERT_TRUE(t->emptyTable().ok());
    // Unlike deleting records one by one, this takes them away physically, so even the physical
    // count drops to zero.
    EXPECT_EQ(t->physicalCount(), 0u);
    EXPECT_FALSE(t->first());
    EXPECT_TRUE(t->visibleRecNos().empty());
}

// A batch of appends moves the cursor once as far as listeners can tell:
// a signal per row would redraw every view once per record of a long batch.
TEST(TableCursor, BatchTellsItsMovesOnceWhenItEnds)
{
    struct Case {
        const char *what;
        bool blocks; // beginAppendBlocks inside the batch
    };
    for (const Case c : {Case{"plain batch", false}, Case{"append blocks inside a batch", true}}) {
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inMemory ? ", in memory" : ", file"));
            QTemporaryDir here;
            std::unique_ptr<Table> owned;
            if (inMemory) {
                owned = Table::createInMemory(peopleLikeDef());
            } else {
                auto opened = Table::open(here.path(), peopleLikeDef());
                ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
                owned = std::move(opened.value());
            }
            Table &t = *owned;
            // The spy is made after the table is open, so moves made while opening are not
            // counted.
            QSignalSpy scrolled(&t, &Table::afterScroll);
            t.beginBatch();
            if (c.blocks)
                t.beginAppendBlocks();
            for (int i = 1; i <= 4; ++i)
                appendRecord(t, {{"FIO", QStringLiteral("Запись %1").arg(i)}}, i);
            EXPECT_EQ(scrolled.count(), 0);
            if (c.blocks) {
                // Append blocks opened inside a batch are a nested level: ending them writes the
                // blocks but sends no signal. Only the end of the outermost batch does.
                ASSERT_TRUE(t.endAppendBlocks().ok());
                EXPECT_EQ(scrolled.count(), 0) << "the outer batch is still open";
            }
            ASSERT_TRUE(t.endBatch().ok());
            EXPECT_EQ(scrolled.count(), 1);
            EXPECT_EQ(t.integer("IDX").value_or(-1), 4) << "the cursor is on the last record posted";
            EXPECT_EQ(t.exactCount(), 4);

            // An empty batch moves nothing; outside a batch every post is told.
            t.beginBatch();
            ASSERT_TRUE(t.endBatch().ok());
            EXPECT_EQ(scrolled.count(), 1);
            appendRecord(t, {{"FIO", QStringLiteral("Запись 5")}}, 5);
            appendRecord(t, {{"FIO", QStringLiteral("Запись 6")}}, 6);
            // One signal from the batch and one for each of the two posts after it.
            EXPECT_EQ(scrolled.count(), 3);
        }
    }
}

// Whole records appended to a table in memory at once: every one live, one
// notice for views, the cursor left alone, built tags kept in order.
TEST(TableCursor, InMemoryTableTakesWholeRecordsAtOnce)
{
    auto source = Table::createInMemory(measureLikeDef());
    for (const auto &[idx, res] : {std::pair{3, "в"}, std::pair{1, "а"}, std::pair{2, "б"}})
        appendRecord(*source, {{"RES", QString::fromUtf8(res)}}, idx);
    const int length = source->layout().recordLength;
    // Records lie one after another in memory, so a pointer to the first one reaches all three.
    // QByteArray copies the bytes, so the mark changed on the next line stays out of the source
    // table.
    QByteArray records(source->recordBytesAt(1), 3 * length);
    // The byte at this offset is the deletion mark of the second record, IDX 1.
    records[length] = '*'; // taken as live all the same
    // Record numbers start at 1 and end at the physical count, 3 here. A number outside gives a
    // null pointer, so callers have to check before reading.
    EXPECT_EQ(source->recordBytesAt(0), nullptr);
    EXPECT_EQ(source->recordBytesAt(4), nullptr);

    auto list = Table::createInMemory(measureLikeDef());
    appendRecord(*list, {{"RES", QStringLiteral("г")}}, 4);
    // The tag is in use before the records arrive, so the append has to put them into an order
    // that already exists.
    ASSERT_TRUE(list->setIndexTag("I").ok());
    ASSERT_TRUE(list->first());
    QSignalSpy changed(list.get(), &Table::contentsChanged);
    QSignalSpy scrolled(list.get(), &Table::afterScroll);
    ASSERT_TRUE(list->appendRecords(records).ok());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scrolled.count(), 0);
    EXPECT_EQ(list->recNo(), 1u);
    EXPECT_EQ(list->physicalCount(), 4u);
    // The table's own record 1 has IDX 4, and the new ones become records 2, 3 and 4 with IDX 3, 1
    // and 2. Sorted by IDX that gives record numbers 3, 4, 2, 1.
    EXPECT_EQ(list->visibleRecNos(), (std::vector<quint32>{3, 4, 2, 1}));
    // Record 3 is the one whose mark was changed to '*'. It is compared with the mark put back to
    // a space: the table resets that byte and takes the rest as it is.
    EXPECT_EQ(QByteArray(list->recordBytesAt(3), length), records.mid(length, length).replace(0, 1, " "));
    EXPECT_TRUE(list->appendRecords(QByteArray()).ok());

    // Refused: part of a record, a table with memos, a file table.
    EXPECT_FALSE(list->appendRecords(records.left(length + 1)).ok());
    EXPECT_EQ(list->physicalCount(), 4u);
    auto withMemo = Table::createInMemory(peopleLikeDef());
    // The length is exactly one record here, so it is the memo that gets the call refused.
    EXPECT_FALSE(withMemo->appendRecords(QByteArray(withMemo->layout().recordLength, ' ')).ok());
    QTemporaryDir dir;
    auto file = Table::open(dir.path(), measureLikeDef());
    ASSERT_TRUE(file.ok()) << file.message().toStdString();
    EXPECT_FALSE(file.value()->appendRecords(records).ok());
    EXPECT_EQ(file.value()->physicalCount(), 0u);
}

TEST(TableCursor, FileTableCannotBeEmptiedAtOnce)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    EXPECT_FALSE(t->emptyTable().ok());
    EXPECT_EQ(t->physicalCount(), 5u);
}

TEST(TableCursor, ViewsReloadWhenFilterOrOrderChanges)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    QSignalSpy changed(t.get(), &Table::contentsChanged);
    ASSERT_TRUE(t->setFilter("IDX=1").ok());
    // Setting a filter, switching filtering on or off and choosing a tag each send exactly one
    // notice.
    EXPECT_EQ(changed.count(), 1);
    t->setFiltered(false);
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(t->setIndexTag("F").ok());
    EXPECT_EQ(changed.count(), 3);
    t->disableControls();
    // Filtering is off at this point, so the new expression hides nothing until setFiltered turns
    // it on. Both changes fall under disabled controls and reach the views as one notice.
    ASSERT_TRUE(t->setFilter("IDX=2").ok());
    t->setFiltered(true);
    EXPECT_EQ(changed.count(), 3);
    t->enableControls();
    EXPECT_EQ(changed.count(), 4);
    // IDX 2 is held by record 4.
    EXPECT_EQ(t->visibleRecNos(), (std::vector<quint32>{4}));
}

// A field's name may come as a literal (UTF-8), Latin-1, UTF-16 or a string,
// in any letter case; anything else names no field, and a setter says which
// name it did not find.
TEST(TableCursor, FieldNamesFoundHoweverTheyAreGiven)
{
    auto t = Table::createInMemory(peopleLikeDef());
    const int fio = 1;
    const QString asString = QStringLiteral("FIO");
    struct Case {
        // Only a view of the characters: the string behind it has to outlive the table of cases,
        // as asString does.
        QAnyStringView name;
        int index;
    } cases[] = {
        {"FIO", fio},       {u"FIO", fio}, {QLatin1StringView("FIO"), fio},
        {asString, fio},    {"fio", fio},  {u"Fio", fio},
        {"INFO", 4},        {"FI", -1},    {"FIOX", -1},
        {"", -1},           {"ФИО", -1},   {u"ФИО", -1},
        {"F\xC3\x8EO", -1}, // a non-ASCII letter in the middle, as UTF-8
    };
    // The whole name has to match, so FI and FIOX find nothing although they come close to FIO.
    // setText must accept exactly the names that fieldIndex finds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toString().toStdString());
        EXPECT_EQ(t->fieldIndex(c.name), c.index);
        ASSERT_TRUE(t->append().ok());
        const Status set = t->setText(c.name, QStringLiteral("Иванов"));
        EXPECT_EQ(set.ok(), c.index >= 0);
        if (!set.ok()) {
            EXPECT_TRUE(set.message().contains(c.name.toString())) << set.message().toStdString();
        } else if (c.index == fio) {
            EXPECT_EQ(t->text("FIO"), QStringLiteral("Иванов"));
        }
        // Drops the new record whether or not the text was accepted, so each case starts without
        // an edit left open.
        t->cancel();
    }
}

namespace {

// One record set by name and the same by place: what the table holds after
// each is the same, and a place outside the layout is refused as an unknown
// name is, naming the place.
TEST(TableCursor, FieldsSetByPlaceAsByName)
{
    auto byName = Table::createInMemory(peopleLikeDef());
    auto byPlace = Table::createInMemory(peopleLikeDef());
    const QDate born(2012, 3, 4);
    ASSERT_TRUE(byName->append().ok());
    ASSERT_TRUE(byName->setInteger("IDX", 42).ok());
    ASSERT_TRUE(byName->setText("FIO", QStringLiteral("Ёжиков Пётр")).ok());
    ASSERT_TRUE(byName->setDate("BORN", born).ok());
    ASSERT_TRUE(byName->setText("INFO", QStringLiteral("заметка")).ok());
    ASSERT_TRUE(byName->post().ok());
    ASSERT_TRUE(byPlace->append().ok());
    // Places count from zero in the order of the fields: IDX 0, FIO 1, BORN 2, PASS 3, INFO 4.
    // PASS is set in neither table and still has to compare equal.
    ASSERT_TRUE(byPlace->setInteger(0, 42).ok());
    ASSERT_TRUE(byPlace->setText(1, QStringLiteral("Ёжиков Пётр")).ok());
    ASSERT_TRUE(byPlace->setDate(2, born).ok());
    ASSERT_TRUE(byPlace->setText(4, QStringLiteral("заметка")).ok());
    ASSERT_TRUE(byPlace->post().ok());
    for (const char *field : {"IDX", "FIO", "BORN", "PASS", "INFO"})
        EXPECT_EQ(byPlace->text(field), byName->text(field)) << field;

    struct Refused {
        const char *name;
        std::function<Status(Table &)> set;
        // Part of the message that tells the caller what was refused: '#' and the place when there
        // is no such field, the field's name when the field exists but has another type.
        const char *shown;
    } refused[] = {
        {"text before the first field", [](Table &t) { return t.setText(-1, QStringLiteral("x")); }, "#-1"},
        {"text past the last field", [](Table &t) { return t.setText(5, QStringLiteral("x")); }, "#5"},
        {"integer past the last field", [](Table &t) { return t.setInteger(7, 1); }, "#7"},
        {"date past the last field", [](Table &t) { return t.setDate(5, QDate(2000, 1, 1)); }, "#5"},
        {"text into a date field", [](Table &t) { return t.setText(2, QStringLiteral("x")); }, "BORN"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        // An edit has to be open here. Without one every setter is refused, and the test would
        // pass without the place or the type being looked at.
        ASSERT_TRUE(byPlace->append().ok());
        const Status set = c.set(*byPlace);
        EXPECT_FALSE(set.ok());
        EXPECT_TRUE(set.message().contains(QLatin1StringView(c.shown))) << set.message().toStdString();
        byPlace->cancel();
    }
    // Outside an edit nothing is set, by place as by name.
    EXPECT_FALSE(byPlace->setText(1, QStringLiteral("x")).ok());
}

} // namespace

// A closed cursor (closed by the program's exit, or left closed by a reopen
// that refused its file) may still be asked by a view or a hook that has not
// heard yet: it answers as an empty table of its fields, and refuses changes.
TEST(TableCursor, ClosedCursorAnswersAsAnEmptyTableAndRefusesChanges)
{
    QTemporaryDir dir;
    auto t = openFilled(dir);
    ASSERT_TRUE(t->setIndexTag("F").ok());
    // Order and filter are in force when the cursor closes, so the calls below also show that
    // neither of them reaches for records that are gone.
    ASSERT_TRUE(t->setFilter(QStringLiteral("(IDX=1) or (IDX=3) or (IDX=4)")).ok());
    ASSERT_TRUE(t->first());
    t->close();
    ASSERT_FALSE(t->isOpen());

    Table &c = *t;
    EXPECT_EQ(c.fieldIndex("FIO"), 1); // its fields are still known
    EXPECT_FALSE(c.first());
    EXPECT_FALSE(c.last());
    EXPECT_FALSE(c.next());
    EXPECT_FALSE(c.prior());
    EXPECT_FALSE(c.goTo(1));
    EXPECT_FALSE(c.hasRecord());
    // Zero is no record's number, since they start at 1.
    EXPECT_EQ(c.recNo(), 0u);
    EXPECT_EQ(c.exactCount(), 0);
    EXPECT_EQ(c.physicalCount(), 0u);
    EXPECT_TRUE(c.visibleRecNos().empty());
    EXPECT_TRUE(c.text("FIO").isEmpty());
    EXPECT_TRUE(c.displayText("BORN").isEmpty());
    EXPECT_FALSE(c.integer("IDX").has_value());
    EXPECT_FALSE(c.number("IDX").has_value());
    EXPECT_FALSE(c.date("BORN").isValid());
    EXPECT_FALSE(c.boolean("FIO").has_value());
    EXPECT_TRUE(c.textAt(1, "FIO").isEmpty());
    EXPECT_TRUE(c.displayTextAt(1, "FIO").isEmpty());
    EXPECT_FALSE(c.integerAt(1, "IDX").has_value());
    EXPECT_FALSE(c.dateAt(1, "BORN").isValid());
    EXPECT_FALSE(c.passesFilterAt(1));
    EXPECT_EQ(c.recordBytesAt(1), nullptr);
    EXPECT_FALSE(c.maxInteger("IDX").has_value());
    EXPECT_TRUE(c.tagOrder("F").empty());
    EXPECT_FALSE(c.locate("IDX", qint64(2)));
    EXPECT_FALSE(c.locate("FIO", QStringLiteral("Борисова")));
    EXPECT_FALSE(c.locatePrefix("FIO", QStringLiteral("Бор")));
    c.buildTags();
    c.prepareTags({QStringLiteral("F")});
    int visited = 0;
    // Scanning nothing is a success, not an error; the callback is just never called.
    EXPECT_TRUE(c.scanVisible([&](quint32, const char *) { ++visited; }).ok());
    EXPECT_EQ(visited, 0);
    // Order and filter may still be set: a later reopen keeps them.
    EXPECT_TRUE(c.setIndexTag("I").ok());
    EXPECT_TRUE(c.setFilter(QStringLiteral("(IDX=3) or (IDX=4)")).ok());

    EXPECT_FALSE(c.append().ok());
    EXPECT_FALSE(c.edit().ok());
    EXPECT_FALSE(c.deleteRecord().ok());
    EXPECT_FALSE(c.emptyTable().ok());
    EXPECT_FALSE(c.setText("FIO", QStringLiteral("Новиков")).ok());
    // The refused append and edit have not left the cursor in an edit state. That is why post
    // below has nothing to write and succeeds, and cancel has nothing to undo.
    EXPECT_EQ(c.state(), Table::State::Browse);
    EXPECT_TRUE(c.post().ok());
    c.cancel();
    c.beginBatch();
    EXPECT_TRUE(c.endBatch().ok());
    c.beginAppendBlocks();
    EXPECT_TRUE(c.endAppendBlocks().ok());
    EXPECT_TRUE(c.flush().ok());

    // Nothing of the above reached the file, and the cursor opens on it again.
    ASSERT_TRUE(c.reopen().ok());
    // The filter set while closed is the one that applies: IDX 1, which the earlier filter let
    // through, is missing.
    EXPECT_EQ(walk(c), (QList<qint64>{3, 4}));
}

// A new record starts blank whatever the cursor did before it (the cursor
// keeps its record's memory from one append to the next), and the records
// posted before keep every field they were given.
TEST(TableCursor, EachAppendStartsBlankAndLeavesThePostedRecordsAlone)
{
    const QDate born(2011, 5, 6);
    // Sets all five fields, so that a value left over in any of them shows in the next blank
    // record. A fatal failure in here only leaves the lambda; the caller notices it through
    // ASSERT_NO_FATAL_FAILURE.
    auto fill = [&](Table &t, qint64 idx) {
        ASSERT_TRUE(t.setInteger("IDX", idx).ok());
        ASSERT_TRUE(t.setText("FIO", QStringLiteral("Пациент %1").arg(idx)).ok());
        ASSERT_TRUE(t.setDate("BORN", born).ok());
        ASSERT_TRUE(t.setText("PASS", QStringLiteral("%1").arg(idx % 10000)).ok());
        ASSERT_TRUE(t.setText("INFO", QStringLiteral("заметка %1").arg(idx)).ok());
    };
    // The steps run in this order on one table and build on each other: the edit needs record 1
    // from the first step. Each is followed by the same blank append and its checks.
    struct Step {
        const char *before; // what the cursor did before the blank append
        std::function<void(Table &)> run;
    } const steps[] = {{"a filled record posted",
                        [&](Table &t) {
                            ASSERT_TRUE(t.append().ok());
                            fill(t, 1);
                            ASSERT_TRUE(t.post().ok());
                        }},
                       {"an edit posted",
                        [&](Table &t) {
                            ASSERT_TRUE(t.goTo(1));
                            ASSERT_TRUE(t.edit().ok());
                            ASSERT_TRUE(t.setText("PASS", QStringLiteral("9999")).ok());
                            ASSERT_TRUE(t.post().ok());
                        }},
                       {"a filled record cancelled",
                        [&](Table &t) {
                            ASSERT_TRUE(t.append().ok());
                            fill(t, 77);
                            t.cancel();
                        }},
                       {"a record posted by the next append", [&](Table &t) {
                            // There is no post here on purpose: the record stays open, and the
                            // append in the loop has to post it before starting a blank one.
                            ASSERT_TRUE(t.append().ok());
                            fill(t, 2);
                        }}};
    for (const bool inMemory : {false, true}) {
        QTemporaryDir dir;
        std::unique_ptr<Table> t;
        if (inMemory) {
            t = Table::createInMemory(peopleLikeDef());
        } else {
            auto opened = Table::open(dir.path(), peopleLikeDef());
            ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
            t = std::move(opened.value());
        }
        int blanks = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(::testing::Message() << step.before << (inMemory ? ", in memory" : ", in a file"));
            ASSERT_NO_FATAL_FAILURE(step.run(*t));
            ASSERT_TRUE(t->append().ok());
            for (const char *field : {"IDX", "FIO", "BORN", "PASS", "INFO"})
                EXPECT_TRUE(t->isEmpty(field)) << field;
            // Numbers 101 to 104, apart from the 1, 2 and 77 used by the steps.
            ASSERT_TRUE(t->setInteger("IDX", 100 + ++blanks).ok());
            ASSERT_TRUE(t->post().ok());
            // The blank record was posted last, so its number equals the physical count. Reading
            // it by number checks what the table stored, after the checks above looked at the
            // record being edited.
            EXPECT_EQ(t->textAt(t->physicalCount(), "FIO"), QString());
            EXPECT_FALSE(t->dateAt(t->physicalCount(), "BORN").isValid());
        }
        // Record 1 has been through all four steps and four blank appends. It must still have what
        // the first step gave it, except for the passport, which the second step changed to 9999.
        ASSERT_TRUE(t->goTo(1));
        EXPECT_EQ(t->text("FIO"), QStringLiteral("Пациент 1"));
        EXPECT_EQ(t->date("BORN"), born);
        EXPECT_EQ(t->text("PASS"), QStringLiteral("9999"));
        EXPECT_EQ(t->text("INFO"), QStringLiteral("заметка 1"));
    }
}
