// Import and export on a disk that fills up: the import stops at the record
// that no longer fits with the table error and keeps every row before it;
// the export reports its write error; the register stays readable and whole.
#include "ExchangeFixtures.h"

#include "exchange/export/ExportTableToCsv.h"
#include "exchange/import/ImportError.h"
#include "exchange/import/PupilImport.h"
#include "support/ScratchMount.h"

using namespace talvis;
using namespace talvis::exchange;
using namespace talvis::test;

namespace {

// The groups of the dotted form come as day, month, year, so 01.09.2015 in the list must be stored
// as 1 September 2015; the second form puts the year first and no row here uses it.
const QString kPattern = QStringLiteral("FIO;SEX;BIRTHDAY;ADDRESS\r\n(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n"
                                        "(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n");

// The number is padded to five digits, so pupil(7) ends in 00007. Each name is different, and a
// lost or swapped row shows up in the comparison.
QString pupil(int i) { return QStringLiteral("Ученикова Анна %1").arg(i, 5, 10, QChar(u'0')); }

} // namespace

TEST(FullDiskExchange, ImportStopsAtTheRecordThatDoesNotFitAndKeepsTheRowsBefore)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("Data");
    ScratchMount mount;
    if (!mount.mountTinyDisk(data, 256))
        GTEST_SKIP() << "mounting a tiny disk is not permitted here";
    QString csv;
    // A name (20 characters) and an address (at least 19) make 3000 rows at least 117,000
    // characters, far beyond the 64 KiB left free below.
    for (int i = 1; i <= 3000; ++i)
        csv += pupil(i) + QStringLiteral(";ж;01.09.2015;ул. Школьная, дом %1\r\n").arg(i);
    writeCp1251(dir.filePath("list.csv"), csv);
    writeCp1251(dir.filePath("IMPORT.PTN"), kPattern);

    int imported = 0;
    {
        auto people = dbf::Table::open(data, tables::peopleDef());
        ASSERT_TRUE(people.ok()) << people.message().toStdString();
        // Filled only after the table is open, so that the space runs out while records are added
        // and not while the table files are created.
        ASSERT_TRUE(mount.fillLeaving(64 * 1024));
        auto outcome = importPupilList(*people.value(), dir.filePath("list.csv"), dir.filePath("IMPORT.PTN"),
                                       QDateTime(QDate(2025, 9, 1), QTime(9, 0)));
        // A stopped import still returns a result: the error sits in failure, next to the number
        // of rows imported before it.
        ASSERT_TRUE(outcome.ok()) << outcome.message().toStdString();
        ASSERT_TRUE(outcome->failure.has_value()) << "the disk never filled";
        EXPECT_EQ(outcome->failure->error.typeName, importerrors::kTable);
        EXPECT_TRUE(outcome->failure->error.message.startsWith(QStringLiteral("Не удалось")))
            << outcome->failure->error.message.toStdString();
        EXPECT_TRUE(outcome->failure->boxText().startsWith(QStringLiteral("Исключение при импорте на строке")));
        imported = outcome->imported;
        EXPECT_GT(imported, 0);
        EXPECT_LT(imported, 3000);
    }
    // The table was closed with the block above; space is freed before it is opened again, so the
    // check does not meet the full disk itself.
    mount.unfill();
    auto people = dbf::Table::open(data, tables::peopleDef());
    ASSERT_TRUE(people.ok()) << people.message().toStdString();
    dbf::Table &table = *people.value();
    // Without a filter or an index tag the walk goes in record order, which lets row i be compared
    // with pupil(i).
    table.setFiltered(false);
    ASSERT_TRUE(table.setIndexTag(QString()).ok());
    const int count = table.exactCount();
    // The record that failed may still have reached the table: after 700 imported rows both 700
    // and 701 pass. An extra row must be whole too, since the loop below checks it like the
    // others.
    EXPECT_TRUE(count == imported || count == imported + 1) << count << " rows, " << imported << " imported";
    int i = 0;
    for (bool found = table.first(); found; found = table.next()) {
        ++i;
        EXPECT_EQ(table.text("FIO"), pupil(i));
        EXPECT_EQ(table.text("ADDRESS"), QStringLiteral("ул. Школьная, дом %1").arg(i));
        EXPECT_EQ(table.date("BIRTHDAY"), QDate(2015, 9, 1));
    }
    EXPECT_EQ(i, count);
}

TEST(FullDiskExchange, ExportOntoAFullDiskReportsTheWriteErrorAndLeavesTheRegister)
{
    RegisterFolder folder;
    for (int i = 1; i <= 300; ++i)
        folder.addPatient(i, pupil(i));
    // Taken before the export, to be compared with the rows read after the reopen.
    const QList<QStringList> before = folder.rows({"IDX", "FIO"});
    ScratchMount mount;
    const QString disk = folder.file("usb");
    if (!mount.mountTinyDisk(disk, 64))
        GTEST_SKIP() << "mounting a tiny disk is not permitted here";
    // The names alone come to 300 × 20 = 6000 characters, so the CSV cannot fit into 4096 bytes.
    ASSERT_TRUE(mount.fillLeaving(4096));
    auto written = writeTableToCsv(*folder.people, disk + "/all.csv");
    // As with the import, the write error comes inside a successful result, as a type and a
    // message.
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    ASSERT_TRUE(written->errorType.has_value());
    EXPECT_EQ(*written->errorType, "EWriteError");
    EXPECT_TRUE(written->errorMessage.startsWith(QStringLiteral("Не удалось записать файл")))
        << written->errorMessage.toStdString();
    EXPECT_TRUE(written->errorMessage.contains("all.csv"));
    folder.reopen();
    EXPECT_EQ(folder.rows({"IDX", "FIO"}), before);
}
