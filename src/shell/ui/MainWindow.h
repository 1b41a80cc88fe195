#pragma once

#include <QList>
#include <QPointer>

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace talvis {

class RollOut;

// The main window. It only builds its controls and hands them out; every
// handler lives in a subsystem controller (see MainAssembly), which finds
// the controls through the members below or by objectName. Each control's
// objectName is the member's name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static QString designCaption() { return QStringLiteral("Тальвис"); }
    // Client area as designed.
    static constexpr int kDesignWidth = 781;
    static constexpr int kDesignHeight = 506;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The controllers living on this window are destroyed before it comes
    // apart, in the reverse order of their creation, so none of them ever
    // sees a half-destroyed window.
    void adoptController(QObject *controller);

    // Controls are reached through the members below; controllers given
    // only a QWidget use requireControl() with a MainWindowNames constant.

    // The size at which both grids show every column whole, and the
    // measurement panel's width for its three columns (once the grids have
    // their columns).
    QSize wantedSize() const;
    int measurementPanelWidth() const;

    // Status bar panels: 0 messages, 1 current patient.
    QLabel *statPanel(int index) const { return index == 0 ? statPanel0 : statPanel1; }

    // Page control and pages.
    QTabWidget *PgCtl;
    QWidget *tabSettings; // page 0 "&0 Настройки"
    QWidget *tsBegin;     // page 1 "&1 Главная"

    // Settings page, inner page "Основные настройки".
    QTabWidget *pgcSettings;
    QWidget *tsMainSettings;
    QPushButton *btSaveSettings;
    QLabel *lblNameOffice;
    QLineEdit *NameOffice;
    QLabel *lbl1;
    QComboBox *cbCl;
    QToolButton *ledFDKCl;
    QLabel *lbClRaw;
    // Hidden in the delivered window; nothing shows them.
    QCheckBox *cbShowDelRec;
    QCheckBox *cbCanSelectSeveral;
    QPushButton *btExportAll;
    QPushButton *btImp;
    QPushButton *btFixIndices;
    // Restoring the data from an archive of the backup folder.
    QPushButton *btRestore;
    // How many archives the backup folder keeps; 0 keeps all.
    QLabel *lblKeepBackups;
    QSpinBox *edKeepBackups;
    // Settings of the import's open-file dialog (shown through Prompts),
    // made on first use: a file dialog costs more to build than the rest of
    // the settings page.
    QFileDialog *dlgImport();

    // Main page: top bar.
    QWidget *pnl_nastr;
    RollOut *rollFilters;
    QCheckBox *cbBySexFlt;
    QGroupBox *rgBySex;
    QRadioButton *rbBySexM; // item "м" of rgBySex
    QRadioButton *rbBySexF; // item "ж" of rgBySex
    QCheckBox *cbByBDayFlt;
    QSpinBox *edByBDay;
    QCheckBox *cbByAddressFlt;
    QLineEdit *ByAddress;
    QPushButton *btApply;
    QLabel *lbCurFilters;
    QProgressBar *pb1;

    // Main page: patient list on the left.
    QSplitter *splMain;
    QWidget *pnlPeople;
    QTableView *rdbgr;
    QWidget *pnlSearch;
    QLabel *lblSearch;
    QLineEdit *edSearch;
    QPushButton *btFind;
    QLabel *lbSrchd;
    QPushButton *btPplAppend;

    // Main page: measurements on the right.
    QWidget *pnlCal;
    QTableView *dbgrd_cal;
    QLabel *lbRes;
    QPushButton *BitBtn1;
    QPushButton *btn_plant;
    QWidget *wbrep; // invisible print surface; its width is set by the settings save

    // Status bar and timer.
    QStatusBar *stat;
    QLabel *statPanel0;
    QLabel *statPanel1;
    QTimer *statTimer;

private:
    QFileDialog *dlgImport_ = nullptr;
    QList<QPointer<QObject>> controllers_;

    void buildSettingsPage();
    void buildMainPage();
    void buildFilters();
    void buildStatusBar();
};

} // namespace talvis
