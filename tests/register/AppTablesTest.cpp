#include "register/AppTables.h"
#include "platform/Paths.h"

#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;

TEST(AppTables, FreshStartCreatesBothFileSetsInOneDataFolder)
{
    QTemporaryDir program;
    ASSERT_TRUE(QDir(program.path()).mkdir("Data"));
    auto tables = openAppTables(paths::resolve(program.path(), "Data\\"), program.path());
    ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
    for (const char *name : {"patients.dbf", "patients.dbt", "patients.mdx", "caliper.dbf", "caliper.mdx"}) {
        EXPECT_TRUE(QFileInfo::exists(program.filePath(QStringLiteral("Data/") + name))) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(program.filePath("data")));

    AppTables &t = *tables.value();
    EXPECT_EQ(t.rdb->order(), "F");
    EXPECT_TRUE(t.rdb->isEmpty());
    EXPECT_EQ(t.dbf_cal->filter(), "0");
    EXPECT_TRUE(t.dbf_cal->isFiltered());

    // The reader sees the editor's posts; the measurement grid shows nothing until a patient is chosen.
    ASSERT_TRUE(t.dbPeople->append().ok());
    ASSERT_TRUE(t.dbPeople->setInteger("IDX", 1).ok());
    ASSERT_TRUE(t.dbPeople->setText("FIO", QStringLiteral("Иванов")).ok());
    ASSERT_TRUE(t.dbPeople->post().ok());
    EXPECT_TRUE(t.pdb->locate("IDX", qint64(1)));
    EXPECT_FALSE(t.pdb->append().ok());
    ASSERT_TRUE(t.dbf_cal->append().ok());
    ASSERT_TRUE(t.dbf_cal->setInteger("IDX", 1).ok());
    ASSERT_TRUE(t.dbf_cal->post().ok());
    EXPECT_EQ(t.dbf_cal->exactCount(), 0);
    ASSERT_TRUE(t.dbf_cal->setFilter("IDX=1").ok());
    EXPECT_EQ(t.dbf_cal->exactCount(), 1);
}

TEST(AppTables, OtherDataFolderTakesOnlyTheRegister)
{
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    auto tables = openAppTables(elsewhere.path() + "/", program.path());
    ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath("patients.dbf")));
    EXPECT_TRUE(QFileInfo::exists(program.filePath("data/caliper.dbf")));
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("caliper.dbf")));
}

TEST(AppTables, DamagedRegisterStopsTheStartWithItsMessage)
{
    QTemporaryDir program;
    QFile bad(program.filePath("patients.dbf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();
    auto tables = openAppTables(program.path(), program.path());
    ASSERT_FALSE(tables.ok());
    EXPECT_TRUE(tables.message().contains(QStringLiteral("«patients.dbf» повреждён")))
        << tables.message().toStdString();
}

TEST(AppTables, TwoEmptyPassportsAreBothStoredWhileTagPListsOne)
{
    QTemporaryDir program;
    {
        auto tables = openAppTables(paths::resolve(program.path(), "Data\\"), program.path());
        ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
        dbf::Table &people = *tables.value()->dbPeople;
        for (int idx : {1, 2}) {
            ASSERT_TRUE(people.append().ok());
            ASSERT_TRUE(people.setInteger("IDX", idx).ok());
            ASSERT_TRUE(people.post().ok());
        }
    }
    // Deleting the index between runs loses nothing.
    ASSERT_TRUE(QFile::remove(program.filePath("Data/patients.mdx")));
    auto tables = openAppTables(paths::resolve(program.path(), "Data\\"), program.path());
    ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
    dbf::Table &reader = *tables.value()->pdb;
    EXPECT_EQ(reader.exactCount(), 2);
    ASSERT_TRUE(reader.setIndexTag("P").ok());
    EXPECT_EQ(reader.exactCount(), 1); // the register cursor opened first: P is unique
    ASSERT_TRUE(reader.setIndexTag("I").ok());
    EXPECT_EQ(reader.exactCount(), 2);
    // Written again, with every tag, by the time the tables are closed.
    tables.value().reset();
    EXPECT_TRUE(QFileInfo::exists(program.filePath("Data/patients.mdx")));
}

// The list's first order is taken from the register's name tag: the opening
// starts that tag's build (on a worker thread), and no other tag's; after a
// restore from an archive the reopening starts it again.
namespace {

// Twenty pupils entered in the reverse order of their names, and no index
// file: the register's tags are to be built from the records.
void writeTwentyPupilsWithoutIndex(const QString &data, const QString &programDir)
{
    {
        auto tables = openAppTables(data, programDir);
        ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
        for (int i = 1; i <= 20; ++i) {
            ASSERT_TRUE(tables.value()->dbPeople->append().ok());
            ASSERT_TRUE(tables.value()->dbPeople->setInteger("IDX", i).ok());
            ASSERT_TRUE(tables.value()->dbPeople->setText("FIO", QStringLiteral("Иванов %1").arg(21 - i)).ok());
            ASSERT_TRUE(tables.value()->dbPeople->post().ok());
        }
    }
    ASSERT_TRUE(QFile::remove(QDir(data).filePath("patients.mdx")));
}

} // namespace

TEST(AppTables, OpeningStartsTheRegisterTagOfTheListsFirstOrder)
{
    QTemporaryDir program;
    const QString data = program.filePath("Data");
    writeTwentyPupilsWithoutIndex(data, program.path());
    auto tables = openAppTables(data, program.path());
    ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
    AppTables &t = *tables.value();
    ASSERT_EQ(t.rdb->registerNameTag(), "F");
    EXPECT_TRUE(t.pdb->isTagBuilt("F"));
    for (const char *other : {"I", "X", "B", "A", "U", "C", "P"})
        EXPECT_FALSE(t.pdb->isTagBuilt(other)) << other;
    t.close();
    ASSERT_TRUE(QFile::remove(QDir(data).filePath("patients.mdx")));
    ASSERT_TRUE(t.reopen().ok());
    EXPECT_TRUE(t.pdb->isTagBuilt("F"));
    EXPECT_FALSE(t.pdb->isTagBuilt("I"));
    ASSERT_TRUE(t.pdb->setIndexTag("F").ok());
    ASSERT_TRUE(t.pdb->first());
    EXPECT_EQ(t.pdb->integer("IDX"), 20);
}

// The program opens its tables before its first paint and starts the list's
// order only after it: opened without it, the register's tags are built
// when asked for, the list's first one when prepareListOrder() starts it.
TEST(AppTables, OpeningCanLeaveTheListsFirstOrderForLater)
{
    QTemporaryDir program;
    const QString data = program.filePath("Data");
    writeTwentyPupilsWithoutIndex(data, program.path());
    auto tables = openAppTables(data, program.path(), false);
    ASSERT_TRUE(tables.ok()) << tables.message().toStdString();
    AppTables &t = *tables.value();
    ASSERT_EQ(t.rdb->registerNameTag(), "F");
    EXPECT_EQ(t.pdb->tagState("F"), dbf::TagState::Unbuilt);
    t.close();
    t.prepareListOrder(); // a closed register has no records to order
    ASSERT_TRUE(t.reopen().ok());
    EXPECT_NE(t.pdb->tagState("F"), dbf::TagState::Unbuilt) << "the reopening starts it";
    t.prepareListOrder();
    EXPECT_NE(t.pdb->tagState("F"), dbf::TagState::Unbuilt);
    ASSERT_TRUE(t.pdb->setIndexTag("F").ok());
    ASSERT_TRUE(t.pdb->first());
    EXPECT_EQ(t.pdb->integer("IDX"), 20);
}
