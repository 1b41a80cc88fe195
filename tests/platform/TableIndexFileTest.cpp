// The production index file the table keeps beside its records.
#include "TableTestSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Table.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Tag entries as Perl's XBase::Index walks them: "key|recno" lines.
QStringList perlTag(const QString &mdx, const QString &tag)
{
    const QString script = QStringLiteral(
        "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1]) or die XBase::Index->errstr;"
        "$i->prepare_select; binmode STDOUT;"
        "while (my ($k, $v) = $i->fetch) { $k =~ s/ +$//; print \"$k|$v\\n\"; }");
    QProcess p;
    p.start("perl", {"-e", script, mdx, tag});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return cp1251::decode(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void fill(Table &t)
{
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("Сидоров"), ""},
        {QStringLiteral("Арбузов"), "1111"},
        {QStringLiteral("Борисов"), ""},
        {QStringLiteral("Абрамов"), "1111"},
    };
    qint64 idx = 10;
    for (const auto &[fio, pass] : rows)
        appendRecord(t, {{"FIO", fio}, {"PASS", pass}}, idx--);
}

} // namespace

TEST(TableIndexFile, WrittenAtOpenAndPostAndReadBackByPerl)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_TRUE(QFileInfo::exists(mdx));
        EXPECT_TRUE(perlTag(mdx, "F").isEmpty());
        fill(*t.value());
        // The command's flush brings the index file up to date.
        ASSERT_TRUE(t.value()->flush().ok());
        EXPECT_EQ(perlTag(mdx, "F").size(), 4);
    }
    EXPECT_EQ(perlTag(mdx, "F"), (QStringList{QStringLiteral("Абрамов|4"), QStringLiteral("Арбузов|2"),
                                              QStringLiteral("Борисов|3"), QStringLiteral("Сидоров|1")}));
    // Unique tag: one entry per passport, the first record holding it.
    EXPECT_EQ(perlTag(mdx, "P"), (QStringList{"|1", "1111|2"}));
    const QStringList byIdx = perlTag(mdx, "I");
    ASSERT_EQ(byIdx.size(), 4);
    EXPECT_EQ(byIdx.front().section('|', 1), "4");
    EXPECT_EQ(byIdx.back().section('|', 1), "1");
}

TEST(TableIndexFile, MissingOrStaleIndexIsRebuiltWithNothingLost)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        fill(*t.value());
    }
    const QByteArray good = readFile(mdx);
    ASSERT_FALSE(good.isEmpty());

    ASSERT_TRUE(QFile::remove(mdx));
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.value()->exactCount(), 4);
        ASSERT_TRUE(t.value()->setIndexTag("F").ok());
        ASSERT_TRUE(t.value()->first());
        EXPECT_EQ(t.value()->text("FIO"), QStringLiteral("Абрамов"));
    }
    EXPECT_EQ(readFile(mdx), good);

    // An index left behind by a crash (here: garbage) is never trusted.
    writeFile(mdx, QByteArray(3000, 'x'));
    {
        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(t.value()->exactCount(), 4);
    }
    EXPECT_EQ(readFile(mdx), good);
}

TEST(TableIndexFile, BatchDefersTheIndexUntilItEnds)
{
    QTemporaryDir dir;
    const QString mdx = dir.filePath("people.mdx");
    auto t = Table::open(dir.path(), peopleLikeDef());
    ASSERT_TRUE(t.ok());
    const QByteArray empty = readFile(mdx);
    t.value()->beginBatch();
    fill(*t.value());
    EXPECT_EQ(readFile(mdx), empty);
    ASSERT_TRUE(t.value()->endBatch().ok());
    EXPECT_EQ(perlTag(mdx, "F").size(), 4);
}
