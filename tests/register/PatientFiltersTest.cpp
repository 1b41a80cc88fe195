/*
 * Checks how filter controls and a quick search become a table filter, and the small text helpers
 * beside that. The main test applies each filter to a real register table and compares the IDX
 * values it lets through, so the filter's wording may change as long as the selection holds. The
 * other tests compare returned texts and characters directly, so there the exact wording counts.
 */
#include "register/PatientFilters.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace talvis::filters;

namespace {
// The values are filled in even when their switch is off, which lets a case show that a
// switched-off value is ignored.
FilterControls controls(bool bySex, const char *sex, bool byYear, int year, bool byAddress = false,
                        const char *address = "")
{
    FilterControls c;
    c.bySex = bySex;
    c.sex = QString::fromUtf8(sex);
    c.byBirthYear = byYear;
    c.birthYear = year;
    c.byAddress = byAddress;
    c.address = QString::fromUtf8(address);
    return c;
}
} // namespace

// The filter the controls and the quick search make, applied to a register,
// selects these pupils.
TEST(PatientFilters, ControlsAndSearchSelectTheirPupils)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto opened = talvis::dbf::Table::open(dir.path(), talvis::tables::peopleDef());
    ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    talvis::dbf::Table &people = *opened.value();
    // Sex is entered in both letter cases, and four surnames begin with "Ив" so that searches of
    // different length part them.
    const struct {
        qint64 idx;
        const char *fio, *sex;
        QDate birthday;
    } pupils[] = {
        {1, "Иванова Анна", "ж", QDate(2005, 3, 1)},  {2, "Иванов Олег", "м", QDate(2005, 7, 2)},
        {3, "Сидорова Вера", "Ж", QDate(2005, 1, 9)}, {4, "Петров Пётр", "М", QDate(1998, 2, 3)},
        {5, "Ивлев Иван", "м", QDate(1999, 5, 6)},    {6, "О'Нил Шон", "м", QDate(2006, 8, 9)},
        {7, "Иванченко Зоя", "ж", QDate(2004, 4, 4)},
    };
    for (const auto &p : pupils) {
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), p.idx).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QString::fromUtf8(p.fio)).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QString::fromUtf8(p.sex)).ok());
        ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), p.birthday).ok());
        ASSERT_TRUE(people.post().ok());
    }

    const QList<qint64> everyone{1, 2, 3, 4, 5, 6, 7};
    // Girls of 2005 are 1 and 3, as 7 was born in 2004; the search "Ива" then drops Сидорова. Year
    // 199 matches on three characters, 1998 and 1999. "Иван" leaves out 5, Ивлев Иван, because the
    // name must begin with it.
    struct Case {
        const char *name;
        FilterControls c;
        const char *search;
        QList<qint64> selected;
    } cases[] = {
        {"nothing", controls(false, "м", false, 0), "", everyone},
        {"year 0 gives no part", controls(false, "м", true, 0), "", everyone},
        {"year off ignores value", controls(false, "м", false, 2005), "", everyone},
        {"girls 2005, either letter case", controls(true, "ж", true, 2005), "", {1, 3}},
        {"girls 2005 with search", controls(true, "ж", true, 2005), "Ива", {1}},
        {"boys, either letter case", controls(true, "м", false, 0), "", {2, 4, 5, 6}},
        {"short year compares fewer characters", controls(false, "м", true, 199), "", {4, 5}},
        {"search alone: names starting so", controls(false, "м", false, 0), "Иван", {1, 2, 7}},
        {"a quote in the search", controls(false, "м", false, 0), "О'Нил", {6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString filter = withQuickSearch(QString::fromUtf8(c.search), buildPatientFilter(c.c));
        // Each filter replaces the one before it, so the cases can share one table.
        ASSERT_TRUE(people.setFilter(filter).ok()) << filter.toStdString();
        QList<qint64> selected;
        for (bool more = people.first(); more; more = people.next())
            selected << people.integer(QStringLiteral("IDX")).value_or(-1);
        // Sorted because the test is about which pupils are selected, not their order.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selected) << filter.toStdString();
    }
}

TEST(PatientFilters, DescriptionOfActiveFilters)
{
    EXPECT_EQ(describeFilters(controls(false, "м", false, 0)), QString());
    EXPECT_EQ(describeFilters(controls(true, "м", true, 2005, true, "шк")),
              QString::fromUtf8("(мальчики, д/р 2005-XX-XX, в адресе \"шк\")"));
    // A switch that is on adds nothing when its value is empty: year 0 and the blank address both
    // drop out.
    EXPECT_EQ(describeFilters(controls(true, "ж", true, 0, true, "")), QString::fromUtf8("(девочки)"));
}

TEST(PatientFilters, PadDatePattern)
{
    EXPECT_EQ(padDatePattern("2005", u'X'), "2005-XX-XX");
    // Missing digits are filled up to eight before the dashes go in, so a partial year is padded
    // too.
    EXPECT_EQ(padDatePattern("19", u'X'), "19XX-XX-XX");
    EXPECT_EQ(padDatePattern("20051231", u'X'), "2005-12-31");
}

TEST(PatientFilters, UpCaseOnlyLatinAndCyrillicLetters)
{
    EXPECT_EQ(upCaseCp1251(u'и'), QChar(u'И'));
    EXPECT_EQ(upCaseCp1251(u'я'), QChar(u'Я'));
    EXPECT_EQ(upCaseCp1251(u'z'), QChar(u'Z'));
    // The letter ё lies outside the а to я range in CP1251 and is left as it is.
    EXPECT_EQ(upCaseCp1251(u'ё'), QChar(u'ё'));
    EXPECT_EQ(upCaseCp1251(u'И'), QChar(u'И'));
    EXPECT_EQ(upCaseCp1251(u'5'), QChar(u'5'));
}

TEST(PatientFilters, CurrentPatient)
{
    EXPECT_EQ(patientFilter(15), "(IDX=15)");
    // Zero still gives a condition, not an empty filter that would let every record through.
    EXPECT_EQ(patientFilter(0), "(IDX=0)");
}
