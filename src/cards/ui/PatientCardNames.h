#pragma once

// The objectNames of the patient card's controls: the names the window's design
// gives them, which tests and the controllers look them up by. Every name
// is spelt here once.
namespace talvis::PatientCardNames {
inline constexpr char fmAddRec[] = "fmAddRec";
inline constexpr char edFIO[] = "edFIO";
inline constexpr char rgSex[] = "rgSex";
inline constexpr char rgSex_m[] = "rgSex_m";
inline constexpr char rgSex_f[] = "rgSex_f";
inline constexpr char edBDay[] = "edBDay";
inline constexpr char edToday[] = "edToday";
inline constexpr char edAddress[] = "edAddress";
inline constexpr char edInsurance[] = "edInsurance";
inline constexpr char edMedIns[] = "edMedIns";
inline constexpr char edBirthCert[] = "edBirthCert";
inline constexpr char edRuPass[] = "edRuPass";
inline constexpr char dtRuPassIssued[] = "dtRuPassIssued";
inline constexpr char edRuPassIssued[] = "edRuPassIssued";
inline constexpr char edMisc[] = "edMisc";
inline constexpr char btOK[] = "btOK";
inline constexpr char bt[] = "bt";
inline constexpr char btCancel[] = "btCancel";
// Each field's caption is named "lb_" and the field's name.
inline constexpr char captionPrefix[] = "lb_";

} // namespace talvis::PatientCardNames
