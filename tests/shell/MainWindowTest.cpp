/*
 * Builds the real main window and checks it as delivered: control names and classes, captions,
 * hints, sizes, starting values and accessibility texts. A table of expected controls drives the
 * first test, which looks each one up by object name and compares it with its row. The other tests
 * reach controls through the window's members and also try page shortcuts, the filter panel,
 * typing and the import dialog. Each test gets a window of its own, so what one changes does not
 * reach the next.
 */
#include "shell/ui/MainWindow.h"
#include "shell/ui/RollOut.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using talvis::MainWindow;

namespace {

// One expected control. For text and hint, nullptr means "do not check", while an empty string
// demands that the text is really empty.
struct Named {
    const char *name;
    const char *className; // most derived Qt class expected
    const char *text;      // caption, or nullptr when the control has none to check
    const char *hint;      // tool tip, or nullptr
    // Has a default so that rows for ordinary controls can leave it out.
    bool hidden = false;   // hidden in the delivered window
};

// Every control other subsystems look up by name.
const Named kControls[] = {
    {"PgCtl", "QTabWidget", nullptr, nullptr},
    {"tabSettings", "QWidget", nullptr, nullptr},
    {"tsBegin", "QWidget", nullptr, nullptr},
    {"btSaveSettings", "QPushButton", "Сохранить настройки", nullptr},
    {"NameOffice", "QLineEdit", "", "место обследования"},
    {"lbl1", "QLabel", "Порт калипера:", nullptr},
    {"cbCl", "QComboBox", nullptr, "Порт калипера"},
    {"ledFDKCl", "QToolButton", nullptr, "Кнопка/индикатор включения порта калипера ЗРФ"},
    {"lbClRaw", "QLabel", "-- -- -- --", "шестнадцатиричные данные с калипера"},
    {"cbShowDelRec", "QCheckBox", "Показывать удалённые записи", nullptr, true},
    {"cbCanSelectSeveral", "QCheckBox", "Выделение нескольких записей", nullptr, true},
    {"btExportAll", "QPushButton", "Экспорт", "Экспорт всех данных базы в формате CSV в подпапку Exported"},
    {"btImp", "QPushButton", "Импорт", "Импорт списка учеников; формат см./изм. в файле Defaults\\IMPORT.PTN"},
    {"btFixIndices", "QPushButton", "Исправить индексы",
     "Нажмите, если только что восстановили удалённую запись или не можете вводить данные в базу"},
    {"pnl_nastr", "QWidget", nullptr, nullptr},
    {"rollFilters", "talvis::RollOut", nullptr, nullptr},
    {"cbBySexFlt", "QCheckBox", "", nullptr},
    {"rgBySex", "QGroupBox", "Пол", nullptr},
    {"cbByBDayFlt", "QCheckBox", "Г/р", nullptr},
    {"edByBDay", "QSpinBox", nullptr, "Фильтр по году рождения"},
    {"cbByAddressFlt", "QCheckBox", "Адрес", nullptr},
    {"ByAddress", "QLineEdit", "", "Если непусто, проверка на вхождение в строку адреса (+\"/RegEx\")"},
    {"btApply", "QPushButton", "Применить", "Осуществить выборку по фильтрам; очистит поиск по имени"},
    {"lbCurFilters", "QLabel", "(Текущие)", nullptr},
    {"pb1", "QProgressBar", nullptr, nullptr},
    {"rdbgr", "QTableView", nullptr, "Таблица пациентов. Для редактирования двойной щелчок мыши."},
    {"edSearch", "QLineEdit", "", nullptr},
    {"btFind", "QPushButton", "Найти", nullptr},
    {"lbSrchd", "QLabel", "-", nullptr},
    {"btPplAppend", "QPushButton", "Добавить пациента", "Добавить пациента"},
    {"dbgrd_cal", "QTableView", nullptr, "Таблица замеров. Для редактирования двойной щелчок мыши."},
    {"lbRes", "QLabel", "", nullptr},
    {"BitBtn1", "QPushButton", "Печать", nullptr},
    {"btn_plant", "QPushButton", "Добавить ЗАМЕР", "Добавить данные"},
    {"wbrep", "QWidget", nullptr, nullptr, true},
    {"stat", "QStatusBar", nullptr, "Информация об элементах управления и событиях программы"},
    {"statTimer", "QTimer", nullptr, nullptr},
};

// Reads the visible text whatever the control's class. The button case covers push buttons, check
// boxes and tool buttons, and a group box keeps its text as a title. Other classes give an empty
// string, so a row with a caption for such a class would fail until a case is added here.
QString textOf(QObject *o)
{
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    return QString();
}

// The window is a member, so it is built anew for each test. Qt needs a QApplication to exist
// before any widget is constructed.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindow window;
};

} // namespace

TEST_F(MainWindowTest, HasEveryNamedControlWithItsTexts)
{
    window.show();
    for (const Named &n : kControls) {
        // Adds the control's name to each failure in this pass of the loop, since the checks below
        // do not say which row they belong to.
        SCOPED_TRACE(n.name);
        // Searches for QObject rather than QWidget because the table also holds a timer. The
        // search goes through all levels of children.
        const QList<QObject *> found = window.findChildren<QObject *>(QString::fromLatin1(n.name));
        // An assertion, as first() needs a non-empty list. It also catches a name used twice,
        // where a lookup by name could return the wrong control.
        ASSERT_EQ(found.size(), 1) << "exactly one control of that name";
        QObject *o = found.first();
        // Compares the exact class name, so a subclass with its own meta-object would not match
        // its base class here.
        EXPECT_STREQ(o->metaObject()->className(), n.className);
        if (n.text) {
            EXPECT_EQ(textOf(o), QString::fromUtf8(n.text));
        }
        // The timer is not a widget, so it is left out of the hint and visibility checks.
        if (auto *w = qobject_cast<QWidget *>(o)) {
            if (n.hint) {
                EXPECT_EQ(w->toolTip(), QString::fromUtf8(n.hint));
            }
            // Pages of the page control are hidden while another is shown.
            const bool isPage = qobject_cast<QStackedWidget *>(w->parentWidget()) != nullptr;
            // isHidden() is about the widget itself, whereas isVisible() is also false while a
            // parent is out of sight. Controls on the page not currently shown can therefore be
            // checked too.
            if (!isPage) {
                EXPECT_EQ(w->isHidden(), n.hidden);
            }
        }
    }
}

TEST_F(MainWindowTest, DesignedSizeCaptionAndStartPage)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Тальвис"));
    EXPECT_EQ(window.size(), QSize(781, 506));
    EXPECT_EQ(window.pos(), QPoint(0, 0));
    EXPECT_EQ(window.PgCtl->count(), 2);
    // The ampersand makes the digit the tab's shortcut, which is what Alt+0 and Alt+1 rely on.
    EXPECT_EQ(window.PgCtl->tabText(0), QStringLiteral("&0 Настройки"));
    EXPECT_EQ(window.PgCtl->tabText(1), QStringLiteral("&1 Главная"));
    // The window opens on the second page, not on the settings page at index 0.
    EXPECT_EQ(window.PgCtl->currentWidget(), window.tsBegin);
    EXPECT_EQ(window.pgcSettings->tabText(0), QStringLiteral("Основные настройки"));
    // MainWindowState counts its status emphasis in ticks, so at this interval five ticks last
    // about half a second.
    EXPECT_EQ(window.statTimer->interval(), 100);
    // pixelSize() gives -1 for a font set in points, so this also confirms that the size is fixed
    // in pixels.
    EXPECT_EQ(window.font().pixelSize(), 16);
}

// Shortcuts need an active window, hence the wait for exposure and the activation before any key
// is sent. Alt+0 comes first because the window starts on page 1, so both key presses must cause a
// real change.
TEST_F(MainWindowTest, AltDigitSelectsPage)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(window.PgCtl->currentIndex(), 0);
    QTest::keyClick(&window, Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(window.PgCtl->currentIndex(), 1);
}

TEST_F(MainWindowTest, FilterAndSearchControlsStartAsDesigned)
{
    EXPECT_TRUE(window.rollFilters->isCollapsed());
    // The panel starts collapsed, so it has to be opened before its height says anything about the
    // content.
    window.rollFilters->expand();
    // The designed height is the least; wider fonts may need more.
    EXPECT_GE(window.rollFilters->height(), 192);
    // Also compares with what the content itself asks for, so that larger fonts do not cut off
    // controls.
    EXPECT_GE(window.rollFilters->height(), window.rollFilters->content()->minimumSizeHint().height());
    EXPECT_FALSE(window.cbBySexFlt->isChecked());
    // One of the two choices is set in advance although the filter is off, so turning the filter
    // on never leaves it without a value.
    EXPECT_TRUE(window.rbBySexM->isChecked());
    EXPECT_EQ(window.rbBySexM->text(), QStringLiteral("м"));
    EXPECT_EQ(window.rbBySexF->text(), QStringLiteral("ж"));
    EXPECT_EQ(window.edByBDay->value(), 0);
    EXPECT_EQ(window.pb1->minimum(), 0);
    EXPECT_EQ(window.pb1->maximum(), 100);
    EXPECT_EQ(window.NameOffice->maxLength(), 40);
    EXPECT_EQ(window.NameOffice->placeholderText(), QStringLiteral("Введите название для печати в отчетах"));
    EXPECT_EQ(window.NameOffice->palette().color(QPalette::PlaceholderText), QColor(Qt::red));
    EXPECT_EQ(window.edSearch->placeholderText(), QStringLiteral("(Для начала работы примените фильтр)"));
    // The colour shows only while alternating rows are switched on, so both settings are checked
    // together.
    EXPECT_EQ(window.rdbgr->palette().color(QPalette::AlternateBase), QColor(0xF3, 0xF1, 0xE9));
    EXPECT_TRUE(window.rdbgr->alternatingRowColors());
    // The table's built-in cell editor must not open by itself, not even on the double click that
    // the hint mentions.
    EXPECT_EQ(window.rdbgr->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(window.dbgrd_cal->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(window.btn_plant->font().bold());
    EXPECT_TRUE(window.lbRes->font().bold());
    EXPECT_EQ(window.lbRes->font().pixelSize(), 11);
    EXPECT_EQ(window.lbClRaw->font().pixelSize(), 11);
    // Equal digit widths keep the hexadecimal bytes in place while their values change.
    EXPECT_TRUE(window.lbClRaw->font().fixedPitch());
    // The import's file dialog is made on first use, once, hidden.
    EXPECT_EQ(window.findChild<QFileDialog *>(QStringLiteral("dlgImport")), nullptr);
    QFileDialog *dlgImport = window.dlgImport();
    // Comparing the whole list shows that there is exactly one dialog of that name and that it is
    // a descendant of the window, which therefore owns it.
    EXPECT_EQ(window.findChildren<QFileDialog *>(QStringLiteral("dlgImport")), QList<QFileDialog *>{dlgImport});
    EXPECT_EQ(window.dlgImport(), dlgImport);
    EXPECT_FALSE(dlgImport->isVisible());
    EXPECT_EQ(dlgImport->windowTitle(), QStringLiteral("Выберите CSV для импорта по шаблону IMPORT.PTN"));
    EXPECT_EQ(dlgImport->defaultSuffix(), QStringLiteral("csv"));
    EXPECT_EQ(dlgImport->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dlgImport->acceptMode(), QFileDialog::AcceptOpen);
}

// Sends real key events, because the conversion has to work on typing. The typed character travels
// as the event's text, so Key_unknown is enough for letters without a key code of their own. "Ш"
// turns into "ш", while the space and the digit stay as they are.
TEST_F(MainWindowTest, AddressFilterTurnsTypedLettersToLowerCase)
{
    window.ByAddress->setFocus();
    for (QChar c : QStringLiteral("Шк 5"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, window.ByAddress, Qt::Key_unknown, c, Qt::NoModifier);
    EXPECT_EQ(window.ByAddress->text(), QStringLiteral("шк 5"));
}

// Screen readers need a name where the control shows no caption. Several names repeat the tool
// tip; cbCl repeats the label "Порт калипера:" and cbBySexFlt the title of the group box "Пол".
TEST_F(MainWindowTest, ControlsWithoutCaptionHaveAccessibleNames)
{
    const struct {
        QWidget *control;
        const char *name;
    } cases[] = {
        {window.NameOffice, "Место обследования (наименование учреждения)"},
        {window.cbCl, "Порт калипера:"},
        {window.edSearch, "Быстрый поиск"},
        {window.edByBDay, "Фильтр по году рождения"},
        {window.ByAddress, "Если непусто, проверка на вхождение в строку адреса (+\"/RegEx\")"},
        {window.rdbgr, "Таблица пациентов. Для редактирования двойной щелчок мыши."},
        {window.dbgrd_cal, "Таблица замеров. Для редактирования двойной щелчок мыши."},
        {window.ledFDKCl, "Кнопка/индикатор включения порта калипера ЗРФ"},
        {window.cbBySexFlt, "Пол"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.control->accessibleName(), QString::fromUtf8(c.name)) << c.control->objectName().toStdString();
    }
    // Any name will do for the progress bar; the wording is left open.
    EXPECT_FALSE(window.pb1->accessibleName().isEmpty());
    // Labels whose text changes are announced by that text: no fixed name
    // may hide it; what they are for is in the description.
    for (QLabel *live : {window.statPanel0, window.statPanel1, window.lbSrchd, window.lbCurFilters, window.lbRes}) {
        // A fixed accessible name would be read in place of the changing text, so a new label of
        // this kind belongs in this list rather than in the table above.
        EXPECT_TRUE(live->accessibleName().isEmpty()) << live->objectName().toStdString();
        EXPECT_FALSE(live->accessibleDescription().isEmpty()) << live->objectName().toStdString();
    }
}
