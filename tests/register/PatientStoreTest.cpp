/*
 * Checks the mapping between a register record and a Patient from two sides. The first test writes
 * one record by column name into a people table in a temporary directory, then has PatientStore
 * read it in full and as a summary. The second compares the names PatientStore gives with the
 * table's own definition, so a misspelt or dropped column shows up without any data.
 */
#include "register/PatientStore.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvis;

namespace {

using F = PatientStore::Field;

// Each field of a record written by name (as another dBASE program writes
// it) comes back in its own member of the Patient.
TEST(PatientStore, ReadsEveryFieldOfTheRegistersRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto opened = dbf::Table::open(dir.path(), tables::peopleDef());
    ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    dbf::Table &people = *opened.value();

    ASSERT_TRUE(people.append().ok());
    ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), 12).ok());
    // The texts all differ, so two members swapped in the mapping would fail the comparisons
    // below.
    const struct {
        const char *field;
        const char *text;
    } texts[] = {{"FIO", "Иванова Анна"},      {"SEX", "ж"},           {"ADDRESS", "ул. Лесная, 3"},
                 {"INSURANCE", "11223344595"}, {"MINSURANCE", "7777"}, {"BIRTHCERT", "II-АБ 123456"},
                 {"RUPASSPORT", "4500123456"}, {"RUPASSUED", "ОВД"},   {"INFO", "аллергия"}};
    for (const auto &t : texts)
        ASSERT_TRUE(people.setText(QString::fromLatin1(t.field), QString::fromUtf8(t.text)).ok()) << t.field;
    ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), QDate(2010, 4, 1)).ok());
    ASSERT_TRUE(people.setDate(QStringLiteral("RUPASSUEDD"), QDate(2024, 5, 6)).ok());
    ASSERT_TRUE(people.post().ok());
    // read() is given the table and no record number, so the cursor is first put on the posted
    // record.
    ASSERT_TRUE(people.first());

    const Patient p = PatientStore::read(people);
    EXPECT_EQ(p.idx, 12);
    EXPECT_EQ(p.fio, QStringLiteral("Иванова Анна"));
    EXPECT_EQ(p.sex, QStringLiteral("ж"));
    EXPECT_EQ(p.birthday, QDate(2010, 4, 1));
    EXPECT_EQ(p.address, QStringLiteral("ул. Лесная, 3"));
    EXPECT_EQ(p.insurance, QStringLiteral("11223344595"));
    EXPECT_EQ(p.medIns, QStringLiteral("7777"));
    EXPECT_EQ(p.birthCert, QStringLiteral("II-АБ 123456"));
    EXPECT_EQ(p.ruPass, QStringLiteral("4500123456"));
    EXPECT_EQ(p.ruPassIssuedBy, QStringLiteral("ОВД"));
    EXPECT_EQ(p.ruPassIssuedOn, QDate(2024, 5, 6));
    EXPECT_EQ(p.info, QStringLiteral("аллергия"));

    const Patient summary = PatientStore::readSummary(people);
    EXPECT_EQ(summary.idx, 12);
    EXPECT_EQ(summary.fio, p.fio);
    EXPECT_EQ(summary.birthday, p.birthday);
    EXPECT_TRUE(summary.address.isEmpty()); // the summary reads no more
}

// Every name the store gives is a field of the register.
TEST(PatientStore, EveryFieldNameIsInTheRegistersDefinition)
{
    QStringList defined;
    for (const dbf::FieldDef &f : tables::peopleDef().fields)
        defined << f.name;
    // Counts from 0 through Info, so it relies on consecutive enumerators with Info last; one
    // added after Info would not be checked.
    for (int i = 0; i <= int(F::Info); ++i)
        EXPECT_TRUE(defined.contains(PatientStore::name(F(i)))) << PatientStore::name(F(i)).toStdString();
}

} // namespace
