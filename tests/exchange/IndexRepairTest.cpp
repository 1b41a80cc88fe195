#include "exchange/IndexRepair.h"

#include "support/ScratchMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace talvis;
using namespace talvis::exchange;

namespace {

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("index");
}

// Notes whether the index files were still there when the tables closed and
// already gone when they opened again.
class RecordingTables final : public IndexUsers {
public:
    explicit RecordingTables(QString folder) : folder_(std::move(folder)) {}
    void closeTables() override { events << QStringLiteral("close:") + present(); }
    Status reopenTables() override
    {
        events << QStringLiteral("open:") + present();
        return reopenFails ? Status::failure(QStringLiteral("Не удалось открыть таблицу")) : Status::success();
    }
    // QDir matches name filters without regard to case, so PATIENTS.MDX is listed too. The list is
    // sorted by name, which lets events be compared as plain text.
    QString present() const { return QDir(folder_).entryList({"*.mdx"}, QDir::Files, QDir::Name).join(u','); }

    QStringList events;
    bool reopenFails = false;

private:
    QString folder_;
};

} // namespace

TEST(IndexRepair, DeletesTheRegisterIndexFilesWithTheTablesClosed)
{
    const struct {
        const char *name;
        QStringList before;
        QString status;
    } cases[] = {
        // plant.mdx belongs to no table: its absence does not spoil the repair.
        {"patients only", {"patients.mdx"}, "Индексы обновлены."},
        {"neither", {}, "Индексы обновлены."},
        {"both", {"patients.mdx", "plant.mdx"}, "Индексы обновлены."},
        {"any letter case", {"PATIENTS.MDX", "Plant.Mdx"}, "Индексы обновлены."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const QString &name : c.before)
            touch(dir.filePath(name));
        touch(dir.filePath("caliper.mdx")); // another table's index stays
        RecordingTables tables(dir.path());
        EXPECT_EQ(IndexRepair::run(dir.path(), tables), c.status);
        QStringList before = c.before;
        before << "caliper.mdx";
        // Sorted to match the order in which present() lists the files.
        before.sort();
        EXPECT_EQ(tables.events, (QStringList{"close:" + before.join(u','), "open:caliper.mdx"}));
    }
}

TEST(IndexRepair, UndeletableFileGivesTheErrorText)
{
    QTemporaryDir dir;
    // A folder of its own is locked, not the temporary one around it. Its mode is put back at the
    // end so that the temporary folder can be cleaned up.
    const QString folder = dir.filePath("Data");
    QDir().mkpath(folder);
    touch(folder + "/patients.mdx");
    touch(folder + "/plant.mdx");

    test::ScratchMount mount;
    bool readOnly = false;
    // Deleting a file needs write permission on its folder, but root is not bound by mode bits, so
    // for root the folder has to be mounted read-only.
    if (::geteuid() != 0)
        readOnly = ::chmod(QFile::encodeName(folder).constData(), 0555) == 0;
    else
        readOnly = mount.makeReadOnly(folder);
    if (!readOnly)
        GTEST_SKIP() << "no way to make a folder read-only here";

    RecordingTables tables(folder);
    EXPECT_EQ(IndexRepair::run(folder, tables), "Ошибка при обновлении индексов");
    EXPECT_TRUE(QFileInfo::exists(folder + "/patients.mdx"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/plant.mdx"));
    // The tables are open again all the same.
    EXPECT_EQ(tables.events.last(), "open:patients.mdx,plant.mdx");
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST(IndexRepair, TablesThatDoNotOpenAgainGiveTheErrorText)
{
    QTemporaryDir dir;
    touch(dir.filePath("patients.mdx"));
    RecordingTables tables(dir.path());
    tables.reopenFails = true;
    EXPECT_EQ(IndexRepair::run(dir.path(), tables), "Ошибка при обновлении индексов");
    // Reopening comes after the deletion, so the index file is gone even though the repair reports
    // an error.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("patients.mdx")));
}
