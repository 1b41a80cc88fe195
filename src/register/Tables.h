#pragma once

#include "platform/dbf/Layout.h"

// Definitions of the program's tables: the patient register, the working list
// shown in the main grid and the measurement records. Patients are joined
// everywhere on the integer IDX.
namespace talvis::tables {

// Field names. They are spelt here once: the definitions below and the stores
// (PatientStore, MeasurementStore) take them from here, and every other piece
// of code asks the stores.
namespace peopleField {
inline constexpr char kIdx[] = "IDX";
inline constexpr char kFio[] = "FIO";
inline constexpr char kSex[] = "SEX";
inline constexpr char kBirthday[] = "BIRTHDAY";
inline constexpr char kAddress[] = "ADDRESS";
inline constexpr char kInsurance[] = "INSURANCE";
inline constexpr char kMedIns[] = "MINSURANCE";
inline constexpr char kBirthCert[] = "BIRTHCERT";
inline constexpr char kRuPass[] = "RUPASSPORT";
inline constexpr char kRuPassIssuedBy[] = "RUPASSUED";
inline constexpr char kRuPassIssuedOn[] = "RUPASSUEDD";
inline constexpr char kInfo[] = "INFO";
inline constexpr char kLastLog[] = "LASTLOG";
} // namespace peopleField

// The working list's own fields; the others it shares with the register.
namespace listField {
inline constexpr char kMark[] = "CHK";
inline constexpr char kSchool[] = "SCHOOL";
inline constexpr char kClass[] = "CLASS";
inline constexpr char kLetter[] = "LETTER";
} // namespace listField

namespace caliperField {
inline constexpr char kIdx[] = "IDX";
inline constexpr char kDate[] = "DATE";
inline constexpr char kChest[] = "CHEST";
inline constexpr char kMidaxillar[] = "MIDAXILLAR";
inline constexpr char kAbdominal[] = "ABDOMINAL";
inline constexpr char kSuprailiac[] = "SUPRAILIAC";
inline constexpr char kTricep[] = "TRICEP";
inline constexpr char kConclusion[] = "RES";
inline constexpr char kPercent[] = "PROZ";
} // namespace caliperField

inline constexpr char kPeopleFile[] = "patients.dbf";
inline constexpr char kCaliperFile[] = "caliper.dbf";
// Folder of the measurement table, relative to the program's folder.
inline constexpr char kCaliperFolder[] = "data\\";

// The register as the editing cursor (dbPeople) declares it: tags U, C and P unique.
dbf::TableDef peopleDef();
// The register as the list builder's read-only cursor (pdb) declares it: only P unique.
dbf::TableDef peopleReaderDef();
// The working list (rdb), held in memory.
dbf::TableDef workingListDef();
// The measurement records (dbf_cal), FoxPro flavour.
dbf::TableDef caliperDef();

// Tag that is active on the working list after it opens.
inline constexpr char kWorkingListDefaultTag[] = "F";

} // namespace talvis::tables
