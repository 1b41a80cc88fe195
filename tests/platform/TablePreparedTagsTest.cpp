// Tags built on a worker thread from the open on (prepareTags): whatever the
// caller does while the build runs, the table answers and leaves its files
// exactly as when the tags are built on the caller's thread when asked for.
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Enough records that the build is still running when the caller goes on.
constexpr int kRecords = 30000;

// Few surnames, so most names tie for many key bytes; passports repeat for
// the unique tag.
QString nameOf(int i)
{
    static const QStringList surnames = {QStringLiteral("Иванов"), QStringLiteral("иванов"), QStringLiteral("Ёлкин"),
                                         QStringLiteral("Елкин"), QStringLiteral("")};
    return QStringLiteral("%1 %2").arg(surnames[i % surnames.size()]).arg(i % 97);
}

void appendPupil(Table &t, int i) { appendRecord(t, {{"FIO", nameOf(i)}, {"PASS", QString::number(i % 500)}}, i); }

// What a caller sees of the table: every tag walked, and a seek.
QString observe(Table &t)
{
    QString seen;
    for (const char *tag : {"I", "F", "P"}) {
        EXPECT_TRUE(t.setIndexTag(tag).ok());
        seen += QStringLiteral("%1:").arg(QLatin1String(tag));
        for (bool ok = t.first(); ok; ok = t.next())
            seen += QString::number(t.integer("IDX").value_or(-1)) + u',';
        seen += u'\n';
    }
    EXPECT_TRUE(t.setIndexTag("F").ok());
    if (t.locatePrefix("FIO", QStringLiteral("Ёлкин 5")))
        seen += QStringLiteral("seek:%1\n").arg(t.recNo());
    return seen;
}

struct Operation {
    const char *what;
    std::function<void(Table &, const QString &folder)> run;
};

} // namespace

TEST(TablePreparedTags, ChangesAndUsesDuringTheBuildGiveWhatTheBuildOnDemandGives)
{
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    {
        auto t = Table::open(made.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        t.value()->beginAppendBlocks();
        for (int i = 1; i <= kRecords; ++i)
            appendPupil(*t.value(), i);
        ASSERT_TRUE(t.value()->endAppendBlocks().ok());
        ASSERT_TRUE(t.value()->goTo(77));
        ASSERT_TRUE(t.value()->deleteRecord().ok());
    }
    // As the program's exit leaves the folder: no index file.
    ASSERT_TRUE(QFile::remove(made.filePath("people.mdx")));

    const Operation operations[] = {
        {"nothing", [](Table &, const QString &) {}},
        {"append", [](Table &t, const QString &) { appendPupil(t, kRecords + 1); }},
        {"update a key",
         [](Table &t, const QString &) {
             ASSERT_TRUE(t.goTo(5));
             ASSERT_TRUE(t.edit().ok());
             ASSERT_TRUE(t.setText("FIO", QStringLiteral("Ёлкин 50")).ok());
             ASSERT_TRUE(t.post().ok());
         }},
        {"delete",
         [](Table &t, const QString &) {
             ASSERT_TRUE(t.goTo(3));
             ASSERT_TRUE(t.deleteRecord().ok());
         }},
        {"seek",
         [](Table &t, const QString &) {
             ASSERT_TRUE(t.setIndexTag("F").ok());
             EXPECT_TRUE(t.locatePrefix("FIO", QStringLiteral("Елкин 3")));
         }},
        // More new records than a tag keeps pending: the tag lets them go
        // and its build starts again when the batch ends.
        {"a batch of appends",
         [](Table &t, const QString &) {
             t.beginAppendBlocks();
             for (int i = kRecords + 1; i <= kRecords + 5000; ++i)
                 appendPupil(t, i);
             ASSERT_TRUE(t.endAppendBlocks().ok());
         }},
        {"another cursor with a tag of its own",
         [](Table &, const QString &folder) {
             TableDef def = peopleLikeDef();
             def.tags.append({"B", "DTOS(BORN)", false, false});
             auto other = Table::open(folder, def);
             ASSERT_TRUE(other.ok());
             ASSERT_TRUE(other.value()->setIndexTag("B").ok());
             EXPECT_EQ(other.value()->exactCount(), kRecords - 1);
         }},
        {"every tag built", [](Table &t, const QString &) { t.buildTags(); }},
        {"flush", [](Table &t, const QString &) { ASSERT_TRUE(t.flush().ok()); }},
    };
    // prepared: the build of F and P started just before the operation.
    const auto runCase = [&](const Operation &op, bool prepared, bool closeAtOnce, QTemporaryDir &dir) {
        for (const char *name : {"people.dbf", "people.dbt"})
            EXPECT_TRUE(QFile::copy(made.filePath(name), dir.filePath(name)));
        QString seen;
        {
            auto t = Table::open(dir.path(), peopleLikeDef());
            EXPECT_TRUE(t.ok());
            if (!t.ok())
                return seen;
            if (prepared)
                t.value()->prepareTags({QStringLiteral("f"), QStringLiteral("P")});
            if (closeAtOnce)
                return seen; // closed with the build running
            op.run(*t.value(), dir.path());
            if (prepared) {
                EXPECT_TRUE(t.value()->isTagBuilt("F"));
                EXPECT_TRUE(t.value()->isTagBuilt("P"));
            }
            seen = observe(*t.value());
        }
        return seen;
    };
    for (const Operation &op : operations) {
        SCOPED_TRACE(op.what);
        QTemporaryDir plain, prepared;
        const QString expected = runCase(op, false, false, plain);
        EXPECT_EQ(runCase(op, true, false, prepared), expected);
        for (const char *name : {"people.dbf", "people.dbt", "people.mdx"})
            EXPECT_EQ(readFile(prepared.filePath(name)), readFile(plain.filePath(name))) << name;
    }
    {
        SCOPED_TRACE("closed while the build runs");
        QTemporaryDir plain, prepared;
        (void)runCase(operations[0], false, true, plain);
        (void)runCase(operations[0], true, true, prepared);
        for (const char *name : {"people.dbf", "people.dbt", "people.mdx"})
            EXPECT_EQ(readFile(prepared.filePath(name)), readFile(plain.filePath(name))) << name;
    }
}

TEST(TablePreparedTags, BuildsOnlyTheTagsNamedAndNothingOfAnEmptyTable)
{
    QTemporaryDir dir;
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        t.value()->prepareTags({QStringLiteral("F")});
        for (int i = 1; i <= 100; ++i)
            appendPupil(*t.value(), i);
    }
    ASSERT_TRUE(QFile::remove(dir.filePath("people.mdx")));
    auto t = Table::openFile(dir.filePath("people.dbf"), Table::Access::ReadOnly, peopleLikeDef().tags);
    ASSERT_TRUE(t.ok());
    t.value()->prepareTags({QStringLiteral("F"), QStringLiteral("NOSUCH")});
    EXPECT_TRUE(t.value()->isTagBuilt("F"));
    EXPECT_FALSE(t.value()->isTagBuilt("I"));
    EXPECT_FALSE(t.value()->isTagBuilt("P"));
}

// Asking where a tag stands never waits for the worker (a short list right
// after the open must not wait for the whole register's order): a tag the
// worker builds is Building until something waits for it, and no other
// tag's answer reads what the worker writes.
TEST(TablePreparedTags, ATagsStateIsToldWithoutWaitingForTheBuild)
{
    QTemporaryDir dir;
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        t.value()->beginAppendBlocks();
        for (int i = 1; i <= kRecords; ++i)
            appendPupil(*t.value(), i);
        ASSERT_TRUE(t.value()->endAppendBlocks().ok());
    }
    ASSERT_TRUE(QFile::remove(dir.filePath("people.mdx")));
    auto opened = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(opened.ok());
    Table &t = *opened.value();
    EXPECT_EQ(t.tagState("F"), TagState::Unbuilt);
    t.buildTags({QStringLiteral("P")});
    t.prepareTags({QStringLiteral("F"), QStringLiteral("P")});
    for (int asked = 0; asked < 2; ++asked) {
        EXPECT_EQ(t.tagState("F"), TagState::Building);
        EXPECT_EQ(t.tagState("f"), TagState::Building);
        EXPECT_EQ(t.tagState("P"), TagState::Built) << "built before: not the worker's";
        EXPECT_EQ(t.tagState("I"), TagState::Unbuilt);
        EXPECT_EQ(t.tagState("NOSUCH"), TagState::Unbuilt);
    }
    EXPECT_TRUE(t.isTagBuilt("F")); // waits for the worker
    EXPECT_EQ(t.tagState("F"), TagState::Built);
    EXPECT_EQ(t.tagState("I"), TagState::Unbuilt);
    ASSERT_TRUE(t.setIndexTag("I").ok());
    ASSERT_TRUE(t.first());
    EXPECT_EQ(t.tagState("I"), TagState::Built);
}
