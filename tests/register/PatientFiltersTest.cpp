#include "register/PatientFilters.h"

#include <gtest/gtest.h>

using namespace talvis::filters;

namespace {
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

TEST(PatientFilters, FilterTextsOfTheControls)
{
    struct Case {
        const char *name;
        FilterControls c;
        const char *search;
        const char *expected;
    } cases[] = {
        {"nothing", controls(false, "м", false, 0), "", ""},
        {"year 0 gives no part", controls(false, "м", true, 0), "", ""},
        {"year off ignores value", controls(false, "м", false, 2005), "", ""},
        {"girls 2005", controls(true, "ж", true, 2005), "",
         "(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))"},
        {"girls 2005 with search", controls(true, "ж", true, 2005), "Ива",
         "(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))"},
        {"boys only", controls(true, "м", false, 0), "", "((SEX='м') or (SEX='М'))"},
        {"short year compares fewer characters", controls(false, "м", true, 199), "",
         "(SUBSTR(DTOS(BIRTHDAY),1,3)='199')"},
        {"search alone", controls(false, "м", false, 0), "Иван", "(SUBSTR(FIO,1,4)='Иван')"},
        {"quote doubled", controls(false, "м", false, 0), "О'Нил", "(SUBSTR(FIO,1,5)='О''Нил')"},
    };
    for (const Case &c : cases) {
        const QString filter = withQuickSearch(QString::fromUtf8(c.search), buildPatientFilter(c.c));
        EXPECT_EQ(filter, QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(PatientFilters, DescriptionOfActiveFilters)
{
    EXPECT_EQ(describeFilters(controls(false, "м", false, 0)), QString());
    EXPECT_EQ(describeFilters(controls(true, "м", true, 2005, true, "шк")),
              QString::fromUtf8("(мальчики, д/р 2005-XX-XX, в адресе \"шк\")"));
    EXPECT_EQ(describeFilters(controls(true, "ж", true, 0, true, "")), QString::fromUtf8("(девочки)"));
}

TEST(PatientFilters, PadDatePattern)
{
    EXPECT_EQ(padDatePattern("2005", u'X'), "2005-XX-XX");
    EXPECT_EQ(padDatePattern("19", u'X'), "19XX-XX-XX");
    EXPECT_EQ(padDatePattern("20051231", u'X'), "2005-12-31");
}

TEST(PatientFilters, UpCaseOnlyLatinAndCyrillicLetters)
{
    EXPECT_EQ(upCaseCp1251(u'и'), QChar(u'И'));
    EXPECT_EQ(upCaseCp1251(u'я'), QChar(u'Я'));
    EXPECT_EQ(upCaseCp1251(u'z'), QChar(u'Z'));
    EXPECT_EQ(upCaseCp1251(u'ё'), QChar(u'ё'));
    EXPECT_EQ(upCaseCp1251(u'И'), QChar(u'И'));
    EXPECT_EQ(upCaseCp1251(u'5'), QChar(u'5'));
}

TEST(PatientFilters, CurrentPatient)
{
    EXPECT_EQ(patientFilter(15), "(IDX=15)");
    EXPECT_EQ(patientFilter(0), "(IDX=0)");
}
