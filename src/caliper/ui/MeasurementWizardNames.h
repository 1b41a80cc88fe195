#pragma once

// The objectNames of the measurement wizard's controls: the names the window's design
// gives them, which tests and the controllers look them up by. Every name
// is spelt here once.
namespace talvis::MeasurementWizardNames {
inline constexpr char fmStat[] = "fmStat";
inline constexpr char pnlHeader[] = "pnlHeader";
inline constexpr char lblTitle[] = "lblTitle";
inline constexpr char lblSubtitle[] = "lblSubtitle";
inline constexpr char JvWizard1[] = "JvWizard1";
inline constexpr char ButtonBar[] = "ButtonBar";
inline constexpr char StartButton[] = "StartButton";
inline constexpr char LastButton[] = "LastButton";
inline constexpr char BackButton[] = "BackButton";
inline constexpr char NextButton[] = "NextButton";
inline constexpr char FinishButton[] = "FinishButton";
inline constexpr char CancelButton[] = "CancelButton";
inline constexpr char pnlBottom[] = "pnlBottom";
inline constexpr char TimeStep[] = "TimeStep";
inline constexpr char lblFormula[] = "lblFormula";
inline constexpr char pnlDate[] = "pnlDate";
inline constexpr char lblDate[] = "lblDate";
inline constexpr char edtDate[] = "edtDate";
inline constexpr char lbl8[] = "lbl8";
inline constexpr char lbl_proz[] = "lbl_proz";
inline constexpr char lbl6[] = "lbl6";
inline constexpr char lbl_zakl[] = "lbl_zakl";
// Pages are "JvWizardInteriorPage1" to "JvWizardInteriorPage6", the steps' value
// fields "ed_1" to "ed_4", the conclusion's fold slots "edt1" to "edt5" with their
// captions "lbl1" to "lbl5", the units "lblUnit1" to "lblUnit4"; the site pictures
// take MeasurementWizard::itemName().

} // namespace talvis::MeasurementWizardNames
