#pragma once

#include "platform/dbf/Layout.h"

// Definitions of the program's tables: the patient register, the working list
// shown in the main grid and the measurement records. Patients are joined
// everywhere on the integer IDX.
namespace talvis::tables {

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
