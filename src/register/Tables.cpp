#include "register/Tables.h"

namespace talvis::tables {

using dbf::FieldDef;
using dbf::FieldType;
using dbf::TableDef;
using dbf::TableLevel;
using dbf::TagDef;

namespace {

QList<FieldDef> peopleFields()
{
    return {
        {"IDX", FieldType::Integer, 4, 0},
        {"FIO", FieldType::Character, 60, 0},
        {"SEX", FieldType::Character, 1, 0},
        {"BIRTHDAY", FieldType::Date, 8, 0},
        {"ADDRESS", FieldType::Character, 80, 0},
        {"INSURANCE", FieldType::Character, 11, 0},
        {"MINSURANCE", FieldType::Character, 16, 0},
        {"BIRTHCERT", FieldType::Character, 15, 0},
        {"RUPASSPORT", FieldType::Character, 10, 0},
        {"RUPASSUED", FieldType::Character, 80, 0},
        {"RUPASSUEDD", FieldType::Date, 8, 0},
        {"INFO", FieldType::Memo, 10, 0},
        {"LASTLOG", FieldType::Integer, 4, 0},
    };
}

QList<TagDef> peopleTags(bool insuranceAndCertUnique)
{
    return {
        {"I", "IDX", false, false},
        {"F", "FIO", false, false},
        {"X", "SEX", false, false},
        {"B", "DTOS(BIRTHDAY)", false, false},
        {"A", "ADDRESS", false, false},
        {"U", "INSURANCE", insuranceAndCertUnique, false},
        {"C", "BIRTHCERT", insuranceAndCertUnique, false},
        {"P", "RUPASSPORT", true, false},
    };
}

} // namespace

TableDef peopleDef()
{
    return {kPeopleFile, TableLevel::DBase7, peopleFields(), peopleTags(true)};
}

TableDef peopleReaderDef()
{
    return {kPeopleFile, TableLevel::DBase7, peopleFields(), peopleTags(false)};
}

TableDef workingListDef()
{
    return {"tabrpt",
            TableLevel::FoxPro,
            {
                {"IDX", FieldType::Integer, 4, 0},
                {"CHK", FieldType::Logical, 1, 0},
                {"FIO", FieldType::Character, 60, 0},
                {"SEX", FieldType::Character, 1, 0},
                {"BIRTHDAY", FieldType::Date, 8, 0},
                {"ADDRESS", FieldType::Character, 80, 0},
                {"SCHOOL", FieldType::Numeric, 6, 0},
                {"CLASS", FieldType::Numeric, 6, 0},
                {"LETTER", FieldType::Character, 20, 0},
                {"LASTLOG", FieldType::Integer, 4, 0},
                {"INSURANCE", FieldType::Character, 20, 0},
                {"MINSURANCE", FieldType::Character, 16, 0},
            },
            {
                {"I", "IDX", true, false},
                {"F", "FIO", false, true},
                {"X", "SEX", false, false},
                {"B", "DTOS(BIRTHDAY)", false, false},
                {"A", "ADDRESS", false, true},
                {"ALL", "STR(SCHOOL,5)+STR(CLASS,2)+LETTER+SUBSTR(FIO,1,40)", false, false},
            }};
}

TableDef caliperDef()
{
    return {kCaliperFile,
            TableLevel::FoxPro,
            {
                {"IDX", FieldType::Numeric, 9, 0},
                {"DATE", FieldType::Date, 8, 0},
                {"CHEST", FieldType::Numeric, 4, 0},
                {"MIDAXILLAR", FieldType::Numeric, 4, 0},
                {"ABDOMINAL", FieldType::Numeric, 4, 0},
                {"SUPRAILIAC", FieldType::Numeric, 4, 0},
                {"TRICEP", FieldType::Numeric, 4, 0},
                {"RES", FieldType::Character, 60, 0},
                {"PROZ", FieldType::Numeric, 18, 8},
            },
            {{"I", "IDX", false, false}}};
}

} // namespace talvis::tables
