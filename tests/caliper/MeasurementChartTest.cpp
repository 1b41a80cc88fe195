/*
 * Drives the measurement chart mostly through the program's main window, by selecting patients and
 * grid rows, clicking boxes and buttons and emitting the signals of the drawn series, and compares
 * what is drawn with the stored records. ChartWindow starts the application on a temporary folder,
 * fills the patient and measurement tables and then presses Find; its accessors read the chart
 * back as dates and values. Tests that open the wizard must arm whileWizardShown before the action
 * that opens it. Two tests do without ChartWindow: one shows a bare chart for its date labels, the
 * other resizes a visible main window.
 */
#include "caliper/ui/MeasurementChart.h"
#include "caliper/ui/MeasurementChartController.h"
#include "caliper/ui/MeasurementChartNames.h"
#include "caliper/ui/MeasurementWizard.h"
#include "caliper/ui/RecordsController.h"
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "support/AppHarness.h"

#include "shell/ui/MainWindow.h"
#include "shell/ui/RollOut.h"
#include <QApplication>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>

#include <gtest/gtest.h>

using namespace talvis;

namespace {

// One stored record; idx ties it to a patient. The order of folds must match the field names in
// fill(), which pairs them by index.
struct Measurement {
    qint64 idx;
    QDate date;
    double proz;
    const char16_t *res;
    std::array<int, 5> folds; // SUPRAILIAC, ABDOMINAL, CHEST, MIDAXILLAR, TRICEP
};

// Stored out of date order: the grid lists them as stored, the chart by date.
const Measurement kMeasurements[] = {
    {1, QDate(2025, 9, 12), 14, u"Низкий уровень жира", {10, 12, 9, 11, 0}},
    {1, QDate(2024, 3, 12), 9, u"Очень низкий уровень жира", {6, 7, 5, 8, 0}},
    {1, QDate(2026, 3, 16), 21, u"Выше среднего уровень жира", {15, 18, 14, 16, 0}},
    {3, QDate(2025, 2, 1), 24, u"Средний уровень жира", {12, 14, 0, 0, 20}},
};

// The program's main window on a temporary folder with three patients: a
// boy with three measurements, a boy with none and a girl with one.
class ChartWindow {
public:
    // If the start fails the constructor returns early and leaves the tables unfilled, so each
    // test asserts app.started() before using the window. Find is pressed only after fill(),
    // because the records are added once the window already exists.
    explicit ChartWindow(const QString &userSettings = QString()) : app(options(userSettings))
    {
        if (!app.started())
            return;
        fill();
        app.window().btFind->click();
        app.tick();
    }

    // Static because it supplies an argument for app in the initializer list, before the object is
    // built. The empty default path is passed on as it is.
    static test::AppHarness::Options options(const QString &userSettings)
    {
        test::AppHarness::Options o;
        o.userSettingsFile = userSettings;
        return o;
    }

    // A void function of its own, since the ASSERT macros leave by a plain return and cannot be
    // used in a constructor. A failed step ends only fill(); the constructor goes on.
    void fill()
    {
        dbf::Table &people = *app.context().tables->dbPeople;
        const struct {
            qint64 idx;
            const char16_t *fio, *sex;
            QDate birthday;
        } patients[] = {
            {1, u"Иванов Олег", u"м", QDate(2012, 9, 15)},
            {2, u"Петров Пётр", u"м", QDate(2013, 1, 31)},
            {3, u"Алексеева Анна", u"ж", QDate(2011, 12, 28)},
        };
        for (const auto &p : patients) {
            // Each record follows the same order: append() opens a new row, the setters fill it,
            // post() stores it.
            ASSERT_TRUE(people.append().ok());
            ASSERT_TRUE(people.setInteger("IDX", p.idx).ok());
            ASSERT_TRUE(people.setText("FIO", QString::fromUtf16(p.fio)).ok());
            ASSERT_TRUE(people.setText("SEX", QString::fromUtf16(p.sex)).ok());
            ASSERT_TRUE(people.setDate("BIRTHDAY", p.birthday).ok());
            ASSERT_TRUE(people.post().ok());
        }
        dbf::Table &cal = *app.context().tables->dbf_cal;
        const char *fields[] = {"SUPRAILIAC", "ABDOMINAL", "CHEST", "MIDAXILLAR", "TRICEP"};
        for (const Measurement &m : kMeasurements) {
            ASSERT_TRUE(cal.append().ok());
            ASSERT_TRUE(cal.setInteger("IDX", m.idx).ok());
            ASSERT_TRUE(cal.setDate("DATE", m.date).ok());
            ASSERT_TRUE(cal.setNumber("PROZ", m.proz).ok());
            ASSERT_TRUE(cal.setText("RES", QString::fromUtf16(m.res)).ok());
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(cal.setInteger(fields[i], m.folds[size_t(i)]).ok());
            ASSERT_TRUE(cal.post().ok());
        }
    }

    void selectPatient(qint64 idx)
    {
        QTableView *list = app.window().rdbgr;
        // The list's order need not be that of the records, so the patient is looked up by the
        // number in column 0. If no row matches, the selection stays as it was.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toLongLong() == idx)
                list->selectRow(row);
        }
        app.tick(3);
    }

    MeasurementChartController &controller() const
    {
        auto *c = app.window().findChild<MeasurementChartController *>();
        // An ASSERT macro cannot be used here, because the method returns a reference.
        EXPECT_NE(c, nullptr);
        return *c;
    }
    MeasurementChart &chart() const { return controller().chart(); }
    QTableView &grid() const { return *app.window().dbgrd_cal; }
    MeasurementWizard &wizard() const { return app.window().findChild<RecordsController *>()->fmStat(); }

    // The percentage points as drawn: (day, percent).
    QList<std::pair<QDate, double>> drawn() const
    {
        // Turns the x values, which are milliseconds since the epoch, back into local dates, so
        // that the tests can compare whole days. The result is empty while there is no percentage
        // series.
        QList<std::pair<QDate, double>> points;
        if (QXYSeries *series = chart().percentSeries()) {
            for (const QPointF &p : series->points())
                points.append({QDateTime::fromMSecsSinceEpoch(qint64(p.x())).date(), p.y()});
        }
        return points;
    }
    QList<QPointF> highlighted() const
    {
        return chart().highlightSeries() ? chart().highlightSeries()->points() : QList<QPointF>{};
    }
    // The reverse of drawn(): the chart's own xOf() gives the x value, so a test names a point by
    // day and value and does not repeat the conversion.
    static QPointF at(QDate date, double value) { return {MeasurementChart::xOf(date), value}; }

    test::AppHarness app;
};

struct Band {
    QString text;
    double low, high;
};

QList<Band> bandsOf(const MeasurementChart &chart)
{
    QList<Band> bands;
    // A band is taken to be level, so the first point of its lower and upper line stands for the
    // whole edge.
    for (QAreaSeries *area : chart.bandSeries())
        bands.append(
            {area->name(), area->lowerSeries()->points().front().y(), area->upperSeries()->points().front().y()});
    return bands;
}

void expectBands(const QList<Band> &actual, const QList<Band> &expected)
{
    // Different sizes end the comparison here, before the loop indexes both lists by the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_DOUBLE_EQ(actual[i].low, expected[i].low) << expected[i].text.toStdString();
        EXPECT_DOUBLE_EQ(actual[i].high, expected[i].high) << expected[i].text.toStdString();
    }
}

// Once the wizard is up: run act, then close it with Finish (ok) or Cancel.
// Returns a flag set when that is done.
std::shared_ptr<bool> whileWizardShown(MeasurementWizard &wizard, std::function<void()> act, bool ok)
{
    // The button that opens the wizard does not return until the wizard is closed again, so code
    // after the click would come too late to operate it. A timer set up beforehand does the work
    // from inside the wizard's event loop. The flag is shared because both the timer's lambda and
    // the caller hold it.
    auto done = std::make_shared<bool>(false);
    auto *poll = new QTimer(&wizard);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &wizard, [&wizard, act, ok, done, poll] {
        if (!wizard.isVisible())
            return;
        // The timer is stopped before act() runs, since act() and the simulated clicks may process
        // events, and another tick would run the same steps a second time.
        poll->deleteLater();
        poll->stop();
        act();
        if (ok) {
            wizard.goToConclusion();
            QTest::mouseClick(wizard.btnFinish, Qt::LeftButton);
        }
        // Also reached after Finish: if the wizard is still open then, Cancel closes it, so the
        // test goes on instead of hanging. The flag therefore says that the wizard was handled,
        // not that a record was saved; the tests read that from the drawn points.
        if (wizard.isVisible())
            QTest::mouseClick(wizard.btnCancel, Qt::LeftButton);
        *done = true;
    });
    poll->start();
    return done;
}

} // namespace

TEST(MeasurementChartWindow, ShowsThePatientsMeasurementsOverTheirBands)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    MeasurementChart &chart = w.chart();

    ASSERT_TRUE(chart.showsChart());
    // isVisibleTo() asks whether the view would be visible if the window were, so the check does
    // not depend on the window being on the screen.
    EXPECT_TRUE(chart.view()->isVisibleTo(&w.app.window()));
    EXPECT_EQ(w.drawn(), (QList<std::pair<QDate, double>>{
                             {QDate(2024, 3, 12), 9}, {QDate(2025, 9, 12), 14}, {QDate(2026, 3, 16), 21}}));
    // The axis reaches past the first and the last day and is labelled
    // with the measurements' dates, each at its point.
    EXPECT_LT(chart.dateAxis()->min(), MeasurementChart::xOf(QDate(2024, 3, 12)));
    // The outer points keep a margin and do not sit on the edge of the plot.
    EXPECT_GT(chart.dateAxis()->max(), MeasurementChart::xOf(QDate(2026, 3, 16)));
    // (Which of the later ones have room depends on the width: see
    // DateLabelsThatWouldCrowdAreLeftOut.)
    const QStringList labels = chart.dateAxis()->categoriesLabels();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front(), QStringLiteral("12.03.2024"));
    // Whichever labels had room, each must stand at the x value of the day it names. The text is
    // parsed back into a date for that.
    for (const QString &label : labels)
        EXPECT_EQ(chart.dateAxis()->endValue(label), MeasurementChart::xOf(QDate::fromString(label, "dd.MM.yyyy")));
    // Percentages from 9 to 21 give an axis from 5 to 25. The bands below are cut at these limits,
    // which is why the first and the last are only half a percent high.
    EXPECT_EQ(chart.valueAxis()->min(), 5);
    EXPECT_EQ(chart.valueAxis()->max(), 25);

    // A man's bands between 5 and 25 %; each whole percentage lies inside its own.
    expectBands(bandsOf(chart), {
                                    {QStringLiteral("Жизненно необходимый жир"), 5, 5.5},
                                    {QStringLiteral("Очень низкий уровень жира"), 5.5, 9.5},
                                    {QStringLiteral("Низкий уровень жира"), 9.5, 14.5},
                                    {QStringLiteral("Средний уровень жира"), 14.5, 19.5},
                                    {QStringLiteral("Выше среднего уровень жира"), 19.5, 24.5},
                                    {QStringLiteral("Высокий уровень жира"), 24.5, 25},
                                });
    // The text compares the latest measurement with the earliest by date, not by storage order: 21
    // - 9 = 12.
    EXPECT_EQ(chart.view()->accessibleDescription(), QStringLiteral("21 %, на 12 % выше, чем 12.03.2024"));

    // The girl: a woman's thresholds.
    w.selectPatient(3);
    // Her single 24 % gives an axis from 20 to 30. A woman's low band covers 16 to 20 %, so only
    // its last half percent, 20 to 20.5, is in view, and the band for 26 to 30 % ends at the axis
    // and not at 30.5.
    EXPECT_EQ(w.drawn(), (QList<std::pair<QDate, double>>{{QDate(2025, 2, 1), 24}}));
    expectBands(bandsOf(chart), {
                                    {QStringLiteral("Низкий уровень жира"), 20, 20.5},
                                    {QStringLiteral("Средний уровень жира"), 20.5, 25.5},
                                    {QStringLiteral("Выше среднего уровень жира"), 25.5, 30},
                                });
    EXPECT_EQ(chart.view()->accessibleDescription(), QStringLiteral("24 %, единственный замер 01.02.2025"));
}

TEST(MeasurementChartWindow, APatientWithoutMeasurementsAndSwitchingBack)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    // Starting with the patient who has no records and then changing to one who has them shows
    // that the label gives way to the chart again.
    w.selectPatient(2);
    MeasurementChart &chart = w.chart();
    EXPECT_FALSE(chart.showsChart());
    EXPECT_TRUE(chart.noMeasurementsLabel()->isVisibleTo(&w.app.window()));
    EXPECT_EQ(chart.noMeasurementsLabel()->text(), QStringLiteral("Нет замеров"));
    EXPECT_EQ(chart.view()->accessibleDescription(), QStringLiteral("Нет замеров"));
    EXPECT_EQ(chart.noMeasurementsLabel()->objectName(), QLatin1String(MeasurementChartNames::lbNoMeasurements));

    w.selectPatient(1);
    EXPECT_TRUE(chart.showsChart());
    EXPECT_EQ(w.drawn().size(), 3);
}

TEST(MeasurementChartWindow, TheSelectedGridRowIsHighlighted)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    // Grid rows as stored: 12.09.2025, 12.03.2024, 16.03.2026.
    const struct {
        int row;
        QDate date;
        double percent;
    } rows[] = {{1, QDate(2024, 3, 12), 9}, {2, QDate(2026, 3, 16), 21}, {0, QDate(2025, 9, 12), 14}};
    // Grid row and chart position differ: row 1 is the earliest measurement and so the first
    // point. The order 1, 2, 0 makes each step a real change and leaves 12.09.2025 selected for
    // the check of the folds below.
    for (const auto &r : rows) {
        w.grid().selectRow(r.row);
        EXPECT_EQ(w.highlighted(), QList<QPointF>{ChartWindow::at(r.date, r.percent)}) << r.row;
    }

    // The folds' lines highlight the same measurement on every line.
    w.controller().foldsBox().click();
    // The selection survives the change of view: one point per line, in the order of the lines,
    // with the 10, 12, 9 and 11 mm of that day.
    EXPECT_EQ(w.highlighted(),
              (QList<QPointF>{ChartWindow::at(QDate(2025, 9, 12), 10), ChartWindow::at(QDate(2025, 9, 12), 12),
                              ChartWindow::at(QDate(2025, 9, 12), 9), ChartWindow::at(QDate(2025, 9, 12), 11)}));
}

TEST(MeasurementChartWindow, FoldsOfTheSexInsteadOfThePercentage)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    QCheckBox *folds = w.app.find<QCheckBox>(MeasurementChartNames::cbChartFolds);
    ASSERT_NE(folds, nullptr);
    EXPECT_EQ(folds->text(), QStringLiteral("Складки, мм"));
    folds->click();
    MeasurementChart &chart = w.chart();
    // The bands are ranges of percentages and mean nothing on an axis in millimetres, so they go
    // when the folds are shown.
    EXPECT_TRUE(chart.bandSeries().isEmpty());
    // A man has four lines; the triceps fold, stored as 0 for him, is left out.
    ASSERT_EQ(chart.foldSeries().size(), 4);
    QStringList names;
    for (QLineSeries *line : chart.foldSeries())
        names << line->name();
    EXPECT_EQ(names, (QStringList{"Бок", "Живот", "Грудь", "Подмышка"}));
    const QDate d1(2024, 3, 12), d2(2025, 9, 12), d3(2026, 3, 16);
    EXPECT_EQ(chart.foldSeries()[0]->points(),
              (QList<QPointF>{ChartWindow::at(d1, 6), ChartWindow::at(d2, 10), ChartWindow::at(d3, 15)}));
    EXPECT_EQ(chart.foldSeries()[3]->points(),
              (QList<QPointF>{ChartWindow::at(d1, 8), ChartWindow::at(d2, 11), ChartWindow::at(d3, 16)}));
    // The scale for folds starts at 0, unlike the one for percentages, which began at 5 for the
    // same patient.
    EXPECT_EQ(chart.valueAxis()->min(), 0);
    EXPECT_EQ(chart.valueAxis()->max(), 25);

    // The girl's folds: triceps, suprailiac, abdominal.
    w.selectPatient(3);
    // The box stays ticked when the patient changes, so her folds appear at once, with her own set
    // and order of lines.
    names.clear();
    for (QLineSeries *line : chart.foldSeries())
        names << line->name();
    EXPECT_EQ(names, (QStringList{"Плечо", "Бок", "Живот"}));
    EXPECT_EQ(chart.foldSeries()[0]->points(), QList<QPointF>{ChartWindow::at(QDate(2025, 2, 1), 20)});

    folds->click();
    EXPECT_TRUE(chart.foldSeries().isEmpty());
    // Without the tick the chart returns to her percentages and the three bands visible between 20
    // and 30 %.
    EXPECT_EQ(chart.bandSeries().size(), 3);
}

TEST(MeasurementChartWindow, AddingAndDeletingChangeThePoints)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    ASSERT_EQ(w.drawn().size(), 3);

    // A boy of 11 on 05.03.2024 with four folds of 15 mm: 13 %.
    auto done = whileWizardShown(
        w.wizard(),
        [&] {
            for (int i = 0; i < 4; ++i)
                w.wizard().edt[size_t(i)]->setValue(15);
        },
        true);
    w.app.window().btn_plant->click();
    // Can be checked straight away, because the click returns only once the wizard has closed.
    EXPECT_TRUE(*done);
    EXPECT_EQ(
        w.drawn(),
        (QList<std::pair<QDate, double>>{
            {QDate(2024, 3, 5), 13}, {QDate(2024, 3, 12), 9}, {QDate(2025, 9, 12), 14}, {QDate(2026, 3, 16), 21}}));
    // The new measurement is the grid's current row, and the chart's.
    EXPECT_EQ(w.highlighted(), QList<QPointF>{ChartWindow::at(QDate(2024, 3, 5), 13)});
    // The new record is now the earliest, so the comparison starts from it: 21 - 13 = 8.
    EXPECT_EQ(w.chart().view()->accessibleDescription(), QStringLiteral("21 %, на 8 % выше, чем 05.03.2024"));

    // Cancelled: nothing new.
    done = whileWizardShown(
        w.wizard(), [] {}, false);
    w.app.window().btn_plant->click();
    EXPECT_TRUE(*done);
    EXPECT_EQ(w.drawn().size(), 4);

    // Deleting the row of 16.03.2026 (the third stored).
    w.grid().setFocus();
    w.grid().selectRow(2);
    // The answer is prepared before the key is pressed, because the question comes up while the
    // key is being handled.
    w.app.prompts.answerYes();
    QTest::keyClick(&w.grid(), Qt::Key_Delete);
    EXPECT_EQ(w.drawn(), (QList<std::pair<QDate, double>>{
                             {QDate(2024, 3, 5), 13}, {QDate(2024, 3, 12), 9}, {QDate(2025, 9, 12), 14}}));
    // With the latest measurement gone, 12.09.2025 takes its place at the end: 14 - 13 = 1.
    EXPECT_EQ(w.chart().view()->accessibleDescription(), QStringLiteral("14 %, на 1 % выше, чем 05.03.2024"));
}

TEST(MeasurementChartWindow, EditingThroughAPointIsTheGridsDoubleClick)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    // Another row is selected first, so that finding row 2 current afterwards proves the double
    // click moved the selection.
    w.grid().selectRow(0);
    QXYSeries *series = w.chart().percentSeries();
    ASSERT_NE(series, nullptr);

    // Double-clicking the point of 16.03.2026 (the third grid row) opens it.
    qint64 loaded = -1;
    QString caption;
    auto done = whileWizardShown(
        w.wizard(),
        [&] {
            // The first slot is read before it is changed: 15 mm is the suprailiac fold of
            // 16.03.2026, while the row selected before has 10, so the value shows which record
            // was opened.
            loaded = w.wizard().logic().slotValue(1);
            caption = w.wizard().windowTitle();
            w.wizard().edt[0]->setValue(40);
        },
        true);
    emit series->doubleClicked(ChartWindow::at(QDate(2026, 3, 16), 21));
    // Unlike the button's click, the emitted signal may return before the wizard has opened, so
    // the test waits for the flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 10000));
    EXPECT_EQ(loaded, 15);
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Изменение данных плантографии за 16.03.2026")))
        << caption.toStdString();
    EXPECT_EQ(w.grid().currentIndex().row(), 2);
    // The edit was stored and the chart follows it: 40 + 18 + 14 + 16 mm at
    // 13 years give 18.67, so 19 % in place of the stored 21 %.
    ASSERT_EQ(w.drawn().size(), 3);
    EXPECT_EQ(w.drawn()[2], (std::pair{QDate(2026, 3, 16), 19.0}));
    EXPECT_EQ(w.highlighted().size(), 1);

    // A double click near a line's middle reaches the nearest point.
    series = w.chart().percentSeries(); // drawn anew
    loaded = -1;
    done = whileWizardShown(
        w.wizard(), [&] { loaded = w.wizard().logic().slotValue(1); }, false);
    // 20.03.2024 is 8 days after the first point and well over a year before the second, so the
    // first is opened. It is grid row 1, with 6 mm in the first slot.
    emit series->doubleClicked(QPointF(MeasurementChart::xOf(QDate(2024, 3, 20)), 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 10000));
    EXPECT_EQ(loaded, 6);
    EXPECT_EQ(w.grid().currentIndex().row(), 1);
}

TEST(MeasurementChartWindow, HoveringAPointShowsItsReading)
{
    ChartWindow w;
    ASSERT_TRUE(w.app.started());
    w.selectPatient(1);
    const QString reading = QStringLiteral("12.09.2025\nЖир: 14 %\nНизкий уровень жира\n"
                                           "Складки, мм: бок 10, живот 12, грудь 9, подмышка 11");
    // The index counts by date: 1 is 12.09.2025, which is row 0 in the grid.
    EXPECT_EQ(w.controller().hoverText(1), reading);
    emit w.chart().percentSeries()->hovered(ChartWindow::at(QDate(2025, 9, 12), 14), true);
    EXPECT_EQ(QToolTip::text(), reading);
    emit w.chart().percentSeries()->hovered(ChartWindow::at(QDate(2025, 9, 12), 14), false);
    // The tip fades out after a moment.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));

    // A band names its conclusion, even one too thin to write it in.
    QAreaSeries *thin = w.chart().bandSeries().front();
    ASSERT_EQ(thin->name(), QStringLiteral("Жизненно необходимый жир"));
    emit thin->hovered(QPointF(MeasurementChart::xOf(QDate(2025, 1, 1)), 5.2), true);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Жизненно необходимый жир"));
}

TEST(MeasurementChartWindow, TheHideBoxIsRemembered)
{
    // The folder outlives both windows, so the second one starts from the settings the first one
    // left behind. The inner blocks end each window before the file is read.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("Talvis.ini"));
    {
        ChartWindow w(file);
        ASSERT_TRUE(w.app.started());
        QCheckBox *show = w.app.find<QCheckBox>(MeasurementChartNames::cbShowChart);
        ASSERT_NE(show, nullptr);
        EXPECT_EQ(show->text(), QStringLiteral("Показывать график"));
        EXPECT_TRUE(show->isChecked()); // shown the first time
        // isHidden() tells whether the widget itself was hidden, whatever the state of the window
        // around it.
        EXPECT_FALSE(w.chart().isHidden());
        show->click();
        EXPECT_TRUE(w.chart().isHidden());
        EXPECT_TRUE(w.controller().foldsBox().isHidden());
    }
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(MeasurementChartController::settingsKey()).toBool(), false);
    {
        ChartWindow w(file);
        ASSERT_TRUE(w.app.started());
        QCheckBox *show = w.app.find<QCheckBox>(MeasurementChartNames::cbShowChart);
        EXPECT_FALSE(show->isChecked());
        EXPECT_TRUE(w.chart().isHidden());
        // Hidden, it still follows the patient, ready to be shown.
        w.selectPatient(1);
        // The patient was selected while the chart was hidden, and nothing is selected again after
        // the click. The three points can only be there if the chart kept up in the meantime.
        show->click();
        EXPECT_FALSE(w.chart().isHidden());
        EXPECT_EQ(w.drawn().size(), 3);
    }
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(MeasurementChartController::settingsKey()).toBool(), true);
}

TEST(MeasurementChartAlone, DateLabelsThatWouldCrowdAreLeftOut)
{
    using caliper::TrendPoint;
    // Three days lie within six weeks and the last is almost two years later, so the early labels
    // compete for room. The fourth point repeats the day of the third.
    const QList<TrendPoint> points = {
        {1, QDate(2024, 3, 12), 9, {}, {}},  {2, QDate(2024, 4, 2), 10, {}, {}},  {3, QDate(2024, 4, 20), 11, {}, {}},
        {4, QDate(2024, 4, 20), 12, {}, {}}, {5, QDate(2026, 3, 16), 21, {}, {}},
    };
    struct Row {
        int width;
        QStringList labels;
    };
    const QList<Row> rows = {
        // Wide: one label per day (two measurements of a day share one).
        {4000, {"12.03.2024", "02.04.2024", "20.04.2024", "16.03.2026"}},
        // Narrow: the spring's days crowd the first; the first and the last stay.
        {300, {"12.03.2024", "16.03.2026"}},
    };
    for (const Row &row : rows) {
        MeasurementChart chart;
        chart.resize(row.width, 200);
        chart.QWidget::show();
        // How many labels fit depends on the width in pixels, so the chart has to be on the screen
        // at its given size before it is filled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.display(caliper::MeasurementTrend(caliper::Sex::Male, points), -1, false);
        QApplication::processEvents();
        EXPECT_EQ(chart.dateAxis()->categoriesLabels(), row.labels) << row.width;
        // No two labels closer than a label's width.
        const QStringList labels = chart.dateAxis()->categoriesLabels();
        for (int i = 1; i < labels.size(); ++i) {
            // The labels' x values are mapped to pixels to measure the gap. The 10 only completes
            // the point, as just the horizontal position is used.
            const double left = chart.chart()->mapToPosition({chart.dateAxis()->endValue(labels[i - 1]), 10}).x();
            const double right = chart.chart()->mapToPosition({chart.dateAxis()->endValue(labels[i]), 10}).x();
            EXPECT_GT(right - left, QFontMetrics(chart.dateAxis()->labelsFont()).horizontalAdvance(labels[i]));
        }
    }
}

TEST(MeasurementChartWindow, StepsAsideInAWindowTooLowAndComesBack)
{
    test::AppHarness::Options options;
    // This test needs real heights and real visibility, so unlike ChartWindow it asks for the
    // window to be shown.
    options.show = true;
    test::AppHarness app(options);
    ASSERT_TRUE(app.started());
    MainWindow &window = app.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *controller = window.findChild<MeasurementChartController *>();
    ASSERT_NE(controller, nullptr);
    MeasurementChart &chart = controller->chart();
    // Handling a resize or an expanding panel can post further layout events, so a few rounds are
    // run before sizes are read.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    };

    window.resize(1100, 800);
    settle();
    EXPECT_TRUE(chart.isVisible());
    EXPECT_TRUE(controller->foldsBox().isVisible());
    EXPECT_GE(chart.height(), MeasurementChart::kLeastHeight);

    // The smallest window with the filters open: the grid's rows, the
    // summary and the buttons come first.
    window.rollFilters->expand();
    settle();
    // The smallest size the layout allows with the filters open, but not below the design size. It
    // is read after settle(), when the expanded filters are part of the hint.
    window.resize(window.minimumSizeHint().expandedTo(QSize(MainWindow::kDesignWidth, MainWindow::kDesignHeight)));
    settle();
    EXPECT_FALSE(chart.isVisible()) << window.size().height() << " " << window.pnlCal->height();
    // The folds box goes with the chart it controls, while the show box stays, because it holds
    // the user's choice and not whether there is room.
    EXPECT_FALSE(controller->foldsBox().isVisible());
    EXPECT_TRUE(controller->showBox().isVisible());
    EXPECT_TRUE(controller->showBox().isChecked()); // still chosen: it comes back with the room
    // The summary keeps at least the height its wrapped text needs at its present width, so no
    // line is cut off.
    EXPECT_GE(window.lbRes->height(), window.lbRes->heightForWidth(window.lbRes->width()));

    window.rollFilters->collapse();
    // Closing the filters and enlarging the window give the room back, and the chart must return
    // without a click on the show box.
    window.resize(1100, 800);
    QApplication::processEvents();
    EXPECT_TRUE(chart.isVisible());
    EXPECT_TRUE(controller->foldsBox().isVisible());
}
