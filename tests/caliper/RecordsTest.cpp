/*
 * Checks that measurements are added, edited, deleted and listed correctly, by driving
 * RecordsController and MeasurementWizard over a real table and reading the file back with
 * Python's dbfread. The wizard and the controller get the patient through callbacks on one fixture
 * field, so a test switches patient by assigning to that field. The wizard runs a modal loop, so a
 * test queues its actions first, mostly with whileShown, and opens the wizard afterwards. Records
 * put in with store go past the model, so a test reloads the model or calls dbgrd_calCellClick
 * before it relies on the grid.
 */
#include "QtPrinters.h"
#include "caliper/CaliperLink.h"
#include "caliper/ui/MeasurementWizard.h"
#include "caliper/ui/RecordsController.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"
#include "platform/ui/TableGridModel.h"
#include "register/AppTables.h"
#include "register/CurrentPatient.h"
#include "register/Tables.h"
#include "support/AppHarness.h"
#include "support/FakeClock.h"
#include "support/ModelCheck.h"
#include "support/PatientValues.h"
#include "support/ScriptedPrompts.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace talvis;

namespace {

// The fields a test stores directly, as an older measurement.
struct Stored {
    qint64 idx;
    QDate date;
    // The five folds stand in the order of slots 1 to 5; 0 means that the fold was not measured.
    int suprailiac, abdominal, chest, midaxillar, tricep;
    QString res;
    double proz;
};

// The measurement panel on a stand-in main window, the real wizard, a real
// caliper.dbf in a temporary folder and scripted message boxes.
class RecordsTest : public ::testing::Test {
protected:
    // Declared before the table, so it is destroyed after it: the table is closed before its
    // folder is removed.
    QTemporaryDir dir;
    test::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0))};
    test::ScriptedPrompts prompts;
    CaliperState caliper;
    Patient patient = test::pupil(1, QStringLiteral("Иванов Иван"), QStringLiteral("м"), QDate(1994, 1, 1));
    // Set to false, it makes the registered source return nothing while the current source still
    // returns the patient.
    bool registerHasRecord = true;
    std::unique_ptr<dbf::Table> table;
    QWidget window;
    QTimer *statTimer = nullptr;
    std::unique_ptr<MeasurementWizard> wizard;
    std::unique_ptr<RecordsController> controller;
    std::unique_ptr<test::ModelCheck> modelCheck;

    // The controller is handed the window rather than the single widgets, so the grid, label,
    // button and timer exist under their object names before it is constructed. The wizard comes
    // first as well, because the controller takes a reference to it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened = dbf::Table::open(dir.path(), tables::caliperDef());
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        table = std::move(opened.value());
        narrowTo(1);

        auto *layout = new QVBoxLayout(&window);
        for (auto [w, name] : {std::pair<QWidget *, const char *>{new QTableView, "dbgrd_cal"},
                               {new QLabel, "lbRes"},
                               {new QPushButton(QStringLiteral("Добавить ЗАМЕР")), "btn_plant"}}) {
            w->setObjectName(QString::fromLatin1(name));
            layout->addWidget(w);
        }
        statTimer = new QTimer(&window);
        statTimer->setObjectName(QStringLiteral("statTimer"));
        statTimer->setInterval(100);
        // The timer runs from the start, so a test can tell whether an open wizard has paused it
        // and whether it runs again afterwards.
        statTimer->start();

        wizard = std::make_unique<MeasurementWizard>(clock, caliper, [this] { return patient; });
        MeasurementRecords::Sources sources;
        sources.current = [this] { return patient; };
        // Two different situations end in nullopt: the register has no record for the patient, or
        // idx is 0 and nobody is selected.
        sources.registered = [this]() -> std::optional<Patient> {
            if (!registerHasRecord || patient.idx == 0)
                return std::nullopt;
            return patient;
        };
        // Wizard and controller share one set of scripted prompts, so prompts.shown holds the
        // messages of both in the order they came.
        wizard->setPrompts(&prompts);
        controller = std::make_unique<RecordsController>(window, *table, *wizard, prompts, sources);
        modelCheck = std::make_unique<test::ModelCheck>(&controller->model());
    }

    void TearDown() override
    {
        // modelCheck is null when an assertion ended SetUp early. Otherwise its findings are read
        // while the controller, and with it the model, still exists.
        if (modelCheck) {
            EXPECT_EQ(modelCheck->problems(), QStringList());
        }
        // The order follows the references: the check points at the controller's model, and the
        // controller refers to the wizard.
        modelCheck.reset();
        controller.reset();
        wizard.reset();
    }

    // Limits the table to one patient's records; narrowTo(2) sets the filter "(IDX=2)". The
    // patient field is not touched, so a test that switches patient changes both.
    void narrowTo(qint64 idx) { ASSERT_TRUE(table->setFilter(QStringLiteral("(IDX=%1)").arg(idx)).ok()); }

    // Writes the values exactly as given, without the wizard. PROZ and RES may therefore disagree
    // with the folds, which several tests use to see whether an edit computes them anew.
    void store(const Stored &s)
    {
        ASSERT_TRUE(table->append().ok());
        ASSERT_TRUE(table->setInteger("IDX", s.idx).ok());
        ASSERT_TRUE(table->setDate("DATE", s.date).ok());
        ASSERT_TRUE(table->setInteger("SUPRAILIAC", s.suprailiac).ok());
        ASSERT_TRUE(table->setInteger("ABDOMINAL", s.abdominal).ok());
        ASSERT_TRUE(table->setInteger("CHEST", s.chest).ok());
        ASSERT_TRUE(table->setInteger("MIDAXILLAR", s.midaxillar).ok());
        ASSERT_TRUE(table->setInteger("TRICEP", s.tricep).ok());
        ASSERT_TRUE(table->setText("RES", s.res).ok());
        ASSERT_TRUE(table->setNumber("PROZ", s.proz).ok());
        ASSERT_TRUE(table->post().ok());
    }

    // While the wizard is shown modally: run act, then close it with Finish
    // (ok) or Cancel.
    void whileShown(std::function<void()> act, bool ok)
    {
        // The zero timer is queued before the wizard opens and fires once an event loop runs,
        // which is the wizard's own modal loop. act is copied into the lambda, but what act
        // captured by reference must live until the wizard has closed; the tests ensure this by
        // opening it in the same scope.
        QTimer::singleShot(0, wizard.get(), [this, act, ok] {
            ASSERT_TRUE(wizard->isVisible());
            seenCaption = wizard->windowTitle();
            // Read from inside the modal loop, because after closing the timer runs again and the
            // pause could no longer be seen.
            seenTimerActive = statTimer->isActive();
            act();
            if (ok) {
                wizard->goToConclusion();
                QTest::mouseClick(wizard->btnFinish, Qt::LeftButton);
                if (wizard->isVisible()) { // refused: leave the modal loop all the same
                    ADD_FAILURE() << "the wizard refused to save";
                    QTest::mouseClick(wizard->btnCancel, Qt::LeftButton);
                }
            } else {
                QTest::mouseClick(wizard->btnCancel, Qt::LeftButton);
            }
        });
    }

    QLabel *lbRes() { return window.findChild<QLabel *>("lbRes"); }
    QTableView *grid() { return window.findChild<QTableView *>("dbgrd_cal"); }
    QString cell(int row, int column) { return grid()->model()->index(row, column).data().toString(); }

    // The file as an independent reader sees it: one JSON object per live record.
    QList<QJsonObject> readBack()
    {
        // str() turns each value that is not None into text, so the tests compare strings: an
        // integer field reads "15" and a field with decimals "15.0". Records marked as deleted are
        // not among those dbfread yields.
        const QString script = QStringLiteral(
            "import dbfread, json, sys\n"
            "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):\n"
            "    print(json.dumps({k: (str(v) if v is not None else None) for k, v in r.items()}, ensure_ascii=False))\n");
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {"-c", script, dir.filePath("caliper.dbf")});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QList<QJsonObject> rows;
        // The output ends with a newline, so the split leaves an empty last piece, which must not
        // become a row.
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                rows << QJsonDocument::fromJson(line).object();
        return rows;
    }

    QString seenCaption;
    // Starts as true so that a test expecting a paused timer fails if the queued action never ran.
    bool seenTimerActive = true;
};

// Builds the label's whole text, line breaks and spaces included, for exact comparison. Two empty
// arguments give the bare headings, which is what the label shows when there is no record.
QString summary(const QString &proz, const QString &res)
{
    return QStringLiteral("\n         ЗАКЛЮЧЕНИЕ: \n Процент жира:") + proz + QStringLiteral("\n Заключение:") + res;
}

} // namespace

TEST_F(RecordsTest, GridColumns)
{
    QAbstractItemModel *m = grid()->model();
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Дата"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Жир, %"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Заключение"));
    // Each column holds its title and its usual widest content whole.
    window.show();
    // The widths are read after the window is exposed, when the layout has given the grid its real
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QFontMetrics metrics(grid()->font());
    const QString widest[] = {QStringLiteral("00.00.0000"), QStringLiteral("00,0"),
                              QStringLiteral("Выше среднего уровень жира")};
    for (int column = 0; column < 3; ++column) {
        EXPECT_GE(grid()->columnWidth(column), grid()->horizontalHeader()->sectionSizeHint(column)) << column;
        // Strictly greater, because a cell needs some margin beside its text. The size hint of a
        // header section already includes its margin, so equality is enough there.
        EXPECT_GT(grid()->columnWidth(column), metrics.horizontalAdvance(widest[column])) << column;
    }
}

// Four folds of 15 give S = 60, and the patient born in 1994 is 30 in March 2024. The estimate is
// 14.7624 + 3.7311 - 3.28791 = 15.20559, which is stored as 15.
TEST_F(RecordsTest, AddForAManStoresTheEstimate)
{
    whileShown(
        [&] {
            for (int i = 0; i < 4; ++i)
                wizard->edt[i]->setValue(15);
        },
        true);
    // A real click instead of a call to btn_plantClick, so the button's connection is tested as
    // well.
    QTest::mouseClick(window.findChild<QPushButton *>("btn_plant"), Qt::LeftButton);

    EXPECT_EQ(seenCaption,
              QStringLiteral("Добавление данных тестов за %1: Иванов Иван").arg(dates::format(QDate(2024, 3, 5))));
    ASSERT_EQ(table->exactCount(), 1);
    ASSERT_TRUE(table->hasRecord());
    EXPECT_EQ(table->integer("IDX"), 1);
    EXPECT_EQ(table->date("DATE"), QDate(2024, 3, 5));
    EXPECT_EQ(table->number("PROZ"), 15.0);
    // The grid shows the stored 15.0 without its fraction, whereas the file check below reads
    // "15.0".
    EXPECT_EQ(cell(0, 1), QStringLiteral("15"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Средний уровень жира"));
    EXPECT_EQ(lbRes()->text(), summary("15", QStringLiteral("Средний уровень жира")));
    EXPECT_TRUE(prompts.shown.isEmpty());

    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject r = rows[0];
    EXPECT_EQ(r["IDX"].toString(), "1");
    EXPECT_EQ(r["DATE"].toString(), "2024-03-05");
    for (const char *fold : {"SUPRAILIAC", "ABDOMINAL", "CHEST", "MIDAXILLAR"}) {
        EXPECT_EQ(r[fold].toString(), "15") << fold;
    }
    // The triceps fold is not part of a man's measurement, so its field is stored as 0.
    EXPECT_EQ(r["TRICEP"].toString(), "0");
    EXPECT_EQ(r["PROZ"].toString(), "15.0");
    EXPECT_EQ(r["RES"].toString(), QStringLiteral("Средний уровень жира"));
}

TEST_F(RecordsTest, AddStartsFromAnEmptyWizard)
{
    // Leaves remains of an earlier session in the wizard, a value in slot 3 and the conclusion
    // page, which opening it for a new measurement has to clear.
    wizard->logic().setSlotValue(3, 44);
    wizard->logic().setActivePage(5);
    QList<QString> fields;
    // -1 is no page, so the comparison with 0 fails if the queued action never ran.
    int page = -1;
    whileShown(
        [&] {
            page = wizard->activePage();
            for (QLineEdit *e : wizard->ed)
                fields << e->text();
        },
        false);
    controller->btn_plantClick();
    EXPECT_EQ(page, 0);
    EXPECT_EQ(fields, (QList<QString>{"", "", "", ""}));
    // edt counts from 0, so edt[2] is slot 3, which held 44.
    EXPECT_EQ(wizard->edt[2]->value(), 0);
}

TEST_F(RecordsTest, CancelStoresNothingButRefreshesTheSummary)
{
    // The old text makes a refresh visible: it must give way to the bare headings even though
    // nothing was saved.
    lbRes()->setText(QStringLiteral("старое"));
    whileShown([&] { wizard->edt[0]->setValue(20); }, false);
    controller->btn_plantClick();
    EXPECT_EQ(table->exactCount(), 0);
    EXPECT_EQ(lbRes()->text(), summary(QString(), QString()));
    EXPECT_TRUE(readBack().isEmpty());
}

TEST_F(RecordsTest, RefusalsWithoutPatientOrMeasurement)
{
    // idx 0 means that nobody is selected. In the third case the patient is known by number but
    // the register has no record, and the refusal comes without a message. The last case has a
    // patient but an empty table, so there is nothing to edit.
    struct {
        const char *name;
        qint64 idx;
        bool registered;
        bool edit;
        const char *message; // nullptr: silent
    } const cases[] = {
        {"add, empty list", 0, true, false, "Пациент не выбран"},
        {"edit, empty list", 0, true, true, "Пациент не выбран"},
        {"add, empty register view", 1, false, false, nullptr},
        {"edit, no measurement", 1, true, true, "Строка ТАЛЬВИСА не выбрана"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so earlier messages are dropped before the count of one is
        // checked. No whileShown is queued, because no case may open the wizard.
        prompts.clear();
        patient.idx = c.idx;
        registerHasRecord = c.registered;
        if (c.edit)
            controller->dbgrd_calDblClick();
        else
            controller->btn_plantClick();
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(table->exactCount(), 0);
        EXPECT_TRUE(statTimer->isActive());
        if (c.message) {
            ASSERT_EQ(prompts.shown.size(), 1);
            EXPECT_EQ(prompts.shown[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
        } else {
            EXPECT_TRUE(prompts.shown.isEmpty());
        }
    }
}

TEST_F(RecordsTest, EditAfterABirthdayChangeStoresTheNewEstimate)
{
    store({1, QDate(2024, 6, 5), 15, 15, 15, 15, 0, QStringLiteral("Средний уровень жира"), 15});
    // The record was stored behind the model's back, so the model has to reload before the double
    // click can find it.
    controller->model().reload();
    patient.birthday = QDate(1954, 1, 1); // 70 on the measurement date
    float percentShown = -1;
    // Nothing is entered: pressing Finish alone must replace the stored 15 by the estimate for the
    // new age.
    whileShown([&] { percentShown = wizard->FatPercent(); }, true);
    controller->dbgrd_calDblClick();

    // The caption carries the date of the stored measurement, not the clock's 5 March.
    EXPECT_EQ(seenCaption,
              QStringLiteral("Изменение данных плантографии за %1: Иванов Иван").arg(dates::format(QDate(2024, 6, 5))));
    EXPECT_FALSE(seenTimerActive);
    EXPECT_TRUE(statTimer->isActive());
    // S = 60, age 70: 14.7624 + 8.7059 - 3.28791 = 20.18039
    EXPECT_EQ(percentShown, 20.0f);
    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["PROZ"].toString(), "20.0");
    EXPECT_EQ(rows[0]["RES"].toString(), QStringLiteral("Выше среднего уровень жира"));
    EXPECT_EQ(rows[0]["DATE"].toString(), "2024-06-05");
    EXPECT_EQ(lbRes()->text(), summary("20", QStringLiteral("Выше среднего уровень жира")));
}

TEST_F(RecordsTest, EditingOnlyTheDateRewritesDateProzAndRes)
{
    // The patient is 13 on the stored date, 9 March 2024, and turns 14 the next day. With S = 11 +
    // 20 + 20 + 20 = 71 the estimate moves from 15.38381 to 15.50818, so the rounded value rises
    // from 15 to 16 through the date alone.
    patient.birthday = QDate(2010, 3, 10);
    // Stale PROZ and RES, as if computed some other way.
    store({1, QDate(2024, 3, 9), 11, 20, 20, 20, 5, QStringLiteral("старое"), 99});
    controller->model().reload();
    whileShown([&] { wizard->edtDate->setDate(QDate(2024, 3, 10)); }, true);
    controller->dbgrd_calDblClick();

    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject r = rows[0];
    EXPECT_EQ(r["DATE"].toString(), "2024-03-10");
    EXPECT_EQ(r["PROZ"].toString(), "16.0"); // S = 71 at 14: 15.50818
    EXPECT_EQ(r["RES"].toString(), QStringLiteral("Средний уровень жира"));
    EXPECT_EQ(r["SUPRAILIAC"].toString(), "11");
    EXPECT_EQ(r["TRICEP"].toString(), "5"); // a man's unused slot keeps what was loaded
    EXPECT_EQ(r["IDX"].toString(), "1");
}

TEST_F(RecordsTest, AStoredMeasurementWithAMissingFoldIsNotSavedUntilItIsEntered)
{
    // Stored by a careless save: the abdomen is 0, that is, never measured.
    store({1, QDate(2024, 6, 5), 15, 0, 15, 15, 0, QStringLiteral("Очень низкий уровень жира"), 9});
    controller->model().reload();
    bool refusedWhileMissing = false;
    QString percentWhileMissing;
    // whileShown presses Finish once and reports a refusal as a failure. Here the first press must
    // be refused and the second accepted, so the test queues its own action.
    QTimer::singleShot(0, wizard.get(), [&] {
        percentWhileMissing = wizard->lbl_proz->text();
        QTest::mouseClick(wizard->btnFinish, Qt::LeftButton);
        // A refused save leaves the wizard open, so its visibility right after the click tells the
        // outcome.
        refusedWhileMissing = wizard->isVisible();
        // edt[1] is the abdomen. Its 15 completes the set: S = 60 at age 30 gives 15.20559, hence
        // the 15.0 in the file.
        wizard->edt[1]->setValue(15);
        QTest::mouseClick(wizard->btnFinish, Qt::LeftButton);
        if (wizard->isVisible()) {
            ADD_FAILURE() << "the wizard refused a complete measurement";
            QTest::mouseClick(wizard->btnCancel, Qt::LeftButton);
        }
    });
    controller->dbgrd_calDblClick();

    EXPECT_TRUE(refusedWhileMissing);
    EXPECT_EQ(percentWhileMissing, QStringLiteral("-"));
    // Exactly one message: the first Finish warns and the second, with all folds present, does
    // not.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Warning);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("живот"))) << prompts.shown[0].text.toStdString();
    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["ABDOMINAL"].toString(), "15");
    EXPECT_EQ(rows[0]["PROZ"].toString(), "15.0");
}

TEST_F(RecordsTest, EditCancelledChangesNothing)
{
    // The stored 99 does not fit the folds, so the test would also notice a cancel that recomputed
    // PROZ without storing the new fold.
    store({1, QDate(2024, 3, 9), 10, 11, 12, 13, 0, QStringLiteral("старое"), 99});
    controller->model().reload();
    whileShown([&] { wizard->edt[0]->setValue(40); }, false);
    controller->dbgrd_calDblClick();
    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["SUPRAILIAC"].toString(), "10");
    EXPECT_EQ(rows[0]["PROZ"].toString(), "99.0");
    EXPECT_TRUE(statTimer->isActive());
}

TEST_F(RecordsTest, AWomansStoredFoldsLoadOntoTheirOwnSteps)
{
    patient.sex = QStringLiteral("ж");
    // The three folds used for a woman have different values, so a fold loaded onto the wrong step
    // shows up. TRICEP 12 belongs on step 1, SUPRAILIAC 21 on step 2 and ABDOMINAL 30 on step 3.
    store({1, QDate(2024, 6, 5), 21, 30, 0, 0, 12, QStringLiteral("x"), 1});
    controller->model().reload();
    QStringList steps;
    whileShown(
        [&] {
            for (QLineEdit *e : wizard->ed)
                steps << e->text();
        },
        false);
    controller->dbgrd_calDblClick();
    // triceps, suprailiac, abdominal; step 4 shows edt4, which holds no fold
    EXPECT_EQ(steps, (QStringList{"12", "21", "30", ""}));
}

TEST_F(RecordsTest, DeleteAsksEvenOnAnEmptyList)
{
    prompts.answerYes();
    QTest::keyClick(grid(), Qt::Key_Delete);
    // The question comes first although there is no record. Answering Yes then leads to an error
    // that names the file.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Вы действительно хотите удалить эту строку из списка?"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(prompts.shown[1].icon, Prompts::Icon::Error);
    EXPECT_TRUE(prompts.shown[1].text.contains("caliper.dbf"));
}

TEST_F(RecordsTest, DeleteRemovesTheSelectedRecordOnYesOnly)
{
    store({1, QDate(2024, 1, 1), 1, 1, 1, 1, 0, QStringLiteral("первый"), 1});
    store({1, QDate(2024, 2, 1), 2, 2, 2, 2, 0, QStringLiteral("второй"), 2});
    controller->model().reload();
    grid()->setFocus();
    grid()->selectRow(0);
    // Selecting a grid row must also move the table's current record, otherwise the deletion below
    // could hit the other record.
    ASSERT_EQ(table->text("RES"), QStringLiteral("первый"));

    QTest::keyClick(grid(), Qt::Key_A); // other keys ask nothing
    EXPECT_TRUE(prompts.shown.isEmpty());

    prompts.answerNo();
    // With No as the answer the file keeps both records, also when Shift is held.
    QTest::keyClick(grid(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(readBack().size(), 2);

    prompts.answerYes();
    QTest::keyClick(grid(), Qt::Key_Delete);
    const QList<QJsonObject> rows = readBack();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["RES"].toString(), QStringLiteral("второй"));
    EXPECT_EQ(grid()->model()->rowCount(), 1);
}

TEST_F(RecordsTest, SwitchingPatientSwitchesListAndSummary)
{
    // Both patients' records lie in the same file, so what the grid lists depends on the filter.
    store({1, QDate(2024, 1, 1), 15, 15, 15, 15, 0, QStringLiteral("Средний уровень жира"), 15});
    store({2, QDate(2024, 1, 2), 1, 1, 1, 1, 0, QStringLiteral("Жизненно необходимый жир"), 0});
    store({2, QDate(2024, 1, 3), 9, 9, 9, 9, 0, QStringLiteral("Очень низкий уровень жира"), 7});

    narrowTo(1);
    // After the filter changes the table is put on its first visible record; dbgrd_calCellClick
    // then brings the grid and the summary into line with it.
    table->first();
    controller->dbgrd_calCellClick();
    EXPECT_EQ(grid()->model()->rowCount(), 1);
    EXPECT_EQ(lbRes()->text(), summary("15", QStringLiteral("Средний уровень жира")));

    patient = test::pupil(2, QStringLiteral("Петрова Анна"), QStringLiteral("ж"), QDate(2000, 1, 1));
    narrowTo(2);
    table->first();
    controller->dbgrd_calCellClick();
    EXPECT_EQ(grid()->model()->rowCount(), 2);
    EXPECT_EQ(grid()->currentIndex().row(), 0);
    // A stored PROZ of 0 shows as "0", unlike a missing record, which leaves the place blank.
    EXPECT_EQ(lbRes()->text(), summary("0", QStringLiteral("Жизненно необходимый жир")));

    // A click on the second row shows its summary.
    const QRect second = grid()->visualRect(grid()->model()->index(1, 2));
    // Item views take mouse events on their viewport, and visualRect gives its coordinates
    // relative to that viewport.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(lbRes()->text(), summary("7", QStringLiteral("Очень низкий уровень жира")));

    // The patient field still holds number 2, so the empty list and the blank summary come from
    // the table's filter alone.
    narrowTo(3);
    controller->dbgrd_calCellClick();
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    EXPECT_EQ(lbRes()->text(), summary(QString(), QString()));
}

TEST_F(RecordsTest, DoubleClickOpensTheSelectedMeasurement)
{
    // Slot 1 is 10 in one record and 20 in the other, so the loaded value tells which of them was
    // opened.
    store({1, QDate(2024, 1, 1), 10, 0, 0, 0, 0, QStringLiteral("a"), 1});
    store({1, QDate(2024, 2, 1), 20, 0, 0, 0, 0, QStringLiteral("b"), 2});
    controller->model().reload();
    // The window is shown first so that the row has a real rectangle to click on.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    qint64 loaded = -1;
    whileShown([&] { loaded = wizard->logic().slotValue(1); }, false);
    const QRect second = grid()->visualRect(grid()->model()->index(1, 0));
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, second.center());
    QTRY_COMPARE_WITH_TIMEOUT(loaded, 20, 5000);
}

TEST(MeasuredPatientTest, ReadFromTheRegistersCurrentPatient)
{
    CurrentPatient current;
    // Made before a patient is set; later calls still return the new one, so the provider reads
    // current at each call and current must outlive it.
    const PatientProvider provider = providerOf(current);
    EXPECT_EQ(provider().idx, 0); // nobody selected

    // The working list holds the sex lower-cased, and the measurements have
    // always taken it from there: "М" is measured as a man.
    current.set(test::pupil(5, QStringLiteral("Петров Иван"), QStringLiteral("М"), QDate(2010, 3, 10)));
    const Patient p = provider();
    EXPECT_EQ(p.idx, 5);
    EXPECT_EQ(p.sex, QStringLiteral("м"));
    EXPECT_EQ(p.birthday, QDate(2010, 3, 10));
    EXPECT_EQ(p.fio, QStringLiteral("Петров Иван"));
    EXPECT_EQ(current.value()->sex, QStringLiteral("М")); // the register's value stays as stored

    // The sources the program gives the measurements: a patient the register
    // no longer holds is known by number, but has no record to measure.
    int settled = 0;
    MeasurementRecords::Sources sources = RecordsController::sourcesFrom(current, [&] { ++settled; });
    ASSERT_TRUE(sources.registered().has_value());
    EXPECT_EQ(sources.registered()->idx, 5);
    // false says that the register holds no record for this patient: current still gives number 6,
    // while registered gives nothing.
    current.set(test::pupil(6, QString(), QString(), QDate()), false);
    EXPECT_EQ(sources.current().idx, 6);
    EXPECT_EQ(sources.current().sex, QString());
    EXPECT_FALSE(sources.registered().has_value());
    current.set(std::nullopt);
    EXPECT_EQ(sources.current().idx, 0);
    EXPECT_FALSE(sources.registered().has_value());
    sources.selectPending();
    // Exactly one call: selectPending runs the callback, and reading current or registered above
    // did not.
    EXPECT_EQ(settled, 1);
}

TEST_F(RecordsTest, GridDatesFollowTheProgramsShortFormat)
{
    store({1, QDate(2024, 3, 5), 1, 1, 1, 1, 0, QStringLiteral("a"), 1});
    controller->model().reload();
    dates::useCardFormat();
    // The format applies to the whole program, not to this grid, so the handler is called after
    // each switch to bring the cells up to date.
    controller->dbgrd_calCellClick();
    EXPECT_EQ(cell(0, 0), QStringLiteral("05.03.2024"));
    // Returns to the locale's formats, which also keeps the card format from reaching later tests
    // in the same process.
    dates::reloadLocaleFormats();
    controller->dbgrd_calCellClick();
    EXPECT_EQ(cell(0, 0), QDate(2024, 3, 5).toString(dates::shortDateFormat()));
}

TEST(MeasurementInstall, WorksOnTheProgramsMainWindow)
{
    // The program's own assembly installs the measurement panel, and the
    // wizard once a measurement needs it.
    test::AppHarness app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.context().tables);
    EXPECT_EQ(app.find<QTableView>("dbgrd_cal")->model()->columnCount(), 3);
    // The wizard is made on demand. Nothing named fmStat exists after the start or after a refused
    // click; the first call of fmStat() below creates it.
    EXPECT_TRUE(app.window().findChildren<MeasurementWizard *>("fmStat").isEmpty());

    // An empty register: no patient to measure, and no wizard made for nothing.
    app.prompts.clear();
    QTest::mouseClick(app.find<QPushButton>("btn_plant"), Qt::LeftButton);
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{QStringLiteral("Пациент не выбран")});
    EXPECT_TRUE(app.window().findChildren<MeasurementWizard *>("fmStat").isEmpty());

    auto *records = app.window().findChild<RecordsController *>();
    ASSERT_NE(records, nullptr);
    MeasurementWizard &fmStat = records->fmStat();
    EXPECT_EQ(app.window().findChildren<MeasurementWizard *>("fmStat"), QList<MeasurementWizard *>{&fmStat});
    // A second call must return the same object, or the entered values and the page would be split
    // between two wizards.
    EXPECT_EQ(&records->fmStat(), &fmStat);
    EXPECT_EQ(&records->wizard(), &fmStat.logic());
    EXPECT_FALSE(fmStat.isVisible());
}
