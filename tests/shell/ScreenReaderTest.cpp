/*
 * Checks that the main window's labels tell assistive software the same things they show on
 * screen. The test stores two people, presses the search button, moves the table to another row
 * and sends a status message, and after each step compares what the labels' accessible interfaces
 * return with the expected text. A description explains what a label is for and is expected from
 * the start, while a name has to follow the label's changing text.
 */
#include "platform/dbf/Table.h"
#include "support/AppHarness.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// What a screen reader is told about a widget: its accessible interface.
QString heard(QWidget *widget, QAccessible::Text what)
{
    // Qt may have no interface for a widget. The marker returned then differs from the expected
    // texts, so a failed comparison prints the cause instead of a bare empty string.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QStringLiteral("<no interface>");
}

} // namespace

TEST(ScreenReader, HearsTheCurrentPatientAndTheStatusMessages)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    dbf::Table &people = *app.context().tables->dbPeople;
    for (const auto &[idx, fio] : {std::pair<qint64, const char *>{1, "Соколова Мария"}, {2, "Тихонов Глеб"}}) {
        ASSERT_TRUE(people.append().ok());
        ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QString::fromUtf8(fio)).ok());
        ASSERT_TRUE(people.post().ok());
    }
    MainWindow &w = app.window();
    EXPECT_EQ(heard(w.statPanel1, QAccessible::Description), QStringLiteral("Текущий пациент"));
    EXPECT_EQ(heard(w.statPanel0, QAccessible::Description),
              QStringLiteral("Информация об элементах управления и событиях программы"));

    // QLabel::setText reports a name change to the bus only for a label
    // without a fixed accessible name; none may have one.
    for (QLabel *live : {w.statPanel0, w.statPanel1, w.lbSrchd, w.lbCurFilters, w.lbRes}) {
        EXPECT_TRUE(live->accessibleName().isEmpty()) << live->objectName().toStdString();
    }
    w.btFind->click();
    app.tick();
    // Sokolova was stored first and is the current patient after the search. ASSERT stops the test
    // if the visible text is already wrong, so the accessible name is compared only with a panel
    // known to be right.
    ASSERT_EQ(w.statPanel1->text(), QStringLiteral("Соколова Мария"));
    EXPECT_EQ(heard(w.statPanel1, QAccessible::Name), QStringLiteral("Соколова Мария"));
    EXPECT_EQ(heard(w.lbSrchd, QAccessible::Name), QStringLiteral("Найдено 2 чел."));
    EXPECT_FALSE(heard(w.lbSrchd, QAccessible::Description).isEmpty());
    EXPECT_EQ(heard(w.lbCurFilters, QAccessible::Name), w.lbCurFilters->text());
    EXPECT_FALSE(heard(w.lbCurFilters, QAccessible::Description).isEmpty());
    EXPECT_FALSE(heard(w.lbRes, QAccessible::Description).isEmpty());

    // Another row: the name follows.
    w.rdbgr->setCurrentIndex(w.rdbgr->model()->index(1, 2));
    app.tick();
    ASSERT_EQ(w.statPanel1->text(), QStringLiteral("Тихонов Глеб"));
    EXPECT_EQ(heard(w.statPanel1, QAccessible::Name), QStringLiteral("Тихонов Глеб"));

    // No tick separates this call from the check, so the text must be in the label by the time
    // showStatus returns.
    app.state().showStatus(QStringLiteral("Выполнено."));
    EXPECT_EQ(heard(w.statPanel0, QAccessible::Name), QStringLiteral("Выполнено."));
}
