/*
 * Starts the whole program through AppHarness, fills its tables with three patients and drives the
 * grid with real key presses. Each test moves the current row without a tick, so the row and the
 * controller's current patient differ, then presses Return or Delete. The outcome is read from the
 * tables, past the list and its filters, and after a further tick from the controller, the grid or
 * the status panel. The order matters: a tick between the move and the key would let the selection
 * catch up, and the tests would no longer show which of the two the command follows.
 */
#include "cards/ui/PatientCardDialog.h"
#include "platform/dbf/Table.h"
#include "platform/ui/TableGridModel.h"
#include "register/ui/RegisterController.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace talvis;
using talvis::test::AppHarness;

namespace {

// The patient commands on the whole program: the card and the removal work on
// the patient of the list's current row, whether or not the status timer has
// selected that patient yet.
class CurrentRowCommands : public ::testing::Test {
protected:
    // Runs before each test and leaves the list on patient 1 with that patient selected, which
    // both tests take as their starting point. An ASSERT that fails here ends the set-up, and the
    // test body is then not run.
    void SetUp() override
    {
        ASSERT_TRUE(app.started());
        dbf::Table &people = *app.context().tables->dbPeople;
        const struct {
            qint64 idx;
            const char *fio;
        } pupils[] = {{1, "Алексеев Иван"}, {2, "Борисов Олег"}, {3, "Васильев Пётр"}};
        for (const auto &p : pupils) {
            ASSERT_TRUE(people.append().ok());
            ASSERT_TRUE(people.setInteger(QStringLiteral("IDX"), p.idx).ok());
            ASSERT_TRUE(people.setText(QStringLiteral("FIO"), QString::fromUtf8(p.fio)).ok());
            ASSERT_TRUE(people.setText(QStringLiteral("SEX"), QStringLiteral("м")).ok());
            ASSERT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), QDate(2012, 5, 1)).ok());
            ASSERT_TRUE(people.post().ok());
        }
        dbf::Table &measurements = *app.context().tables->dbf_cal;
        // One measurement for each patient, so that a removal can be seen to take the measurements
        // of its own patient and leave the other two.
        for (qint64 idx : {1, 2, 3}) {
            ASSERT_TRUE(measurements.append().ok());
            ASSERT_TRUE(measurements.setInteger(QStringLiteral("IDX"), idx).ok());
            ASSERT_TRUE(measurements.setDate(QStringLiteral("DATE"), QDate(2024, 3, 1)).ok());
            ASSERT_TRUE(measurements.post().ok());
        }
        list = app.window().findChild<RegisterController *>();
        ASSERT_NE(list, nullptr);
        // The records were added after the program had started, so the search is run to build the
        // list from them.
        app.window().btFind->click();
        app.tick(); // the first row's patient is selected
        ASSERT_EQ(list->currentPatient().idx(), 1);
    }

    // Puts the grid on the row of this patient, as a click would; no tick.
    void moveTo(qint64 idx)
    {
        QTableView &grid = *app.window().rdbgr;
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            // The grid row and the record position in rdb are taken to be the same number, so this
            // lookup holds only while the grid shows rdb in its own order.
            if (app.context().tables->rdb->integerAt(row, QStringLiteral("IDX")) == idx) {
                grid.setCurrentIndex(grid.model()->index(row, 2));
                return;
            }
        }
        // This marks the test as failed but does not stop it, and the grid stays on its former
        // row.
        ADD_FAILURE() << "no row for " << idx;
    }

    // Name of the live record with this IDX in patients.dbf, read afresh.
    QString storedName(qint64 idx) const
    {
        dbf::Table &people = *app.context().tables->dbPeople;
        // Record numbers start at 1, and deleted records still count in physicalCount(), so they
        // have to be skipped by hand. A record without an IDX equals no number and is passed over.
        for (quint32 r = 1; r <= people.physicalCount(); ++r) {
            if (!people.isDeletedAt(r) && people.integerAt(r, QStringLiteral("IDX")) == idx)
                return people.textAt(r, QStringLiteral("FIO"));
        }
        // Stands for "no live record", and differs from every name the tests store.
        return QStringLiteral("(нет)");
    }

    // IDX of every live measurement in the order of the records, with -1 for a record that has
    // none, so that such a record would show up in the comparison.
    QList<qint64> measuredPatients() const
    {
        dbf::Table &measurements = *app.context().tables->dbf_cal;
        QList<qint64> idx;
        for (quint32 r = 1; r <= measurements.physicalCount(); ++r) {
            if (!measurements.isDeletedAt(r))
                idx << measurements.integerAt(r, QStringLiteral("IDX")).value_or(-1);
        }
        return idx;
    }

    // Declared before the pointer below, which refers to a child of its window and owns nothing.
    AppHarness app;
    RegisterController *list = nullptr;
};

TEST_F(CurrentRowCommands, TheCardEditsThePupilTheListMovedTo)
{
    moveTo(2);
    EXPECT_EQ(list->currentPatient().idx(), 1); // not selected yet

    QString shownName;
    // Queued before the key press, because the press opens a modal card and returns only when that
    // is closed. The lambda runs in the card's own event loop, so the locals it captures by
    // reference are still alive.
    QTimer::singleShot(0, &app.window(), [&] {
        auto *card = qobject_cast<cards::PatientCardDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(card, nullptr);
        auto *fio = card->findChild<QLineEdit *>(QStringLiteral("edFIO"));
        shownName = fio->text();
        fio->setText(QStringLiteral("Борисов Олег Игоревич"));
        card->findChild<QPushButton *>(QStringLiteral("btOK"))->click();
    });
    QTest::keyClick(app.window().rdbgr, Qt::Key_Return);

    EXPECT_EQ(shownName, QStringLiteral("Борисов Олег"));
    EXPECT_EQ(storedName(2), QStringLiteral("Борисов Олег Игоревич"));
    EXPECT_EQ(storedName(1), QStringLiteral("Алексеев Иван"));
    EXPECT_EQ(storedName(3), QStringLiteral("Васильев Пётр"));

    // The rebuilt list stands on the edited pupil, who is the current patient
    // from the next tick, under the new name.
    app.tick();
    ASSERT_TRUE(list->currentPatient().value().has_value());
    EXPECT_EQ(list->currentPatient().idx(), 2);
    EXPECT_EQ(list->currentPatient().value()->fio, QStringLiteral("Борисов Олег Игоревич"));
    EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("Борисов Олег Игоревич"));
}

TEST_F(CurrentRowCommands, TheRemovalTakesThePupilTheListMovedTo)
{
    moveTo(3);
    // The answer has to be in place before the key press, since the question comes up while the
    // key is being handled.
    app.prompts.answerYes();
    QTest::keyClick(app.window().rdbgr, Qt::Key_Delete);

    EXPECT_EQ(storedName(3), QStringLiteral("(нет)"));
    EXPECT_EQ(storedName(1), QStringLiteral("Алексеев Иван"));
    EXPECT_EQ(storedName(2), QStringLiteral("Борисов Олег"));
    EXPECT_EQ(measuredPatients(), (QList<qint64>{1, 2}));
    app.tick();
    EXPECT_NE(list->currentPatient().idx(), 3);
    EXPECT_EQ(app.window().rdbgr->model()->rowCount(), 2);
}

} // namespace
