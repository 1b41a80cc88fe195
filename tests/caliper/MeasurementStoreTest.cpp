/*
 * Pushes one caliper measurement through a dBASE table in a temporary directory and checks it from
 * both sides: field by field under the dBASE names, and as a whole through MeasurementStore. The
 * store works on the table's current record, so the tests append a record, fill it, post it and
 * move to it before reading. A second case covers an empty table and a record with no date.
 */
#include "caliper/MeasurementStore.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvis;

namespace {

// Each value lands in its own field (checked by name, as another dBASE
// program reads the file), and reads back whole through the store.
TEST(MeasurementStore, WritesEachValueToItsFieldAndReadsItBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto opened = dbf::Table::open(dir.path(), tables::caliperDef());
    ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    dbf::Table &table = *opened.value();

    Measurement m;
    m.idx = 42;
    m.date = QDate(2024, 3, 5);
    // Five different values, so that two swapped fields cannot pass. The position counts: the
    // first goes to SUPRAILIAC and the last to TRICEP.
    m.folds = {11, 22, 33, 44, 55};
    m.fatPercent = 17.25;
    m.conclusion = QStringLiteral("Норма");
    ASSERT_TRUE(table.append().ok());
    ASSERT_TRUE(MeasurementStore::write(table, m).ok());
    ASSERT_TRUE(table.post().ok());
    ASSERT_TRUE(table.first());

    const struct {
        const char *field;
        qint64 value;
    } folds[] = {{"SUPRAILIAC", 11}, {"ABDOMINAL", 22}, {"CHEST", 33}, {"MIDAXILLAR", 44}, {"TRICEP", 55}};
    for (const auto &f : folds)
        EXPECT_EQ(table.integer(QString::fromLatin1(f.field)), f.value) << f.field;
    EXPECT_EQ(table.integer(QStringLiteral("IDX")), 42);
    EXPECT_EQ(table.date(QStringLiteral("DATE")), QDate(2024, 3, 5));
    EXPECT_EQ(table.text(QStringLiteral("RES")), QStringLiteral("Норма"));
    // A field with no number would come back as 0 here and fail against 17.25.
    EXPECT_DOUBLE_EQ(table.number(QStringLiteral("PROZ")).value_or(0), 17.25);

    const Measurement back = MeasurementStore::read(table);
    EXPECT_EQ(back.idx, m.idx);
    EXPECT_EQ(back.date, m.date);
    EXPECT_EQ(back.folds, m.folds);
    EXPECT_DOUBLE_EQ(back.fatPercent, m.fatPercent);
    EXPECT_EQ(back.conclusion, m.conclusion);
    EXPECT_TRUE(MeasurementStore::holdsMeasurement(table));
    EXPECT_EQ(MeasurementStore::conclusion(table), QStringLiteral("Норма"));
}

TEST(MeasurementStore, ARecordWithoutADateHoldsNoMeasurement)
{
    QTemporaryDir dir;
    auto opened = dbf::Table::open(dir.path(), tables::caliperDef());
    ASSERT_TRUE(opened.ok());
    dbf::Table &table = *opened.value();
    EXPECT_FALSE(MeasurementStore::holdsMeasurement(table)); // no record at all
    ASSERT_TRUE(table.append().ok());
    ASSERT_TRUE(table.setInteger(QStringLiteral("IDX"), 7).ok());
    ASSERT_TRUE(table.post().ok());
    ASSERT_TRUE(table.first());
    // The posted record carries only IDX, and that does not make it a measurement. Reading it
    // still works and gives a null date and zero folds.
    EXPECT_FALSE(MeasurementStore::holdsMeasurement(table));
    const Measurement read = MeasurementStore::read(table);
    EXPECT_EQ(read.idx, 7);
    EXPECT_TRUE(read.date.isNull());
    EXPECT_EQ(read.folds, (caliper::FoldSlots{}));
}

} // namespace
