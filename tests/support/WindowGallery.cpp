/*
 * Puts the program's windows on screen one at a time with fixed sample data and passes each to the
 * caller's look() under a name. showEveryWindow() runs four parts in order, and each builds its
 * own objects on the stack, so no part depends on widgets left by another. Only the main window
 * works on real tables, which fill() loads; the dialogs get their values directly. Pending layout
 * work is run before each look(), so the caller sees the widget after its latest change.
 */
#include "support/WindowGallery.h"

#include "caliper/ui/MeasurementWizard.h"
#include "cards/ui/PatientCardDialog.h"
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "shell/ui/RollOut.h"
#include "support/AppHarness.h"
#include "support/PatientValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace talvis::test {

namespace {

// One row for the people table. The texts are plain char literals, so they go through
// QString::fromUtf8 wherever they are used.
struct SamplePatient {
    qint64 idx;
    const char *fio;
    const char *sex;
    QDate birthday;
    const char *address;
};

// idx is the number measurements refer to. Rows 2 and 3 share name and sex and differ only in
// birthday year, address and idx, so a name alone does not identify a patient. card() reuses row 1
// for its long name and address.
const SamplePatient kPatients[] = {
    {1, "Константинопольская Александра Вячеславовна", "ж", QDate(2013, 3, 5),
     "г. Петрозаводск, ул. Куйбышева, д. 18, кв. 124"},
    {2, "Иванов Олег Петрович", "м", QDate(2012, 9, 15), "г. Петрозаводск, пр. Ленина, д. 3"},
    {3, "Иванов Олег Петрович", "м", QDate(2014, 9, 15), "пос. Шуя, ул. Школьная, д. 7"},
    {4, "Алексеева Анна Сергеевна", "ж", QDate(2011, 12, 28), "г. Кондопога, ул. Пролетарская, д. 21, кв. 8"},
    {5, "Ёлкин Пётр Ильич", "м", QDate(2013, 1, 31), "д. Косалма, ул. Центральная, д. 1"},
};

// One row for the measurements table; idx is the number of the patient it belongs to, not of the
// measurement.
struct SampleMeasurement {
    qint64 idx;
    QDate date;
    double proz;
    const char *res;
    int folds[5]; // SUPRAILIAC, ABDOMINAL, CHEST, MIDAXILLAR, TRICEP
};

// All three belong to patient 2. mainWindow() picks its patient by the idx of the first entry and
// then selects the third measurement row, so changing the owner or the number of rows here affects
// it too.
const SampleMeasurement kMeasurements[] = {
    {2, QDate(2025, 9, 12), 14.0, "Низкий уровень жира", {12, 15, 10, 11, 0}},
    {2, QDate(2026, 3, 16), 21.0, "Выше среднего уровень жира", {18, 24, 15, 17, 0}},
    {2, QDate(2026, 12, 16), 9.0, "Очень низкий уровень жира", {8, 10, 7, 8, 0}},
};
// Paired by position with SampleMeasurement::folds: in the first measurement SUPRAILIAC gets 12
// and ABDOMINAL 15. Both arrays must keep the same order and length.
const char *const kFoldFields[] = {"SUPRAILIAC", "ABDOMINAL", "CHEST", "MIDAXILLAR", "TRICEP"};

// Each row is an append, its field values and a post, in that order. EXPECT_TRUE does not stop the
// function, so a refused field is reported and the remaining rows are still tried.
void fill(AppHarness &app)
{
    dbf::Table &people = *app.context().tables->dbPeople;
    for (const SamplePatient &p : kPatients) {
        EXPECT_TRUE(people.append().ok());
        EXPECT_TRUE(people.setInteger(QStringLiteral("IDX"), p.idx).ok());
        EXPECT_TRUE(people.setText(QStringLiteral("FIO"), QString::fromUtf8(p.fio)).ok());
        EXPECT_TRUE(people.setText(QStringLiteral("SEX"), QString::fromUtf8(p.sex)).ok());
        EXPECT_TRUE(people.setDate(QStringLiteral("BIRTHDAY"), p.birthday).ok());
        EXPECT_TRUE(people.setText(QStringLiteral("ADDRESS"), QString::fromUtf8(p.address)).ok());
        EXPECT_TRUE(people.post().ok());
    }
    dbf::Table &cal = *app.context().tables->dbf_cal;
    for (const SampleMeasurement &m : kMeasurements) {
        EXPECT_TRUE(cal.append().ok());
        EXPECT_TRUE(cal.setInteger(QStringLiteral("IDX"), m.idx).ok());
        EXPECT_TRUE(cal.setDate(QStringLiteral("DATE"), m.date).ok());
        EXPECT_TRUE(cal.setNumber(QStringLiteral("PROZ"), m.proz).ok());
        EXPECT_TRUE(cal.setText(QStringLiteral("RES"), QString::fromUtf8(m.res)).ok());
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(cal.setInteger(QString::fromLatin1(kFoldFields[i]), m.folds[i]).ok());
        EXPECT_TRUE(cal.post().ok());
    }
}

// Lets posted layout requests and resizes run.
void relayout()
{
    // Handling one event can post another, as when a resize asks for a new layout, so a single
    // pass may not be enough.
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

void settle(QWidget &w)
{
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    relayout();
}

// Runs open(), which shows a modal dialog, and looks at that dialog while
// it is up; then closes it.
void whileModal(const QString &name, const std::function<void(const QString &, QWidget &)> &look,
                const std::function<void()> &open)
{
    bool seen = false;
    // open() does not return while the dialog is up, so the look must be arranged beforehand. The
    // zero timer fires as soon as an event loop runs, which is then the dialog's own.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog) {
            ADD_FAILURE() << name.toStdString() << ": no modal dialog came up";
            return;
        }
        relayout();
        look(name, *dialog);
        seen = true;
        // reject() ends the dialog as cancelled, which lets open() return without accepting
        // anything.
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
        else
            dialog->close();
    });
    open();
    EXPECT_TRUE(seen) << name.toStdString();
}

// Takes one live window through its states. Each step starts from what the previous one left, so
// the folds box, the size and the page are put back before going on.
void mainWindow(const std::function<void(const QString &, QWidget &)> &look)
{
    AppHarness::Options options;
    options.show = true;
    AppHarness app(options);
    if (!app.started()) {
        ADD_FAILURE() << "the program did not start";
        return;
    }
    // The tables exist only once the program has started, and they must hold the rows before
    // btFind is clicked.
    fill(app);
    MainWindow &window = app.window();
    settle(window);
    window.btFind->click();
    // The boy with measurements is current.
    for (int row = 0; row < window.rdbgr->model()->rowCount(); ++row) {
        // Column 0 is compared with the patient's idx, so the choice does not depend on how the
        // grid is sorted.
        if (window.rdbgr->model()->index(row, 0).data().toInt() == kMeasurements[0].idx)
            window.rdbgr->selectRow(row);
    }
    app.tick(3);
    window.dbgrd_cal->selectRow(2);
    // selectRow() does not emit clicked, so the signal is sent by hand for whatever reacts to a
    // click on the measurement.
    window.dbgrd_cal->clicked(window.dbgrd_cal->currentIndex());
    relayout();
    look(QStringLiteral("main-list"), window);
    // The panel of measurements alone, and with the folds on its chart.
    look(QStringLiteral("main-measurements"), *window.pnlCal);
    if (auto *folds = window.findChild<QCheckBox *>(QStringLiteral("cbChartFolds"))) {
        folds->click();
        relayout();
        look(QStringLiteral("main-measurements-folds"), *window.pnlCal);
        folds->click();
        relayout();
    } else {
        ADD_FAILURE() << "the measurement chart has no folds box";
    }
    // The smallest the window gets: the design size, or its layout's least.
    const QSize opened = window.size();
    window.resize(window.minimumSize());
    relayout();
    look(QStringLiteral("main-smallest"), window);
    window.resize(opened);
    relayout();

    window.rollFilters->expand();
    window.cbByBDayFlt->setChecked(true);
    window.edByBDay->setValue(2013);
    relayout();
    look(QStringLiteral("main-filters"), window);
    // Collapsing does not undo the filter entries: the box stays checked and the year stays 2013
    // for the remaining steps.
    window.rollFilters->collapse();

    window.PgCtl->setCurrentIndex(0);
    window.NameOffice->setText(QStringLiteral("МБОУ «Средняя школа № 17»"));
    relayout();
    look(QStringLiteral("main-settings"), window);
    window.PgCtl->setCurrentIndex(1);
    relayout();

    // The corner button is an internal child of the table view without a public accessor, so it is
    // found by type.
    if (auto *corner = window.rdbgr->findChild<QAbstractButton *>())
        whileModal(QStringLiteral("column-chooser"), look, [corner] { corner->click(); });
    else
        ADD_FAILURE() << "the grid has no corner button";
}

// clock and prompts are declared before the dialog and therefore outlive it. today is a set date,
// so the patient born on 5 March 2013 is 13 whenever the test runs.
void card(const std::function<void(const QString &, QWidget &)> &look)
{
    FakeClock clock;
    ScriptedPrompts prompts;
    cards::PatientCardDialog dialog(prompts, clock);
    dialog.setWindowTitle(QStringLiteral("Редактирование данных пациента"));
    cards::PatientCardData data;
    data.fio = QString::fromUtf8(kPatients[0].fio);
    data.sex = QStringLiteral("ж");
    data.birthday = QDate(2013, 3, 5);
    data.today = QDate(2026, 12, 16);
    data.address = QString::fromUtf8(kPatients[0].address);
    data.insurance = QStringLiteral("11223344595");
    data.medIns = QStringLiteral("1234567890123456");
    data.birthCert = QStringLiteral("I-ГИ 123456");
    data.ruPass = QStringLiteral("8612345678");
    data.ruPassIssuedOn = QDate(2026, 3, 10);
    data.ruPassIssuedBy = QStringLiteral("Отделом УФМС России по Республике Карелия в г. Петрозаводске");
    data.misc = QStringLiteral("Освобождена от физкультуры до 01.02.2027.");
    dialog.setValues(data);
    settle(dialog);
    look(QStringLiteral("card"), dialog);
}

// Goes through the wizard once for a boy, with step pages 1 to 4, and once for a girl, with pages
// 1 to 3. The welcome page is looked at only in the boy's pass.
void wizard(const std::function<void(const QString &, QWidget &)> &look)
{
    using W = caliper::WizardLogic;
    FakeClock clock;
    CaliperState caliper;
    for (const bool boy : {true, false}) {
        const Patient patient =
            pupil(1, boy ? QStringLiteral("Иванов Олег Петрович") : QStringLiteral("Алексеева Анна Сергеевна"),
                  boy ? QStringLiteral("м") : QStringLiteral("ж"), QDate(2012, 9, 15));
        MeasurementWizard dialog(clock, caliper, [patient] { return patient; });
        dialog.setWindowTitle(QStringLiteral("Добавление данных с прибора: ") + patient.fio);
        settle(dialog);
        W &logic = dialog.logic();
        logic.setDate(QDate(2026, 12, 16));
        const QString who = boy ? QStringLiteral("boy") : QStringLiteral("girl");
        const int steps = boy ? 4 : 3;
        if (boy) {
            logic.setActivePage(W::kWelcomePage);
            dialog.showPage(W::kWelcomePage);
            relayout();
            look(QStringLiteral("wizard-welcome"), dialog);
        }
        for (int step = 1; step <= steps; ++step) {
            // Jumps straight to the page instead of pressing the wizard's buttons; both the logic
            // and the dialog have to be told.
            logic.setActivePage(step);
            dialog.showPage(step);
            if (step == 1)
                logic.setStepText(step, QStringLiteral("12"));
            relayout();
            look(QStringLiteral("wizard-step-%1-%2").arg(step).arg(who), dialog);
        }
        // Slots count from 1 and the array from 0, so slot 1 gets 12 and slot 5 gets 11. All five
        // are set in both passes, before the conclusion page is shown.
        const int folds[] = {12, 15, 9, 20, 11};
        for (int slot = 1; slot <= 5; ++slot)
            logic.setSlotValue(slot, folds[slot - 1]);
        logic.setActivePage(W::kConclusionPage);
        dialog.showPage(W::kConclusionPage);
        relayout();
        look(QStringLiteral("wizard-conclusion-%1").arg(who), dialog);
        dialog.hide();
    }
}

// The boxes are opened with show() rather than exec(), so nothing blocks and look() can be called
// directly, without whileModal().
void messageBoxes(const std::function<void(const QString &, QWidget &)> &look)
{
    // As the program's message boxes are made (WidgetPrompts).
    QMessageBox warning(QMessageBox::Warning, QStringLiteral("Тальвис"),
                        QStringLiteral("Ошибка в страховом номере: неверная контрольная сумма. Проверьте номер."),
                        QMessageBox::Ok);
    settle(warning);
    look(QStringLiteral("message-warning"), warning);
    warning.hide();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Тальвис"),
                         QStringLiteral("Удалить выбранный замер от 16.12.2026?"), QMessageBox::Yes | QMessageBox::No);
    settle(question);
    look(QStringLiteral("message-question"), question);
    question.hide();
}

} // namespace

// If the program does not start, mainWindow() reports it and returns, and the other three parts
// still run.
void showEveryWindow(const std::function<void(const QString &name, QWidget &window)> &look)
{
    mainWindow(look);
    card(look);
    wizard(look);
    messageBoxes(look);
}

} // namespace talvis::test
