/*
 * Builds the definitions of the register, the working list and the measurement table as plain
 * values: a name, a level, the fields in record order and the index tags. Both register
 * definitions draw on the same field and tag helpers, so they differ only in whether U and C are
 * unique. The working list repeats register field names because its rows are filled from register
 * records by name. Nothing is kept between calls.
 */
#include "register/Tables.h"

namespace talvis::tables {

using dbf::FieldDef;
using dbf::FieldType;
using dbf::TableDef;
using dbf::TableLevel;
using dbf::TagDef;

namespace {

// DTOS gives a date as YYYYMMDD text, so comparing keys as text puts dates in time order: 20091231
// comes before 20100101.
QString dtos(const char *dateField) { return QStringLiteral("DTOS(%1)").arg(QLatin1String(dateField)); }

// School, class, letter, then the name: the working list's order by class.
QString classOrderExpression()
{
    // STR pads numbers with blanks on the left, so class 9 sorts before class 10 even as text.
    // Rows made from the register leave the first three parts empty and therefore equal; there the
    // first 40 characters of the name decide, then the record number.
    return QStringLiteral("STR(%1,5)+STR(%2,2)+%3+SUBSTR(%4,1,40)")
        .arg(QLatin1String(listField::kSchool), QLatin1String(listField::kClass), QLatin1String(listField::kLetter),
             QLatin1String(peopleField::kFio));
}

QList<FieldDef> peopleFields()
{
    return {
        {peopleField::kIdx, FieldType::Integer, 4, 0},
        {peopleField::kFio, FieldType::Character, 60, 0},
        {peopleField::kSex, FieldType::Character, 1, 0},
        {peopleField::kBirthday, FieldType::Date, 8, 0},
        {peopleField::kAddress, FieldType::Character, 80, 0},
        {peopleField::kInsurance, FieldType::Character, 11, 0},
        {peopleField::kMedIns, FieldType::Character, 16, 0},
        {peopleField::kBirthCert, FieldType::Character, 15, 0},
        {peopleField::kRuPass, FieldType::Character, 10, 0},
        {peopleField::kRuPassIssuedBy, FieldType::Character, 80, 0},
        {peopleField::kRuPassIssuedOn, FieldType::Date, 8, 0},
        {peopleField::kInfo, FieldType::Memo, 10, 0},
        {peopleField::kLastLog, FieldType::Integer, 4, 0},
    };
}

QList<TagDef> peopleTags(bool insuranceAndCertUnique)
{
    // WorkingList takes its name order from F as long as the expression matches the list's own F
    // tag and the last value, ignoreCase, is false; otherwise it has to sort the names itself.
    return {
        {"I", peopleField::kIdx, false, false},
        {"F", peopleField::kFio, false, false},
        {"X", peopleField::kSex, false, false},
        {"B", dtos(peopleField::kBirthday), false, false},
        {"A", peopleField::kAddress, false, false},
        {"U", peopleField::kInsurance, insuranceAndCertUnique, false},
        {"C", peopleField::kBirthCert, insuranceAndCertUnique, false},
        {"P", peopleField::kRuPass, true, false},
    };
}

} // namespace

TableDef peopleDef() { return {kPeopleFile, TableLevel::DBase7, peopleFields(), peopleTags(true)}; }

TableDef peopleReaderDef() { return {kPeopleFile, TableLevel::DBase7, peopleFields(), peopleTags(false)}; }

TableDef workingListDef()
{
    // WorkingListRows::plan looks up CHK and the copied fields by name and fails if one is missing
    // or its type differs from the register's. Text lengths may differ: INSURANCE has 11 bytes
    // there and 20 here, the rest being blanks.
    return {"tabrpt",
            TableLevel::FoxPro,
            {
                {peopleField::kIdx, FieldType::Integer, 4, 0},
                {listField::kMark, FieldType::Logical, 1, 0},
                {peopleField::kFio, FieldType::Character, 60, 0},
                {peopleField::kSex, FieldType::Character, 1, 0},
                {peopleField::kBirthday, FieldType::Date, 8, 0},
                {peopleField::kAddress, FieldType::Character, 80, 0},
                {listField::kSchool, FieldType::Numeric, 6, 0},
                {listField::kClass, FieldType::Numeric, 6, 0},
                {listField::kLetter, FieldType::Character, 20, 0},
                {peopleField::kLastLog, FieldType::Integer, 4, 0},
                {peopleField::kInsurance, FieldType::Character, 20, 0},
                {peopleField::kMedIns, FieldType::Character, 16, 0},
            },
            {
                {"I", peopleField::kIdx, true, false},
                {"F", peopleField::kFio, false, true},
                {"X", peopleField::kSex, false, false},
                {"B", dtos(peopleField::kBirthday), false, false},
                {"A", peopleField::kAddress, false, true},
                {"ALL", classOrderExpression(), false, false},
            }};
}

TableDef caliperDef()
{
    return {kCaliperFile,
            TableLevel::FoxPro,
            {
                {caliperField::kIdx, FieldType::Numeric, 9, 0},
                {caliperField::kDate, FieldType::Date, 8, 0},
                {caliperField::kChest, FieldType::Numeric, 4, 0},
                {caliperField::kMidaxillar, FieldType::Numeric, 4, 0},
                {caliperField::kAbdominal, FieldType::Numeric, 4, 0},
                {caliperField::kSuprailiac, FieldType::Numeric, 4, 0},
                {caliperField::kTricep, FieldType::Numeric, 4, 0},
                {caliperField::kConclusion, FieldType::Character, 60, 0},
                {caliperField::kPercent, FieldType::Numeric, 18, 8},
            },
            {{"I", caliperField::kIdx, false, false}}};
}

} // namespace talvis::tables
