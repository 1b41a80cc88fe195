// A writer killed in the middle of a long run of appends leaves a table that
// opens with every record it completed.
#include "KilledWriter.h"
#include "TableTestSupport.h"

#include "platform/dbf/Table.h"

#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// Child: appends records 1, 2, ... and reports each completed one on the pipe.
[[noreturn]] void appendForever(const QString &folder, int reportFd)
{
    auto t = Table::open(folder, peopleLikeDef());
    if (!t)
        _exit(3);
    t.value()->beginBatch(); // no index file or disk sync per record: only the write-through matters here
    for (qint32 i = 1;; ++i) {
        if (!t.value()->append().ok() || !t.value()->setInteger("IDX", i).ok()
            || !t.value()->setText("FIO", QStringLiteral("Запись %1").arg(i)).ok()
            || !t.value()->setText("INFO", QString(i % 700, u'ж')).ok() || !t.value()->post().ok())
            _exit(4);
        if (write(reportFd, &i, sizeof i) != sizeof i)
            _exit(5);
    }
}

} // namespace

TEST(TableCrash, KilledWriterLeavesEveryCompletedRecord)
{
    QTemporaryDir dir;
    {
        ASSERT_TRUE(Table::open(dir.path(), peopleLikeDef()).ok());
    }
    for (int round = 0; round < 3; ++round) {
        const qint32 target = 150 + round * 97;
        const KilledWriter writer = killWriterAfter(target, [&](int fd) { appendForever(dir.path(), fd); });
        const qint32 done = writer.done;
        ASSERT_TRUE(writer.killed) << "child ended on its own: " << writer.exitCode;

        auto t = Table::open(dir.path(), peopleLikeDef());
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        Table &table = *t.value();
        ASSERT_GE(table.exactCount(), done);
        ASSERT_TRUE(table.setIndexTag("I").ok());
        for (qint32 i = 1; i <= done; ++i) {
            ASSERT_TRUE(table.locate("IDX", qint64(i))) << i;
            EXPECT_EQ(table.text("FIO"), QStringLiteral("Запись %1").arg(i));
            EXPECT_EQ(table.text("INFO"), QString(i % 700, u'ж'));
        }
        // Clean up for the next round: the next writer starts numbering at 1 again.
        t.value().reset();
        QFile::remove(dir.filePath("people.dbf"));
        QFile::remove(dir.filePath("people.dbt"));
        QFile::remove(dir.filePath("people.mdx"));
    }
}
