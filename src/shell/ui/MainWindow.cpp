/*
 * Builds the main window's widgets in code and lays them out. The constructor makes the two pages,
 * lets buildSettingsPage(), buildMainPage() and buildStatusBar() add their contents and the status
 * bar, then creates the timer and hands the finished tree to the accessibility helpers. Widgets
 * made without a parent get one when a layout, tab or splitter takes them. Controllers registered
 * through adoptController() are deleted by the destructor ahead of the widgets.
 * measurementPanelWidth() and wantedSize() compute sizes from the grids' columns, and dlgImport()
 * builds its dialog on first use.
 */
#include "shell/ui/MainWindow.h"

#include "platform/ui/GridColumns.h"
#include "shell/ui/AccessibleNames.h"
#include "shell/ui/DesignFonts.h"
#include "shell/ui/Hints.h"
#include "shell/ui/MainWindowNames.h"
#include "shell/ui/RollOut.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvis {

namespace {

// Creates an object and gives it its object name in one step. The name is more than a label:
// applyAccessibleNames() skips controls without one. A widget made without a parent must be put
// into a layout, tab or splitter, or nothing deletes it.
template <typename W, typename... Args>
W *make(const char *name, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)...);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void setPlaceholderColour(QLineEdit *edit, const QColor &colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, colour);
    edit->setPalette(palette);
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    // WindowText is the role a label draws its text with.
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

QTableView *makeGrid(const char *name, const QFont &font, const QString &hint)
{
    auto *grid = make<QTableView>(name);
    grid->setFont(font);
    // One whole row is selected at a time and cells are not edited in place; the double click
    // named in the hints has to be handled outside the grid.
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setShowGrid(true);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setHint(grid, hint);
    return grid;
}

} // namespace

MainWindow::~MainWindow()
{
    // Runs while the widgets still exist, since QObject deletes child objects only after this
    // body. Each entry leaves the list before its controller is deleted, and an entry that is
    // already null is harmless to delete.
    while (!controllers_.isEmpty())
        delete controllers_.takeLast().data();
}

// The order of adoption matters: the last one in is deleted first, so a controller may use an
// earlier one up to its own end.
void MainWindow::adoptController(QObject *controller) { controllers_.append(controller); }

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QLatin1String(MainWindowNames::frm));
    setWindowTitle(designCaption());
    setFont(fonts::tahoma(16));
    // The design's minimum outer size is 789 x 506; the frame takes 8 pixels
    // of the width and the caption bar about 34 of the height.
    setMinimumSize(kDesignWidth, kDesignHeight - 34);

    PgCtl = make<QTabWidget>(MainWindowNames::PgCtl, this);
    setCentralWidget(PgCtl);
    // Index 0 is the settings page and index 1 the main page; setCurrentIndex(1) below relies on
    // this order.
    tabSettings = make<QWidget>(MainWindowNames::tabSettings);
    tsBegin = make<QWidget>(MainWindowNames::tsBegin);
    // "&0" and "&1" give the pages Alt+0 and Alt+1.
    PgCtl->addTab(tabSettings, QStringLiteral("&0 Настройки"));
    PgCtl->addTab(tsBegin, QStringLiteral("&1 Главная"));

    // The first two put layouts on the pages made above, so they cannot move ahead of them.
    buildSettingsPage();
    buildMainPage();
    buildStatusBar();

    // The timer is only prepared here; assemble() starts it after creating the shell and exit
    // controllers. Its interval has to match MainWindowState::kTimerIntervalMs, as status emphasis
    // is counted in ticks: five ticks of 100 ms last about half a second. A coarse timer may be
    // off by some 5 percent, which that use tolerates.
    statTimer = make<QTimer>(MainWindowNames::statTimer, this);
    statTimer->setInterval(100);
    statTimer->setTimerType(Qt::CoarseTimer);

    PgCtl->setCurrentIndex(1);
    resize(kDesignWidth, kDesignHeight);
    move(0, 0);
    // Comes after all three build steps, because it visits only widgets that exist by now and uses
    // the buddies and hints they set.
    applyAccessibleNames(this);
    describeLiveLabels({
        {statPanel0, QStringLiteral("Информация об элементах управления и событиях программы")},
        {statPanel1, QStringLiteral("Текущий пациент")},
        {lbSrchd, QStringLiteral("Результат поиска")},
        {lbCurFilters, QStringLiteral("Текущие фильтры списка")},
        {lbRes, QStringLiteral("Сводка выбранного замера")},
    });
}

namespace {
int gridNeeds(const QTableView *grid)
{
    // The GridColumns object is looked up among the grid's children; a grid without one falls back
    // to its size hint.
    const auto *columns = grid->findChild<GridColumns *>();
    return columns ? columns->neededGridWidth() : grid->sizeHint().width();
}
} // namespace

// 249 is the panel's starting width in the splitter and serves as the floor: columns needing 180
// give 249, columns needing 300 give 300.
int MainWindow::measurementPanelWidth() const { return std::max(249, gridNeeds(dbgrd_cal)); }

QSize MainWindow::wantedSize() const
{
    // Both grids whole, the splitter's handle and the page's frame between
    // them; rows enough for a class of pupils.
    const int width = gridNeeds(rdbgr) + measurementPanelWidth() + splMain->handleWidth() + 24;
    // With the least row height of 20 pixels the 30 rows take 600 pixels; a taller font raises
    // this through the default section size.
    const int rows = 30 * rdbgr->verticalHeader()->defaultSectionSize();
    const int height = rows + pnl_nastr->sizeHint().height() + pnlSearch->sizeHint().height() + 100;
    return QSize(width, height);
}

QFileDialog *MainWindow::dlgImport()
{
    // Built on the first call and then kept, so later calls get the same dialog with whatever
    // folder and selection it was left with. The window is its parent and deletes it.
    if (!dlgImport_) {
        dlgImport_ = make<QFileDialog>(MainWindowNames::dlgImport, this,
                                       QStringLiteral("Выберите CSV для импорта по шаблону IMPORT.PTN"), QString(),
                                       QStringLiteral("Файлы CSV (*.csv)"));
        dlgImport_->setDefaultSuffix(QStringLiteral("csv"));
        dlgImport_->setFileMode(QFileDialog::ExistingFile);
        dlgImport_->setAcceptMode(QFileDialog::AcceptOpen);
        dlgImport_->setSizeGripEnabled(true);
        dlgImport_->hide();
    }
    return dlgImport_;
}

void MainWindow::buildSettingsPage()
{
    pgcSettings = make<QTabWidget>(MainWindowNames::pgcSettings, tabSettings);
    tsMainSettings = make<QWidget>(MainWindowNames::tsMainSettings);
    pgcSettings->addTab(tsMainSettings, QStringLiteral("Основные настройки"));
    auto *pageLayout = new QVBoxLayout(tabSettings);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    pageLayout->addWidget(pgcSettings);

    btSaveSettings = make<QPushButton>(MainWindowNames::btSaveSettings, QStringLiteral("Сохранить настройки"));

    lblNameOffice =
        make<QLabel>(MainWindowNames::lblNameOffice, QStringLiteral("Место обследования (наименование учреждения)"));
    NameOffice = make<QLineEdit>(MainWindowNames::NameOffice);
    // The limit also applies to text set from code: a longer name loaded from a file is cut to 40
    // characters.
    NameOffice->setMaxLength(40);
    NameOffice->setPlaceholderText(QStringLiteral("Введите название для печати в отчетах"));
    setPlaceholderColour(NameOffice, Qt::red);
    setHint(NameOffice, QStringLiteral("место обследования"));
    // applyAccessibleNames() reads this link, so the field is announced by the label's text rather
    // than by its hint.
    lblNameOffice->setBuddy(NameOffice);

    lbl1 = make<QLabel>(MainWindowNames::lbl1, QStringLiteral("Порт калипера:"));
    cbCl = make<QComboBox>(MainWindowNames::cbCl);
    cbCl->setEditable(false);
    cbCl->setMinimumWidth(120);
    setHint(cbCl, QStringLiteral("Порт калипера"));
    lbl1->setBuddy(cbCl);
    ledFDKCl = make<QToolButton>(MainWindowNames::ledFDKCl);
    // A click flips the checked state by itself, so code that uses the button as an indicator must
    // set the state to match the port afterwards.
    ledFDKCl->setCheckable(true);
    ledFDKCl->setIconSize(QSize(16, 16));
    ledFDKCl->setAutoRaise(true);
    setHint(ledFDKCl, QStringLiteral("Кнопка/индикатор включения порта калипера ЗРФ"));
    lbClRaw = make<QLabel>(MainWindowNames::lbClRaw, QStringLiteral("-- -- -- --"));
    // Equal character widths keep the hex pairs from shifting as the digits change.
    lbClRaw->setFont(fonts::fixedPitch(11));
    setHint(lbClRaw, QStringLiteral("шестнадцатиричные данные с калипера"));

    cbShowDelRec = make<QCheckBox>(MainWindowNames::cbShowDelRec, QStringLiteral("Показывать удалённые записи"));
    cbCanSelectSeveral =
        make<QCheckBox>(MainWindowNames::cbCanSelectSeveral, QStringLiteral("Выделение нескольких записей"));
    btExportAll = make<QPushButton>(MainWindowNames::btExportAll, QStringLiteral("Экспорт"));
    setHint(btExportAll, QStringLiteral("Экспорт всех данных базы в формате CSV в подпапку Exported"));
    btImp = make<QPushButton>(MainWindowNames::btImp, QStringLiteral("Импорт"));
    setHint(btImp, QStringLiteral("Импорт списка учеников; формат см./изм. в файле Defaults\\IMPORT.PTN"));
    btFixIndices = make<QPushButton>(MainWindowNames::btFixIndices, QStringLiteral("Исправить индексы"));
    btFixIndices->setFont(fonts::tahoma(11));
    setHint(
        btFixIndices,
        QStringLiteral("Нажмите, если только что восстановили удалённую запись или не можете вводить данные в базу"));
    // The two check boxes have no behaviour behind them and stay hidden; the
    // three commands are shown, so that a pupil list can be imported without
    // a terminal.
    for (QWidget *hidden : {static_cast<QWidget *>(cbShowDelRec), static_cast<QWidget *>(cbCanSelectSeveral)})
        hidden->setVisible(false);

    btRestore = make<QPushButton>(MainWindowNames::btRestore, QStringLiteral("Восстановить из архива…"));
    setHint(btRestore, QStringLiteral("Заменить данные копией из архива; текущие данные сохраняются в архив"));
    lblKeepBackups = make<QLabel>(MainWindowNames::lblKeepBackups, QStringLiteral("Хранить архивов"));
    edKeepBackups = make<QSpinBox>(MainWindowNames::edKeepBackups);
    edKeepBackups->setRange(0, 9999);
    edKeepBackups->setValue(0);
    // The special text is shown in place of the minimum, so it stands for 0 only while the range
    // starts at 0. That 0 is the same "keep all" value SettingsFile uses.
    edKeepBackups->setSpecialValueText(QStringLiteral("все"));
    setHint(edKeepBackups, QStringLiteral("Сколько последних архивов хранить; 0 — хранить все"));
    lblKeepBackups->setBuddy(edKeepBackups);

    auto *layout = new QVBoxLayout(tsMainSettings);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(btSaveSettings);
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    layout->addWidget(lblNameOffice);
    layout->addWidget(NameOffice);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(lbl1);
    portRow->addWidget(cbCl);
    portRow->addWidget(ledFDKCl);
    portRow->addWidget(lbClRaw, 1);
    layout->addLayout(portRow);
    // Hidden widgets take no room in a layout, so these two rows leave no gap.
    layout->addWidget(cbShowDelRec);
    layout->addWidget(cbCanSelectSeveral);
    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(btExportAll);
    commandRow->addWidget(btImp);
    commandRow->addWidget(btFixIndices);
    commandRow->addStretch(1);
    layout->addLayout(commandRow);
    auto *restoreRow = new QHBoxLayout;
    restoreRow->addWidget(btRestore);
    restoreRow->addSpacing(16);
    restoreRow->addWidget(lblKeepBackups);
    restoreRow->addWidget(edKeepBackups);
    restoreRow->addStretch(1);
    layout->addLayout(restoreRow);
    layout->addStretch(1);
}

void MainWindow::buildFilters()
{
    rollFilters = new RollOut(QStringLiteral("Фильтры"), 192);
    rollFilters->setObjectName(QLatin1String(MainWindowNames::rollFilters));
    // Everything below goes into the roll-out's content widget, whose width buildMainPage()
    // measures once this method has returned.
    QWidget *box = rollFilters->content();

    cbBySexFlt = make<QCheckBox>(MainWindowNames::cbBySexFlt);
    rgBySex = make<QGroupBox>(MainWindowNames::rgBySex, QStringLiteral("Пол"));
    rbBySexM = make<QRadioButton>(MainWindowNames::rbBySexM, QStringLiteral("м"));
    rbBySexF = make<QRadioButton>(MainWindowNames::rbBySexF, QStringLiteral("ж"));
    // Radio buttons exclude each other only under a common parent; sexLayout puts both under
    // rgBySex, so one of the two stays checked from then on.
    rbBySexM->setChecked(true);
    auto *sexLayout = new QHBoxLayout(rgBySex);
    sexLayout->addWidget(rbBySexM);
    sexLayout->addWidget(rbBySexF);
    // The check box has no caption: the group's caption names it.
    cbBySexFlt->setAccessibleName(QStringLiteral("Пол"));

    cbByBDayFlt = make<QCheckBox>(MainWindowNames::cbByBDayFlt, QStringLiteral("Г/р"));
    edByBDay = make<QSpinBox>(MainWindowNames::edByBDay);
    edByBDay->setRange(0, 9999);
    edByBDay->setValue(0);
    setHint(edByBDay, QStringLiteral("Фильтр по году рождения"));

    cbByAddressFlt = make<QCheckBox>(MainWindowNames::cbByAddressFlt, QStringLiteral("Адрес"));
    ByAddress = make<QLineEdit>(MainWindowNames::ByAddress);
    setHint(ByAddress, QStringLiteral("Если непусто, проверка на вхождение в строку адреса (+\"/RegEx\")"));
    // Whatever is typed is turned into lower case as it is typed.
    connect(ByAddress, &QLineEdit::textEdited, ByAddress, [edit = ByAddress](const QString &text) {
        // textEdited reports only the user's typing, not setText(), so the correction below does
        // not call this handler again.
        const QString lower = text.toLower();
        // Leaving text that is already lower case alone keeps the undo history, which setText()
        // would clear.
        if (lower == text)
            return;
        // setText() puts the cursor at the end. Typing "Л" at the front of "ес" leaves the cursor
        // at 1; without restoring it the next letter would land after "с".
        const int cursor = edit->cursorPosition();
        edit->setText(lower);
        edit->setCursorPosition(cursor);
    });

    btApply = make<QPushButton>(MainWindowNames::btApply, QStringLiteral("Применить"));
    setHint(btApply, QStringLiteral("Осуществить выборку по фильтрам; очистит поиск по имени"));

    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->addWidget(cbBySexFlt, 0, 0);
    grid->addWidget(rgBySex, 0, 1);
    grid->addWidget(cbByBDayFlt, 1, 0);
    grid->addWidget(edByBDay, 1, 1);
    grid->addWidget(cbByAddressFlt, 2, 0);
    grid->addWidget(ByAddress, 2, 1);
    grid->addWidget(btApply, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
}

void MainWindow::buildMainPage()
{
    // Top bar.
    pnl_nastr = make<QWidget>(MainWindowNames::pnl_nastr);
    buildFilters();
    lbCurFilters = make<QLabel>(MainWindowNames::lbCurFilters, QStringLiteral("(Текущие)"));
    setTextColour(lbCurFilters, Qt::blue);
    lbCurFilters->setWordWrap(true);
    pb1 = make<QProgressBar>(MainWindowNames::pb1);
    pb1->setRange(0, 100);
    pb1->setValue(0);
    pb1->setFixedWidth(150);
    // Set by hand, so applyAccessibleNames() keeps it; the bar has neither a label nor a hint to
    // take a name from.
    pb1->setAccessibleName(QStringLiteral("Ход построения списка"));
    auto *top = new QHBoxLayout(pnl_nastr);
    top->setContentsMargins(2, 2, 2, 2);
    top->addWidget(rollFilters, 0, Qt::AlignTop);
    // At least 330 pixels, more when the filters' own minimum is larger: a hint of 310 gives 330,
    // one of 360 gives 360.
    rollFilters->setFixedWidth(std::max(330, rollFilters->content()->minimumSizeHint().width()));
    top->addWidget(lbCurFilters, 1, Qt::AlignTop);
    top->addWidget(pb1, 0, Qt::AlignTop);

    // Left: patients.
    pnlPeople = make<QWidget>(MainWindowNames::pnlPeople);
    rdbgr = makeGrid(MainWindowNames::rdbgr, fonts::tahoma(13),
                     QStringLiteral("Таблица пациентов. Для редактирования двойной щелчок мыши."));
    rdbgr->setAlternatingRowColors(true);
    {
        QPalette palette = rdbgr->palette();
        palette.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF1, 0xE9));
        rdbgr->setPalette(palette);
    }
    rdbgr->verticalHeader()->setVisible(true); // the row indicator
    rdbgr->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The design's 20 pixel rows are the least; a taller font gets taller rows.
    const int rowHeight = std::max(20, QFontMetrics(rdbgr->font()).height() + 4);
    // A font 15 pixels high needs 19 and gets 20; one 18 pixels high gets 22. The metrics come
    // from the grid's own font, which makeGrid() has set.
    rdbgr->verticalHeader()->setMinimumSectionSize(rowHeight);
    rdbgr->verticalHeader()->setDefaultSectionSize(rowHeight);
    rdbgr->horizontalHeader()->setMinimumHeight(20);
    rdbgr->setCornerButtonEnabled(true);

    pnlSearch = make<QWidget>(MainWindowNames::pnlSearch);
    lblSearch = make<QLabel>(MainWindowNames::lblSearch, QStringLiteral("Быстрый поиск"));
    edSearch = make<QLineEdit>(MainWindowNames::edSearch);
    edSearch->setPlaceholderText(QStringLiteral("(Для начала работы примените фильтр)"));
    setPlaceholderColour(edSearch, Qt::gray);
    lblSearch->setBuddy(edSearch);
    btFind = make<QPushButton>(MainWindowNames::btFind, QStringLiteral("Найти"));
    lbSrchd = make<QLabel>(MainWindowNames::lbSrchd, QStringLiteral("-"));
    btPplAppend = make<QPushButton>(MainWindowNames::btPplAppend, QStringLiteral("Добавить пациента"));
    setHint(btPplAppend, QStringLiteral("Добавить пациента"));
    // The whole grey prompt shows in the search box.
    edSearch->setMinimumWidth(QFontMetrics(edSearch->font()).horizontalAdvance(edSearch->placeholderText()) + 24);
    // Search box with its caption and button on one line, the count of found
    // patients under it, the add button at the foot.
    auto *search = new QGridLayout(pnlSearch);
    search->setContentsMargins(0, 2, 0, 0);
    search->addWidget(lblSearch, 0, 0);
    search->addWidget(edSearch, 0, 1);
    search->addWidget(btFind, 0, 2);
    search->addWidget(lbSrchd, 1, 1, 1, 2);
    search->addWidget(btPplAppend, 2, 0, 1, 3);
    search->setColumnStretch(1, 1);

    auto *people = new QVBoxLayout(pnlPeople);
    people->setContentsMargins(0, 0, 0, 0);
    people->addWidget(rdbgr, 1);
    people->addWidget(pnlSearch);

    // Right: measurements of the current patient.
    pnlCal = make<QWidget>(MainWindowNames::pnlCal);
    dbgrd_cal = makeGrid(MainWindowNames::dbgrd_cal, fonts::tahoma(15),
                         QStringLiteral("Таблица замеров. Для редактирования двойной щелчок мыши."));
    {
        // The selected row stays visible when the grid loses the focus.
        QPalette palette = dbgrd_cal->palette();
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Active, QPalette::HighlightedText));
        dbgrd_cal->setPalette(palette);
    }
    lbRes = make<QLabel>(MainWindowNames::lbRes);
    lbRes->setFont(fonts::tahoma(11, true));
    setTextColour(lbRes, Qt::blue);
    lbRes->setWordWrap(true);
    lbRes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbRes->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    BitBtn1 = make<QPushButton>(MainWindowNames::BitBtn1, QStringLiteral("Печать"));
    btn_plant = make<QPushButton>(MainWindowNames::btn_plant, QStringLiteral("Добавить ЗАМЕР"));
    {
        QFont bold = btn_plant->font();
        bold.setBold(true);
        btn_plant->setFont(bold);
    }
    setHint(btn_plant, QStringLiteral("Добавить данные"));
    wbrep = make<QWidget>(MainWindowNames::wbrep);
    // Hidden, it takes no room in the panel although it is added to the layout last.
    wbrep->setVisible(false);

    auto *cal = new QVBoxLayout(pnlCal);
    cal->setContentsMargins(0, 0, 0, 0);
    // Grid and summary share the free height about two to one; the buttons keep their own height.
    cal->addWidget(dbgrd_cal, 2);
    cal->addWidget(lbRes, 1);
    cal->addWidget(BitBtn1);
    cal->addWidget(btn_plant);
    cal->addWidget(wbrep);

    splMain = make<QSplitter>(MainWindowNames::splMain, Qt::Horizontal);
    splMain->setHandleWidth(8);
    splMain->setChildrenCollapsible(false);
    splMain->addWidget(pnlPeople);
    splMain->addWidget(pnlCal);
    // Extra window width goes to the patients; the measurements keep their width until the user
    // moves the handle.
    splMain->setStretchFactor(0, 1);
    splMain->setStretchFactor(1, 0);
    // The 8 is the handle width set above, so the two sides and the handle add up to kDesignWidth.
    splMain->setSizes({kDesignWidth - 249 - 8, 249});

    auto *page = new QVBoxLayout(tsBegin);
    page->setContentsMargins(2, 2, 2, 2);
    page->addWidget(pnl_nastr);
    page->addWidget(splMain, 1);
}

void MainWindow::buildStatusBar()
{
    stat = make<QStatusBar>(MainWindowNames::stat);
    stat->setSizeGripEnabled(false);
    setHint(stat, QStringLiteral("Информация об элементах управления и событиях программы"));
    stat->setFont(fonts::tahoma(13));
    {
        QPalette palette = stat->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
        stat->setPalette(palette);
    }
    // The panels are placed by hand (see the status-bar resize rule) rather
    // than by the bar's layout, so that their widths never hold the window's
    // minimum width up.
    statPanel0 = make<QLabel>(MainWindowNames::statPanel0, stat);
    statPanel1 = make<QLabel>(MainWindowNames::statPanel1, stat);
    for (QLabel *panel : {statPanel0, statPanel1}) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // Messages and patient names are shown character for character, where the label's default
        // could take some text for markup.
        panel->setTextFormat(Qt::PlainText);
        panel->setIndent(2);
    }
    // Panels outside the bar's layout do not add to its size hint, so the height is fixed from the
    // font: 16 pixels of text give a bar of 24. It has to follow setFont() for that reason.
    stat->setFixedHeight(QFontMetrics(stat->font()).height() + 8);
    setStatusBar(stat);
}

} // namespace talvis
