/*
 * Drives the register window through its widgets on a small people table and checks what the list,
 * the status bar and the measurement panel show. The fixture fills the tables before a test body
 * runs; Find or a typed search then builds the list. Timing matters throughout: Find and row
 * changes move the list's cursor at once, while the current patient, the status panel and the
 * measurements follow at a later app.tick(). A test that looks at the patient therefore has to
 * tick first.
 */
#include "platform/dbf/Table.h"
#include "register/CurrentPatient.h"
#include "register/WorkingList.h"
#include "register/ui/RegisterController.h"
#include "register/ui/WorkingListModel.h"
#include "shell/ui/RollOut.h"
#include "support/AppHarness.h"
#include "support/ModelCheck.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// Provides four patients, measurements for two of them, and a check on the list model that lasts
// for the whole test. The people are appended out of name order, so a sorted list can be told from
// the stored one.
class RegisterWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.started());
        dbf::Table &people = *app.context().tables->dbPeople;
        // The lower-case иванова has to sort beside Иванов: ignoring case the order is 3, 1, 2, 4,
        // while plain character codes would put her last.
        const struct {
            qint64 idx;
            const char *fio;
        } patients[] = {{1, "Иванов Олег"}, {2, "иванова Анна"}, {3, "Алексеев Иван"}, {4, "Ивлев Пётр"}};
        for (const auto &p : patients) {
            ASSERT_TRUE(people.append().ok());
            ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), p.idx).ok());
            ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QString::fromUtf8(p.fio)).ok());
            ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QStringLiteral("м")).ok());
            ASSERT_TRUE(people.post().ok());
        }
        // Measurements of two of them, to see which ones the panel is given.
        dbf::Table &measurements = *app.context().tables->dbf_cal;
        // IDX 1 gets one measurement, 3 gets two, 2 and 4 get none, so the panel's rows tell whose
        // they are.
        for (qint64 idx : {1, 3, 3}) {
            ASSERT_TRUE(measurements.append().ok());
            ASSERT_TRUE(measurements.setInteger(QStringLiteral("IDX"), idx).ok());
            ASSERT_TRUE(measurements.post().ok());
        }
        auto *list = app.window().findChild<RegisterController *>();
        ASSERT_NE(list, nullptr);
        modelCheck = std::make_unique<test::ModelCheck>(&list->model());
    }

    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, when modelCheck may still be
        // null.
        if (modelCheck) {
            EXPECT_EQ(modelCheck->problems(), QStringList());
        }
    }

    // The IDX of every record a cursor shows, in its order.
    static QList<qint64> shownIdx(dbf::Table &table)
    {
        QList<qint64> idx;
        // Walks the table's own cursor and leaves it at the end, so a later read of the same table
        // must position it again. A record without an integer IDX is listed as -1, not dropped.
        for (bool more = table.first(); more; more = table.next())
            idx << table.integer(QStringLiteral("IDX")).value_or(-1);
        return idx;
    }

    QStringList gridNames() const
    {
        QTableView *grid = app.window().rdbgr;
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, 2).data().toString();
        return names;
    }

    // Types one character, Cyrillic included.
    static void type(QWidget *widget, QChar c)
    {
        // The character travels as the event's text, because the char overloads of QTest's key
        // functions take a single byte.
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    AppHarness app;
    // Declared after app so that it is destroyed first, while the model it was given still exists.
    std::unique_ptr<test::ModelCheck> modelCheck;
};

TEST_F(RegisterWindow, FindListsEveryoneAndSelectsAtTheNextTick)
{
    EXPECT_TRUE(app.window().rollFilters->isCollapsed()); // as the window opens
    app.window().rollFilters->expand();
    EXPECT_FALSE(app.window().rollFilters->isCollapsed());
    // The list, the count and the collapsed roll-out are checked before any tick, so Find itself
    // has to produce them.
    app.window().btFind->click();
    EXPECT_EQ(gridNames(), (QStringList{"Алексеев Иван", "Иванов Олег", "иванова Анна", "Ивлев Пётр"}));
    EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("Найдено 4 чел."));
    EXPECT_TRUE(app.window().rollFilters->isCollapsed());
    EXPECT_EQ(app.window().rdbgr->currentIndex().row(), 0);
    app.tick();
    EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("Алексеев Иван"));
    // That patient is the current one, and the measurement panel shows theirs alone.
    auto *list = app.window().findChild<RegisterController *>();
    ASSERT_TRUE(list->currentPatient().value().has_value());
    EXPECT_EQ(list->currentPatient().value()->fio, QStringLiteral("Алексеев Иван"));
    EXPECT_EQ(list->currentPatient().idx(), 3);
    EXPECT_EQ(shownIdx(*app.context().tables->dbf_cal), (QList<qint64>{3, 3}));
}

// Moving in the list changes the current patient at the next tick, with one
// signal however many moves came before it; status bar and measurement panel
// follow.
TEST_F(RegisterWindow, TheCurrentPatientFollowsTheListAtTheNextTick)
{
    auto *list = app.window().findChild<RegisterController *>();
    app.window().btFind->click();
    app.tick();
    ASSERT_EQ(list->currentPatient().idx(), 3);
    // Set up after the first tick, so the signal for patient 3 is not counted.
    QSignalSpy changed(&list->currentPatient(), &CurrentPatient::changed);

    // Rows clicked one after another: Иванов Олег, иванова Анна, Иванов Олег.
    QTableView *grid = app.window().rdbgr;
    for (int row : {1, 2, 1})
        grid->setCurrentIndex(grid->model()->index(row, 2));
    // The list's cursor is already on patient 1 while the current patient is still 3.
    EXPECT_EQ(app.context().tables->rdb->currentIdx(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(list->currentPatient().idx(), 3);
    app.tick();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list->currentPatient().idx(), 1);
    EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("Иванов Олег"));
    EXPECT_EQ(shownIdx(*app.context().tables->dbf_cal), (QList<qint64>{1}));
    // Further ticks without a move must not announce the same patient again.
    app.tick(3);
    EXPECT_EQ(changed.count(), 1);
}

// Rebuilding a 50-row list moves the list's cursor once, and the window's
// handler of that move runs once.
TEST_F(RegisterWindow, ARebuildRunsTheScrollHandlerOnce)
{
    dbf::Table &people = *app.context().tables->dbPeople;
    // SetUp took IDX 1 to 4, so these 46 make 50.
    for (int i = 5; i <= 50; ++i) {
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), i).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QStringLiteral("Ученик %1").arg(i)).ok());
        ASSERT_TRUE(people.post().ok());
    }
    auto *list = app.window().findChild<RegisterController *>();
    // The second pass rebuilds a list that is already filled. The spies live inside the loop, so
    // each pass counts from zero.
    for (int pass = 0; pass < 2; ++pass) {
        QSignalSpy scrolled(app.context().tables->rdb.get(), &WorkingList::currentMoved);
        QSignalSpy handled(list, &RegisterController::afterScrollHandled);
        app.window().btFind->click();
        EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("Найдено 50 чел."));
        EXPECT_EQ(scrolled.count(), 1) << "pass " << pass;
        EXPECT_EQ(handled.count(), 1) << "pass " << pass;
        // The click leaves the selection pending; the tick below carries it out and puts the name
        // in the status bar.
        EXPECT_TRUE(app.state().selectPending());
        app.tick();
        EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("Алексеев Иван"));
    }
}

TEST_F(RegisterWindow, NoMatchKeepsTheRollOutAndSelectsNobody)
{
    app.window().rollFilters->expand();
    app.window().edSearch->setText(QStringLiteral("Яшин"));
    app.window().btFind->click();
    EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("Не найдено."));
    // A Find with results collapses the roll-out; with none it stays open.
    EXPECT_FALSE(app.window().rollFilters->isCollapsed());
    app.tick();
    EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("(пациент не выбран)"));
    EXPECT_EQ(shownIdx(*app.context().tables->dbf_cal), QList<qint64>()); // no one's measurements
}

TEST_F(RegisterWindow, TypingRebuildsOnceAboutASecondAfterTheLastKey)
{
    QLineEdit *search = app.window().edSearch;
    for (QChar c : QStringLiteral("Ива")) {
        type(search, c);
        // By the third check 15 ticks have passed since the first key, about 1.5 seconds, so the
        // wait has to restart with each key.
        app.tick(5); // half a second between keys
        EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("-")) << "rebuilt too early";
    }
    EXPECT_EQ(search->text(), QStringLiteral("Ива"));
    // This makes 5 + 6 = 11 ticks since the last key, about 1.1 seconds.
    app.tick(6);
    EXPECT_EQ(gridNames(), (QStringList{"Иванов Олег", "иванова Анна"}));
    EXPECT_EQ(app.window().lbSrchd->text(), QStringLiteral("Найдено 2 чел."));
}

TEST_F(RegisterWindow, GridKeysSearchSortAndZoom)
{
    app.window().btFind->click();
    QTableView *grid = app.window().rdbgr;
    grid->setFocus();
    // Each key extends the search text and the grid jumps to a matching row: Ив gives row 1, Ивл
    // row 3. The letters are typed in lower case, yet the text shown starts with a capital.
    type(grid, u'и');
    type(grid, u'в');
    EXPECT_EQ(app.window().statPanel0->text(), QStringLiteral("Ищем: Ив"));
    EXPECT_EQ(grid->currentIndex().row(), 1); // Иванов Олег
    type(grid, u'л');
    EXPECT_EQ(grid->currentIndex().row(), 3); // Ивлев Пётр
    // A letter that finds nothing still joins the search text.
    type(grid, u'и');
    EXPECT_EQ(app.window().statPanel0->text(), QStringLiteral("Ищем: Ивли"));
    EXPECT_EQ(grid->currentIndex().row(), 3); // no match: the row stays

    // The grid's font is set in pixels; the first step turns it into points.
    const qreal before = QFontInfo(grid->font()).pointSizeF();
    QTest::keyClick(grid, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    const qreal first = grid->font().pointSizeF();
    // The starting size came from QFontInfo because QFont::pointSizeF() gives -1 for a font set in
    // pixels. The tolerance absorbs the pixel-to-point conversion; the later steps are whole
    // points and compared exactly.
    EXPECT_NEAR(first, before + 1, 0.01);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(grid, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(grid->font().pointSizeF(), first + 2);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(grid->font().pointSizeF(), first + 1);

    QTest::keyClick(grid, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    QTest::keyClick(grid, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 3);
}

TEST_F(RegisterWindow, MarkColumnTitleInvertsEveryMarkTwiceRestores)
{
    app.window().btFind->click();
    QTableView *grid = app.window().rdbgr;
    const auto marks = [grid] {
        QList<int> out;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            out << grid->model()->index(row, 1).data(Qt::CheckStateRole).toInt();
        return out;
    };
    // The parentheses matter: braces would build a list of two numbers, 4 and the value of
    // Qt::Checked.
    const QList<int> all(4, Qt::Checked);
    EXPECT_EQ(marks(), all);
    // Emitting the header's signal takes the place of a mouse click on the title; section 1 is the
    // mark column.
    emit grid->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(marks(), QList<int>(4, Qt::Unchecked));
    emit grid->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(marks(), all);
    // A title sorts by its tag and keeps the current row.
    grid->setCurrentIndex(grid->model()->index(2, 2));
    // Row 2 in name order is иванова Анна, IDX 2. Sorting may move her to another row, so she is
    // recognised by IDX and not by row number.
    emit grid->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(app.context().tables->rdb->order(), QStringLiteral("I"));
    EXPECT_EQ(grid->currentIndex().data().toString().isEmpty(), false);
    EXPECT_EQ(app.context().tables->rdb->currentIdx(), 2);
}

} // namespace

// The title of the column whose order the list is in carries the sort arrow;
// the mark column's title (which inverts marks) and a column without an order
// of its own leave it where the order is.
TEST_F(RegisterWindow, SortArrowFollowsTheListsOrder)
{
    app.window().btFind->click();
    QTableView *grid = app.window().rdbgr;
    QHeaderView *header = grid->horizontalHeader();
    // Finds a column by its visible title, so the steps below do not depend on column positions;
    // gives -1 when no title matches.
    const auto column = [grid](const char *title) {
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == QString::fromUtf8(title))
                return c;
        }
        return -1;
    };
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), column("Ф.И.О.")) << "the list starts in name order";
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // Each step pairs the title clicked with the title that must carry the arrow afterwards. V
    // leaves it on Д. рожд.; the repeated Ф.И.О. shows that a second click does not turn the order
    // to descending.
    const struct {
        const char *clicked;
        const char *sorted;
    } steps[] = {
        {"Д. рожд.", "Д. рожд."}, {"V", "Д. рожд."}, {"Адрес", "Адрес"}, {"Ф.И.О.", "Ф.И.О."}, {"Ф.И.О.", "Ф.И.О."}};
    for (const auto &step : steps) {
        header->sectionClicked(column(step.clicked));
        EXPECT_EQ(header->sortIndicatorSection(), column(step.sorted)) << step.clicked;
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder) << step.clicked;
    }
}

// A birth date shows whole, so two pupils of one name can be told apart; the
// name and address columns take the room the grid gains when it grows.
TEST_F(RegisterWindow, DatesWholeAndNameAndAddressTakeTheExtraWidth)
{
    app.window().btFind->click();
    // A hidden widget gets its resize event only when it is shown, so widths are measured in an
    // exposed window.
    app.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    QTableView *grid = app.window().rdbgr;
    grid->resize(700, 300);
    // Delivers layout work that was posted instead of done inside resize(), so the widths read
    // next are up to date.
    QApplication::sendPostedEvents();
    const int date = 4, name = 2, sex = 3, address = 5;
    const QFontMetrics metrics(grid->font());
    EXPECT_GT(grid->columnWidth(date), metrics.horizontalAdvance(QStringLiteral("15.09.2012")));
    for (int c : {date, sex, name, address})
        EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
    const int nameBefore = grid->columnWidth(name), addressBefore = grid->columnWidth(address);
    const int dateBefore = grid->columnWidth(date), sexBefore = grid->columnWidth(sex);
    // Going from 700 to 1100 pixels leaves 400 more to share out: name and address must both grow,
    // while date and sex keep their exact widths.
    grid->resize(1100, 300);
    QApplication::sendPostedEvents();
    EXPECT_GT(grid->columnWidth(name), nameBefore);
    EXPECT_GT(grid->columnWidth(address), addressBefore);
    EXPECT_EQ(grid->columnWidth(date), dateBefore);
    EXPECT_EQ(grid->columnWidth(sex), sexBefore);
}
