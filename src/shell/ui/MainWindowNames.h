/*
 * Holds one character array per control, with its text the same as its identifier, to be passed to
 * name lookups such as QObject::findChild. A misspelt constant stops the build, while a misspelt
 * literal at a call site would compile and find nothing at run time. The arrays are inline, so all
 * sources that include the header share one copy of each.
 */
#pragma once

// The objectNames of the main window's controls: the names the window's design
// gives them, which tests and the controllers look them up by. Every name
// is spelt here once.
namespace talvis::MainWindowNames {
// The only constant here without a member of the same name in MainWindow.
inline constexpr char frm[] = "frm";
inline constexpr char PgCtl[] = "PgCtl";
inline constexpr char tabSettings[] = "tabSettings";
inline constexpr char tsBegin[] = "tsBegin";
inline constexpr char pgcSettings[] = "pgcSettings";
inline constexpr char tsMainSettings[] = "tsMainSettings";
inline constexpr char btSaveSettings[] = "btSaveSettings";
inline constexpr char lblNameOffice[] = "lblNameOffice";
inline constexpr char NameOffice[] = "NameOffice";
inline constexpr char lbl1[] = "lbl1";
inline constexpr char cbCl[] = "cbCl";
inline constexpr char ledFDKCl[] = "ledFDKCl";
inline constexpr char lbClRaw[] = "lbClRaw";
inline constexpr char cbShowDelRec[] = "cbShowDelRec";
inline constexpr char cbCanSelectSeveral[] = "cbCanSelectSeveral";
inline constexpr char btExportAll[] = "btExportAll";
inline constexpr char btImp[] = "btImp";
inline constexpr char btFixIndices[] = "btFixIndices";
inline constexpr char btRestore[] = "btRestore";
inline constexpr char lblKeepBackups[] = "lblKeepBackups";
inline constexpr char edKeepBackups[] = "edKeepBackups";
// The dialog is made on the first call of MainWindow::dlgImport(), so a lookup by this name before
// that call finds nothing.
inline constexpr char dlgImport[] = "dlgImport";
inline constexpr char pnl_nastr[] = "pnl_nastr";
inline constexpr char rollFilters[] = "rollFilters";
inline constexpr char cbBySexFlt[] = "cbBySexFlt";
inline constexpr char rgBySex[] = "rgBySex";
inline constexpr char rbBySexM[] = "rbBySexM";
inline constexpr char rbBySexF[] = "rbBySexF";
inline constexpr char cbByBDayFlt[] = "cbByBDayFlt";
inline constexpr char edByBDay[] = "edByBDay";
inline constexpr char cbByAddressFlt[] = "cbByAddressFlt";
inline constexpr char ByAddress[] = "ByAddress";
inline constexpr char btApply[] = "btApply";
inline constexpr char lbCurFilters[] = "lbCurFilters";
inline constexpr char pb1[] = "pb1";
inline constexpr char splMain[] = "splMain";
inline constexpr char pnlPeople[] = "pnlPeople";
inline constexpr char rdbgr[] = "rdbgr";
inline constexpr char pnlSearch[] = "pnlSearch";
inline constexpr char lblSearch[] = "lblSearch";
inline constexpr char edSearch[] = "edSearch";
inline constexpr char btFind[] = "btFind";
inline constexpr char lbSrchd[] = "lbSrchd";
inline constexpr char btPplAppend[] = "btPplAppend";
inline constexpr char pnlCal[] = "pnlCal";
inline constexpr char dbgrd_cal[] = "dbgrd_cal";
inline constexpr char lbRes[] = "lbRes";
inline constexpr char BitBtn1[] = "BitBtn1";
inline constexpr char btn_plant[] = "btn_plant";
inline constexpr char wbrep[] = "wbrep";
inline constexpr char stat[] = "stat";
// MainWindow::statPanel(0) returns this label; every other index returns statPanel1.
inline constexpr char statPanel0[] = "statPanel0";
inline constexpr char statPanel1[] = "statPanel1";
// A QTimer is a QObject but not a QWidget, so a lookup for widgets misses it; ask for QTimer or
// QObject.
inline constexpr char statTimer[] = "statTimer";

} // namespace talvis::MainWindowNames
