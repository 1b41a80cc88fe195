#include "register/PatientRegister.h"
#include "platform/Cp1251.h"
#include "platform/dbf/Collation.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/Table.h"
#include "register/PatientStore.h"
#include "register/Tables.h"
#include "register/WorkingList.h"
#include "register/WorkingListRows.h"
#include "register/ui/RegisterGrid.h"
#include "register/ui/WorkingListModel.h"
#include "support/FakeClock.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

#include <gtest/gtest.h>

using namespace talvis;
using talvis::dbf::Table;

namespace {

// Records what the window would show.
struct RecordingView final : RegisterView {
    QString currentFilters, found, status, progressText, patientName, error;
    QStringList errors, statuses, progressTexts;
    int progress = -1;
    int collapses = 0;
    int summaries = 0;
    std::function<void()> onProgress;

    void showCurrentFilters(const QString &t) override { currentFilters = t; }
    void showFound(const QString &t) override { found = t; }
    void showProgress(int p) override
    {
        progress = p;
        if (onProgress)
            onProgress();
    }
    void showStatus(const QString &t) override { statuses << t; }
    void showProgressText(const QString &t) override
    {
        progressText = t;
        progressTexts << t;
    }
    void showPatientName(const QString &t) override { patientName = t; }
    void collapseFilters() override { ++collapses; }
    void showError(const QString &t) override { errors << t; }
    void refreshMeasurementSummary() override { ++summaries; }
};

struct Pupil {
    qint64 idx;
    const char *fio;
    const char *sex;
    QDate birthday;
    const char *address;
};

class RegisterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        openRegister();
        auto cal = Table::open(dir.path(), tables::caliperDef());
        ASSERT_TRUE(cal.ok()) << cal.message().toStdString();
        measurements = std::move(cal).value();
        ASSERT_TRUE(measurements->setFilter(QStringLiteral("0")).ok());
        reg = std::make_unique<PatientRegister>(*pdb, *rdb, *dbPeople, *measurements, view);
    }

    // As the program finds the register after its last run: closed, and
    // without its index file, so no tag is built.
    void reopenWithoutIndexFile()
    {
        reg.reset();
        rdb.reset();
        pdb.reset();
        dbPeople.reset();
        ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(QStringLiteral("patients.mdx"))));
        openRegister();
        reg = std::make_unique<PatientRegister>(*pdb, *rdb, *dbPeople, *measurements, view);
    }

    void openRegister()
    {
        auto people = Table::open(dir.path(), tables::peopleDef());
        ASSERT_TRUE(people.ok()) << people.message().toStdString();
        dbPeople = std::move(people).value();
        auto reader = Table::open(dir.path(), tables::peopleReaderDef(), Table::Access::ReadOnly);
        ASSERT_TRUE(reader.ok()) << reader.message().toStdString();
        pdb = std::move(reader).value();
        dbf::CompareOptions ignoreCase;
        ignoreCase.ignoreCase = true;
        pdb->setCompareOptions(ignoreCase);
        dbPeople->setCompareOptions(ignoreCase);
        rdb = std::make_unique<WorkingList>(*pdb);
    }

    void add(const QList<Pupil> &patients)
    {
        for (const Pupil &p : patients) {
            ASSERT_TRUE(dbPeople->append().ok());
            ASSERT_TRUE(dbPeople->setInteger(QStringLiteral("IDX"), p.idx).ok());
            ASSERT_TRUE(dbPeople->setText(QStringLiteral("FIO"), QString::fromUtf8(p.fio)).ok());
            ASSERT_TRUE(dbPeople->setText(QStringLiteral("SEX"), QString::fromUtf8(p.sex)).ok());
            ASSERT_TRUE(dbPeople->setDate(QStringLiteral("BIRTHDAY"), p.birthday).ok());
            ASSERT_TRUE(dbPeople->setText(QStringLiteral("ADDRESS"), QString::fromUtf8(p.address)).ok());
            ASSERT_TRUE(dbPeople->post().ok());
        }
    }

    void addMeasurement(qint64 idx)
    {
        ASSERT_TRUE(measurements->append().ok());
        ASSERT_TRUE(measurements->setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(measurements->setDate(QStringLiteral("DATE"), QDate(2024, 3, 5)).ok());
        ASSERT_TRUE(measurements->post().ok());
    }

    QStringList listedNames()
    {
        QStringList names;
        for (int row = 0; row < rdb->count(); ++row)
            names << rdb->displayTextAt(row, QStringLiteral("FIO"));
        return names;
    }

    QList<bool> marks()
    {
        QList<bool> out;
        for (int row = 0; row < rdb->count(); ++row)
            out << rdb->markAt(row);
        return out;
    }

    void lookup(const filters::FilterControls &c = {}, const QString &search = {}) { reg->lookupTimed(c, search); }

    QTemporaryDir dir;
    std::unique_ptr<Table> dbPeople, pdb, measurements;
    std::unique_ptr<WorkingList> rdb;
    RecordingView view;
    std::unique_ptr<PatientRegister> reg;
};

const QList<Pupil> kClass = {
    {1, "Сидоров Пётр", "м", QDate(2005, 4, 1), "г. Тула, шк 5"},
    {2, "иванова Анна", "Ж", QDate(2005, 7, 9), "ул. Мира, ШК5"},
    {3, "Алексеев Иван", "м", QDate(2006, 1, 2), "пос. Рудный, Шк  5"},
    {4, "Иванов Олег", "м", QDate(2005, 2, 3), "ул. Школьная, 7"},
};

TEST_F(RegisterFixture, WithoutFiltersEveryoneIsListedMarkedAndSortedByName)
{
    add(kClass);
    lookup();
    EXPECT_EQ(listedNames(), (QStringList{"Алексеев Иван", "Иванов Олег", "иванова Анна", "Сидоров Пётр"}));
    EXPECT_EQ(marks(), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(view.found, QStringLiteral("Найдено 4 чел."));
    EXPECT_EQ(view.currentFilters, QStringLiteral("Текущие фильтры: "));
    EXPECT_EQ(view.progress, 100);
    EXPECT_EQ(view.collapses, 1);
    EXPECT_FALSE(reg->searchBusy());
    EXPECT_EQ(rdb->order(), QStringLiteral("F"));
    // The lower-cased sex of the working list.
    ASSERT_TRUE(rdb->locateIdx(2));
    EXPECT_EQ(rdb->currentText(QStringLiteral("SEX")), QStringLiteral("ж"));
}

TEST_F(RegisterFixture, FiltersSelectTheRightPatients)
{
    add(kClass);
    struct Case {
        const char *name;
        filters::FilterControls controls;
        QString search;
        QStringList expected;
    };
    filters::FilterControls girls2005;
    girls2005.bySex = true;
    girls2005.sex = QStringLiteral("ж");
    girls2005.byBirthYear = true;
    girls2005.birthYear = 2005;
    filters::FilterControls yearZero;
    yearZero.byBirthYear = true;
    filters::FilterControls schoolRegex;
    schoolRegex.byAddress = true;
    schoolRegex.address = QStringLiteral("/шк\\s*5");
    filters::FilterControls schoolText;
    schoolText.byAddress = true;
    schoolText.address = QStringLiteral("шк");
    const Case cases[] = {
        {"girls born 2005", girls2005, {}, {"иванова Анна"}},
        {"girls 2005 named Ива", girls2005, QStringLiteral("Ива"), {"иванова Анна"}},
        {"year 0 is no condition", yearZero, {}, {"Алексеев Иван", "Иванов Олег", "иванова Анна", "Сидоров Пётр"}},
        {"address regex", schoolRegex, {}, {"Алексеев Иван", "иванова Анна", "Сидоров Пётр"}},
        {"address text", schoolText, {}, {"Алексеев Иван", "Иванов Олег", "иванова Анна", "Сидоров Пётр"}},
        {"name prefix any case", {}, QStringLiteral("ИВАН"), {"Иванов Олег", "иванова Анна"}},
    };
    for (const Case &c : cases) {
        lookup(c.controls, c.search);
        EXPECT_EQ(listedNames(), c.expected) << c.name;
        EXPECT_TRUE(view.errors.isEmpty()) << c.name << view.errors.join('|').toStdString();
    }
    lookup(girls2005, QStringLiteral("Ива"));
    EXPECT_EQ(pdb->filter(), QStringLiteral("(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005')"
                                            " and ((SEX='ж') or (SEX='Ж'))"));
    EXPECT_EQ(view.currentFilters, QStringLiteral("Текущие фильтры: (девочки, д/р 2005-XX-XX)"));
}

TEST_F(RegisterFixture, SearchTextsAreLiteralNames)
{
    add({{1, "O'Brien (or) = and\\x", "м", QDate(2005, 1, 1), ""},
         {2, "O'Brien", "м", QDate(2005, 1, 1), ""},
         {3, "Oleg", "м", QDate(2005, 1, 1), ""}});
    const struct {
        const char *search;
        QStringList expected;
    } cases[] = {
        {"O'", {"O'Brien", "O'Brien (or) = and\\x"}},
        {"O'Brien (", {"O'Brien (or) = and\\x"}},
        {"') or ('1'='1", {}},
        {"O'Brien (or) = and\\", {"O'Brien (or) = and\\x"}},
    };
    for (const auto &c : cases) {
        lookup({}, QString::fromUtf8(c.search));
        EXPECT_EQ(listedNames(), c.expected) << c.search;
        EXPECT_TRUE(view.errors.isEmpty()) << c.search;
    }
}

TEST_F(RegisterFixture, NoMatchLeavesAnEmptyListAndNoPatient)
{
    add(kClass);
    lookup({}, QStringLiteral("Яковлев"));
    EXPECT_EQ(view.found, QStringLiteral("Не найдено."));
    EXPECT_EQ(rdb->count(), 0);
    EXPECT_EQ(view.collapses, 0);
    reg->selectCurrentPatient();
    EXPECT_EQ(view.patientName, QStringLiteral("(пациент не выбран)"));
    EXPECT_FALSE(reg->currentPatient().value().has_value());
    EXPECT_EQ(measurements->exactCount(), 0);
}

TEST_F(RegisterFixture, InvalidAddressExpressionStopsThePassAndTheNextOneWorks)
{
    add(kClass);
    for (const char *bad : {"/", "/(шк"}) {
        filters::FilterControls c;
        c.byAddress = true;
        c.address = QString::fromUtf8(bad);
        view.errors.clear();
        lookup(c);
        ASSERT_EQ(view.errors.size(), 1) << bad;
        EXPECT_TRUE(view.errors.first().contains(QString::fromUtf8(bad))) << view.errors.first().toStdString();
        EXPECT_FALSE(reg->searchBusy());
        EXPECT_FALSE(rdb->rebuilding());
        EXPECT_EQ(rdb->count(), 0);
    }
    lookup();
    EXPECT_EQ(rdb->count(), 4);
}

TEST_F(RegisterFixture, ARebuildDuringARebuildIsRefused)
{
    add(kClass);
    int nested = 0;
    view.onProgress = [&] {
        if (nested++ == 1)
            reg->lookupTimed({}, {});
    };
    lookup();
    EXPECT_EQ(view.statuses, QStringList{"Поиск уже идёт, подождите!"});
    EXPECT_EQ(rdb->count(), 4);
}

TEST_F(RegisterFixture, SelectionNarrowsRegisterAndMeasurements)
{
    add(kClass);
    addMeasurement(4);
    addMeasurement(4);
    addMeasurement(1);
    lookup();
    ASSERT_TRUE(rdb->locateIdx(4));
    reg->selectCurrentPatient();
    ASSERT_TRUE(reg->currentPatient().value().has_value());
    EXPECT_EQ(reg->currentPatient().idx(), 4);
    EXPECT_EQ(view.patientName, QStringLiteral("Иванов Олег"));
    EXPECT_EQ(measurements->exactCount(), 2);
    EXPECT_GT(view.summaries, 0);
}

// The current patient is a value the register holds: a selection that finds
// another patient (or the same patient's changed record) changes it with one
// signal, and the measurements follow it. The register's cursors are left
// unfiltered.
TEST_F(RegisterFixture, TheCurrentPatientChangesOnceForEachNewPatient)
{
    add(kClass);
    addMeasurement(4);
    addMeasurement(4);
    addMeasurement(1);
    QSignalSpy changed(&reg->currentPatient(), &CurrentPatient::changed);
    EXPECT_FALSE(reg->currentPatient().value().has_value());
    lookup();
    EXPECT_EQ(changed.count(), 0); // the list moved; the selection is the timer's
    reg->selectCurrentPatient();
    ASSERT_EQ(changed.count(), 1);
    ASSERT_TRUE(reg->currentPatient().value().has_value());
    const Patient first = *reg->currentPatient().value();
    EXPECT_EQ(first.idx, 3);
    EXPECT_EQ(first.fio, QStringLiteral("Алексеев Иван"));
    EXPECT_EQ(first.sex, QStringLiteral("м"));
    EXPECT_EQ(first.birthday, QDate(2006, 1, 2));
    EXPECT_EQ(first.address, QStringLiteral("пос. Рудный, Шк  5"));
    EXPECT_TRUE(reg->currentPatient().inRegister());
    EXPECT_EQ(view.patientName, QStringLiteral("Алексеев Иван"));
    EXPECT_EQ(measurements->exactCount(), 0);

    // Selecting again, or after moving away and back, changes nothing.
    reg->selectCurrentPatient();
    rdb->next();
    rdb->prior();
    reg->selectCurrentPatient();
    EXPECT_EQ(changed.count(), 1);

    // Another row: one signal, and that patient's measurements.
    ASSERT_TRUE(rdb->locateIdx(4));
    reg->selectCurrentPatient();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reg->currentPatient().idx(), 4);
    EXPECT_EQ(view.patientName, QStringLiteral("Иванов Олег"));
    QList<qint64> shown;
    for (bool more = measurements->first(); more; more = measurements->next())
        shown << measurements->integer(QStringLiteral("IDX")).value_or(-1);
    EXPECT_EQ(shown, (QList<qint64>{4, 4}));

    // The selected patient's record changed: the next selection brings it.
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(4)));
    ASSERT_TRUE(dbPeople->edit().ok());
    ASSERT_TRUE(dbPeople->setText(QStringLiteral("FIO"), QStringLiteral("Иванов Олег Петрович")).ok());
    ASSERT_TRUE(dbPeople->post().ok());
    reg->selectCurrentPatient();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(reg->currentPatient().value()->fio, QStringLiteral("Иванов Олег Петрович"));
    EXPECT_EQ(view.patientName, QStringLiteral("Иванов Олег Петрович"));
    EXPECT_EQ(dbPeople->exactCount(), 4); // the editing cursor sees every patient

    // An empty list: nobody, with one signal, and no measurements.
    lookup({}, QStringLiteral("Нет такого"));
    reg->selectCurrentPatient();
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(reg->currentPatient().value().has_value());
    EXPECT_EQ(reg->currentPatient().idx(), 0);
    EXPECT_EQ(view.patientName, QStringLiteral("(пациент не выбран)"));
    EXPECT_EQ(measurements->exactCount(), 0);
}

// The patient is found by IDX wherever its record lies, and a row whose
// patient is gone from the register selects the number alone: no name in
// the status bar, nothing in the register to measure.
TEST_F(RegisterFixture, TheCurrentPatientIsFoundByNumber)
{
    add(kClass);
    add({{9, "Яковлев Дмитрий", "м", QDate(2004, 6, 6), "ул. Мира"}}); // record 5
    addMeasurement(9);
    lookup();
    ASSERT_TRUE(rdb->locateIdx(9));
    reg->selectCurrentPatient();
    EXPECT_EQ(reg->currentPatient().idx(), 9);
    EXPECT_EQ(view.patientName, QStringLiteral("Яковлев Дмитрий"));
    EXPECT_EQ(measurements->exactCount(), 1);

    ASSERT_TRUE(rdb->locateIdx(4));
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(4)));
    ASSERT_TRUE(dbPeople->deleteRecord().ok());
    reg->selectCurrentPatient();
    EXPECT_EQ(reg->currentPatient().idx(), 4);
    EXPECT_FALSE(reg->currentPatient().inRegister());
    EXPECT_EQ(reg->currentPatient().value()->fio, QString());
    EXPECT_EQ(view.patientName, QString());
}

// Rebuilding the list moves its current row once, to the first row: the
// rows written during the pass are no moves anyone is told of.
TEST_F(RegisterFixture, ARebuildMovesTheListOnce)
{
    QList<Pupil> fifty;
    for (int i = 1; i <= 50; ++i)
        fifty.append({i, "Ученик", "м", QDate(2005, 1, 1), "ул. Мира"});
    add(fifty);
    for (int pass = 0; pass < 2; ++pass) { // into an empty list, then over a full one
        QSignalSpy scrolled(rdb.get(), &WorkingList::currentMoved);
        QSignalSpy reloaded(rdb.get(), &WorkingList::reset);
        lookup();
        EXPECT_EQ(rdb->count(), 50);
        EXPECT_EQ(scrolled.count(), 1) << "pass " << pass;
        EXPECT_EQ(reloaded.count(), 1) << "pass " << pass;
    }
    QSignalSpy scrolled(rdb.get(), &WorkingList::currentMoved);
    lookup({}, QStringLiteral("Нет такого"));
    EXPECT_EQ(scrolled.count(), 1);
}

TEST_F(RegisterFixture, IncrementalSearchUpperCasesOnlyTheFirstLetter)
{
    add(kClass);
    lookup();
    EXPECT_EQ(reg->incrementalSearch(QChar(u'и')), QStringLiteral("Ищем: И"));
    EXPECT_EQ(reg->incrementalSearch(QChar(u'в')), QStringLiteral("Ищем: Ив"));
    EXPECT_EQ(rdb->currentText(QStringLiteral("FIO")), QStringLiteral("Иванов Олег"));
    // Case significant: "иванова" is not found by "Ив"; no match keeps the row.
    EXPECT_EQ(reg->incrementalSearch(QChar(u'и')), QStringLiteral("Ищем: Иви"));
    EXPECT_EQ(reg->incrementalSearch(QChar(u'в')), QStringLiteral("Ищем: Ивив"));
    EXPECT_EQ(rdb->currentText(QStringLiteral("FIO")), QStringLiteral("Иванов Олег"));
    reg->incrementalSearch(QChar(8));
    reg->incrementalSearch(QChar(8));
    EXPECT_EQ(reg->incrementalText(), QStringLiteral("Ив"));
    reg->incrementalSearch(QChar(8));
    reg->incrementalSearch(QChar(8));
    reg->incrementalSearch(QChar(8));
    EXPECT_EQ(reg->incrementalText(), QString());
    EXPECT_EQ(reg->incrementalSearch(QChar(u'с')), QStringLiteral("Ищем: С"));
    EXPECT_EQ(rdb->currentText(QStringLiteral("FIO")), QStringLiteral("Сидоров Пётр"));
}

TEST_F(RegisterFixture, TitleClicksSortAndInvertMarks)
{
    add(kClass);
    lookup();
    ASSERT_TRUE(rdb->locateIdx(2));
    reg->titleClicked(QStringLiteral("BIRTHDAY"));
    EXPECT_EQ(rdb->order(), QStringLiteral("B"));
    EXPECT_EQ(rdb->currentIdx(), 2); // the current row stays
    reg->cellClicked(QStringLiteral("CHK"));
    EXPECT_EQ(listedNames(), (QStringList{"Иванов Олег", "Сидоров Пётр", "иванова Анна", "Алексеев Иван"}));
    EXPECT_EQ(marks(), (QList<bool>{true, true, false, true}));
    reg->titleClicked(QStringLiteral("CHK"));
    EXPECT_EQ(marks(), (QList<bool>{false, false, true, false}));
    reg->titleClicked(QStringLiteral("CHK"));
    EXPECT_EQ(marks(), (QList<bool>{true, true, false, true}));
    EXPECT_EQ(PatientRegister::tagForColumn(QStringLiteral("INSURANCE")), QStringLiteral("ALL"));
    lookup({}, QStringLiteral("Нет такого"));
    reg->titleClicked(QStringLiteral("FIO"));
    EXPECT_EQ(rdb->order(), QStringLiteral("ALL"));
}

// The progress text follows the clock, not the rows: at most one text per
// 100 ms, the first row's at once and the last row's at the end.
TEST_F(RegisterFixture, ProgressTextIsPacedByTheClock)
{
    QList<Pupil> many;
    for (int i = 1; i <= 30; ++i)
        many.append({i, "Ученик", "м", QDate(2005, 1, 1), "ул. Мира"});
    add(many);
    test::FakeClock clock;
    reg->setClock(clock);
    struct Case {
        qint64 msPerRow;
        QList<int> rowsShown; // the rows whose text is shown, in order
    } cases[] = {
        {0, {1, 30}},
        {100, {}}, // every row
        {40, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 30}},
        {99, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 30}},
        {1000, {}},
    };
    for (const Case &c : cases) {
        QList<int> expected = c.rowsShown;
        if (expected.isEmpty())
            for (int i = 1; i <= 30; ++i)
                expected << i;
        view.progressTexts.clear();
        view.onProgress = [&] { clock.advance(c.msPerRow); };
        lookup();
        view.onProgress = nullptr;
        ASSERT_FALSE(view.progressTexts.isEmpty());
        EXPECT_EQ(view.progressTexts.takeFirst(), QStringLiteral("Подготавливается список..."));
        QList<int> shown;
        for (const QString &text : view.progressTexts) {
            EXPECT_TRUE(text.endsWith(QStringLiteral(": Ученик"))) << text.toStdString();
            shown << text.section(u':', 0, 0).toInt();
        }
        EXPECT_EQ(shown, expected) << "ms per row " << c.msPerRow;
        EXPECT_EQ(view.progress, 100);
        EXPECT_EQ(view.found, QStringLiteral("Найдено 30 чел."));
    }
}

// In a list longer than a hundred rows the bar moves every few rows: the
// text is shown only where it moves (the clock read there), and the last
// row's text once at the end when the last one shown was an earlier row's.
TEST_F(RegisterFixture, ProgressTextOfALongListFollowsTheBar)
{
    QList<Pupil> many;
    for (int i = 1; i <= 250; ++i)
        many.append({i, "Ученик", "м", QDate(2005, 1, 1), "ул. Мира"});
    add(many);
    test::FakeClock clock;
    reg->setClock(clock);
    for (const qint64 msPerMove : {qint64(0), qint64(100)}) {
        view.progressTexts.clear();
        int moves = 0;
        QList<int> percents;
        view.onProgress = [&] {
            clock.advance(msPerMove);
            percents << view.progress;
            ++moves;
        };
        lookup();
        view.onProgress = nullptr;
        ASSERT_FALSE(view.progressTexts.isEmpty());
        view.progressTexts.removeFirst(); // "Подготавливается список..."
        QList<int> shown;
        for (const QString &text : view.progressTexts)
            shown << text.section(u':', 0, 0).toInt();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.front(), 1);
        EXPECT_EQ(shown.back(), 250);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        // Every percentage from 50 to 100 once, after the 0 of the start.
        QList<int> expectedPercents{0};
        for (int p = 50; p <= 100; ++p)
            expectedPercents << p;
        EXPECT_EQ(percents, expectedPercents);
        if (msPerMove == 0)
            EXPECT_EQ(shown, (QList<int>{1, 250}));
        else
            // One text at each of the bar's 51 moves in the pass, and row
            // 250's at the end: the bar last moved at row 248.
            EXPECT_EQ(shown.size(), moves);
        EXPECT_EQ(view.found, QStringLiteral("Найдено 250 чел."));
    }
}

// The grid's model over the working list keeps Qt's model rules through
// rebuilds, reorders, marks and empty lists.
TEST_F(RegisterFixture, GridModelKeepsTheModelRules)
{
    static QStringList failures;
    failures.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { failures << text; });
    {
        WorkingListModel model(*rdb, workingListColumns());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        int resets = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        add(kClass);
        reg->titleClicked(QStringLiteral("BIRTHDAY"));
        resets = 0;
        lookup();
        EXPECT_EQ(resets, 1); // one reset per rebuild, the return to name order included
        EXPECT_EQ(rdb->order(), QStringLiteral("F"));
        EXPECT_EQ(model.rowCount(), 4);
        EXPECT_EQ(model.data(model.index(0, model.columnOfField(QStringLiteral("FIO"))), Qt::DisplayRole).toString(),
                  QStringLiteral("Алексеев Иван"));
        reg->titleClicked(QStringLiteral("BIRTHDAY"));
        reg->titleClicked(QStringLiteral("CHK"));
        reg->cellClicked(QStringLiteral("CHK"));
        filters::FilterControls girls;
        girls.bySex = true;
        girls.sex = QStringLiteral("ж");
        lookup(girls);
        EXPECT_EQ(model.rowCount(), 1);
        lookup({}, QStringLiteral("Нет такого"));
        EXPECT_EQ(model.rowCount(), 0);
        reg->titleClicked(QStringLiteral("FIO"));
        lookup();
        EXPECT_EQ(model.rowCount(), 4);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(failures.filter(QStringLiteral("FAIL")).isEmpty()) << failures.join(u'\n').toStdString();
}

// Names equal but for letter case stay in the order of the register's
// records in the list's name order, which ignores case, however the
// register's own name order (where case counts) puts them; the list's
// other orders wait for their title click.
TEST_F(RegisterFixture, NamesAlikeButForCaseKeepRecordOrderAndOtherOrdersWait)
{
    add({{1, "Иванова Анна", "ж", QDate(2005, 1, 1), ""},
         {2, "иванова анна", "ж", QDate(2004, 1, 1), ""},
         {3, "Алексеев Иван", "м", QDate(2006, 1, 1), ""},
         {4, "ИВАНОВА АННА", "ж", QDate(2003, 1, 1), ""},
         {5, "Иванова Анна", "ж", QDate(2002, 1, 1), ""},
         {6, "Ёлкин Иван", "м", QDate(2001, 1, 1), ""},
         {7, "Елкин Иван", "м", QDate(2001, 1, 1), ""}});
    const auto idxs = [this] {
        QList<qint64> out;
        for (int row = 0; row < rdb->count(); ++row)
            out << rdb->integerAt(row, QStringLiteral("IDX")).value_or(-1);
        return out;
    };
    lookup();
    EXPECT_EQ(idxs(), (QList<qint64>{3, 7, 6, 1, 2, 4, 5}));
    for (const char *tag : {"I", "X", "B", "A", "ALL"})
        EXPECT_FALSE(rdb->orderComputed(QString::fromLatin1(tag))) << tag;
    reg->titleClicked(QStringLiteral("BIRTHDAY"));
    EXPECT_TRUE(rdb->orderComputed(QStringLiteral("B")));
    EXPECT_EQ(idxs(), (QList<qint64>{6, 7, 5, 4, 2, 1, 3}));
    lookup();
    EXPECT_FALSE(rdb->orderComputed(QStringLiteral("B"))) << "a rebuild drops the orders it does not show";
    EXPECT_EQ(idxs(), (QList<qint64>{3, 7, 6, 1, 2, 4, 5}));
    // A short list sorts by itself; the order is the same.
    filters::FilterControls girls;
    girls.bySex = true;
    girls.sex = QStringLiteral("ж");
    lookup(girls);
    EXPECT_EQ(idxs(), (QList<qint64>{1, 2, 4, 5}));
}

// Pupils whose names, sexes, dates and addresses differ only in letter case,
// Ё and blanks, in no order in the register; one of them removed.
const QList<Pupil> kLookAlikes = {
    {11, "Иванова Анна", "ж", QDate(2005, 1, 1), "ул. Мира, 5"},
    {4, "иванова анна", "Ж", QDate(2004, 1, 1), "УЛ. МИРА, 5"},
    {7, "Ёлкин Иван", "м", QDate(2005, 1, 1), "ул. мира, 5"},
    {2, "Елкин Иван", "М", QDate(), "пр. Ленина"},
    {15, "ИВАНОВА АННА", "ж", QDate(2003, 5, 5), ""},
    {9, "ёлкин иван", "м", QDate(2001, 1, 1), "Пр. Ленина"},
    {1, "Alexeev Ivan", "m", QDate(2005, 1, 1), "ул. Мира, 5"},
    {13, "alexeev ivan", "", QDate(2006, 2, 2), "ул. Мира, 15"},
    {6, "", "ж", QDate(2005, 1, 1), "ул. Мира"},
    {3, "Иванова Анна", "ж", QDate(2002, 2, 2), "ул. Мира, 5"},
    {12, "Яковлев Дмитрий Сергеевич-Оглы Длиннофамильный Старший Второй", "М", QDate(2004, 6, 6), ""},
    {5, "Елкина Ольга", "ж", QDate(2001, 1, 1), "ул. Ёлочная"},
    {10, "Иванов", "м", QDate(2003, 5, 5), "ул. Елочная"},
    {14, "Удалённый Ученик", "м", QDate(2003, 5, 5), ""},
    {8, "иванов", "М", QDate(2003, 5, 5), "ул. Мира, 5"},
};

class WorkingListOrders : public RegisterFixture {
protected:
    // The list as an in-memory table of the list's own definition holds it:
    // every listed record copied into it value by value, in the register's
    // record order, each order the table's tag.
    std::unique_ptr<Table> copiedList()
    {
        std::vector<quint32> recNos;
        for (int row = 0; row < rdb->count(); ++row)
            recNos.push_back(rdb->recNoAt(row));
        std::sort(recNos.begin(), recNos.end());
        auto list = Table::createInMemory(tables::workingListDef());
        dbf::CompareOptions ignoreCase;
        ignoreCase.ignoreCase = true;
        list->setCompareOptions(ignoreCase);
        for (quint32 r : recNos) {
            EXPECT_TRUE(list->append().ok());
            EXPECT_TRUE(list->setBoolean(QStringLiteral("CHK"), true).ok());
            for (const char *field : {"IDX", "LASTLOG"}) {
                if (const auto v = pdb->integerAt(r, QString::fromLatin1(field))) {
                    EXPECT_TRUE(list->setInteger(QString::fromLatin1(field), *v).ok());
                }
            }
            for (const char *field : {"FIO", "ADDRESS", "INSURANCE", "MINSURANCE"})
                EXPECT_TRUE(list->setText(QString::fromLatin1(field), pdb->textAt(r, QString::fromLatin1(field))).ok());
            EXPECT_TRUE(
                list->setText(QStringLiteral("SEX"), cp1251::lower(pdb->textAt(r, QStringLiteral("SEX")))).ok());
            EXPECT_TRUE(list->setDate(QStringLiteral("BIRTHDAY"), pdb->dateAt(r, QStringLiteral("BIRTHDAY"))).ok());
            EXPECT_TRUE(list->post().ok());
        }
        return list;
    }

    QList<qint64> listIdx() const
    {
        QList<qint64> out;
        for (int row = 0; row < rdb->count(); ++row)
            out << rdb->integerAt(row, QStringLiteral("IDX")).value_or(-1);
        return out;
    }

    static QList<qint64> tableIdx(Table &table)
    {
        QList<qint64> out;
        for (bool more = table.first(); more; more = table.next())
            out << table.integer(QStringLiteral("IDX")).value_or(-1);
        return out;
    }

    // Every order and every incremental search of the list as the copied
    // table gives them.
    void expectOrdersAndSearchesOfTheCopy(const char *what)
    {
        SCOPED_TRACE(what);
        std::unique_ptr<Table> copy = copiedList();
        ASSERT_EQ(copy->exactCount(), rdb->count());
        ASSERT_TRUE(copy->setIndexTag(QStringLiteral("F")).ok());
        EXPECT_EQ(listIdx(), tableIdx(*copy)) << "name order after the rebuild";
        const QStringList prefixes = {"",
                                      "И",
                                      "Ив",
                                      "ив",
                                      "Иванова Анна",
                                      "иванова",
                                      "Е",
                                      "Ё",
                                      "Ел",
                                      "Ёл",
                                      "ё",
                                      "A",
                                      "a",
                                      "Alexeev I",
                                      "Я",
                                      "Яковлев Дмитрий Сергеевич-Оглы Длиннофамильный Ст",
                                      "Щ",
                                      " ",
                                      QString(61, u'И')};
        for (const char *tag : {"I", "X", "B", "A", "ALL", "F"}) {
            SCOPED_TRACE(tag);
            ASSERT_TRUE(rdb->setOrder(QString::fromLatin1(tag)));
            ASSERT_TRUE(copy->setIndexTag(QString::fromLatin1(tag)).ok());
            EXPECT_EQ(listIdx(), tableIdx(*copy));
            for (const QString &prefix : prefixes) {
                rdb->first();
                copy->first();
                const bool found = copy->locatePrefix(QStringLiteral("FIO"), prefix);
                EXPECT_EQ(rdb->locateNamePrefix(prefix), found) << prefix.toStdString();
                EXPECT_EQ(rdb->currentIdx(), copy->integer(QStringLiteral("IDX"))) << prefix.toStdString();
            }
        }
    }
};

// The list's orders are those its tags gave when the list was a table of
// copied rows. The name order comes from the register's name order when
// that holds every row, else from the list's own sort: the same result
// both ways.
TEST_F(WorkingListOrders, OrdersAndIncrementalSearchAreThoseOfTheListsTags)
{
    add(kLookAlikes);
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(14)));
    ASSERT_TRUE(dbPeople->deleteRecord().ok());

    filters::FilterControls girls;
    girls.bySex = true;
    girls.sex = QStringLiteral("ж");
    lookup(girls);
    EXPECT_EQ(listIdx(), (QList<qint64>{6, 5, 11, 4, 15, 3}));
    expectOrdersAndSearchesOfTheCopy("girls, sorted by the list");

    lookup();
    EXPECT_EQ(rdb->count(), 14);
    EXPECT_EQ(listIdx(), (QList<qint64>{6, 1, 13, 2, 7, 9, 5, 10, 8, 11, 4, 15, 3, 12}));
    expectOrdersAndSearchesOfTheCopy("everyone, from the register's order");

    lookup(girls);
    expectOrdersAndSearchesOfTheCopy("girls, from the register's order");
    lookup({}, QStringLiteral("ив"));
    expectOrdersAndSearchesOfTheCopy("named Ив…");

    // A row whose record is deleted meanwhile is not in the register's name
    // order: the list sorts by itself.
    lookup();
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(3)));
    ASSERT_TRUE(dbPeople->deleteRecord().ok());
    expectOrdersAndSearchesOfTheCopy("everyone, one deleted since, sorted by the list");
}

// Runs of names equal but for case at the very start and the very end of a
// list longer than the names read ahead, and between distinct names: each
// run in record order, as the list's own sort puts it.
TEST_F(WorkingListOrders, RunsOfNamesAlikeAtEitherEndOfALongListKeepRecordOrder)
{
    static const char *const kFirst[] = {"абрамов иван", "Абрамов Иван", "АБРАМОВ ИВАН"};
    static const char *const kLast[] = {"Яшин Олег", "ЯШИН ОЛЕГ", "яшин олег"};
    static const char *const kMiddle[] = {"Борисов", "Волков", "Гусев", "Дроздов", "Жуков", "Зуев", "Ильин"};
    std::vector<QByteArray> names;
    QList<Pupil> pupils;
    for (int i = 0; i < 60; ++i) {
        QByteArray name;
        if (i % 5 == 0)
            name = kLast[i % 3];
        else if (i % 5 == 1)
            name = kFirst[i % 3];
        else
            name = QByteArray(kMiddle[i % 7]) + (i % 2 ? " Пётр" : " ПЁТР");
        names.push_back(name);
    }
    for (int i = 0; i < 60; ++i)
        pupils.append({70 - i, names[size_t(i)].constData(), i % 2 ? "м" : "ж", QDate(2004, 1, 1 + i % 28), ""});
    add(pupils);
    lookup();
    ASSERT_EQ(rdb->count(), 60);
    const QList<qint64> idx = listIdx();
    EXPECT_EQ(idx.front(), 69) << "the first Абрамов of the register";
    EXPECT_EQ(idx.back(), 15) << "the last Яшин of the register";
    expectOrdersAndSearchesOfTheCopy("ties at both ends");
}

// A list long enough for its names to be compared in parts side by side:
// one run of names alike but for case crosses the parts' edges, short runs
// and distinct names lie between. The list holds the records as a stable
// sort of them by name, case aside, does.
TEST_F(WorkingListOrders, RunsOfNamesAlikeAcrossTheEdgesOfALongListsPartsKeepRecordOrder)
{
    constexpr int kCount = 40000;
    static const char *const kAlike[] = {"иванов иван", "Иванов Иван", "ИВАНОВ ИВАН", "Иванов иван"};
    std::vector<std::pair<QByteArray, qint64>> expected;
    dbPeople->beginAppendBlocks();
    for (int i = 1; i <= kCount; ++i) {
        QString name = QString::fromUtf8(kAlike[i % 4]);
        if (i % 3 == 0)
            name = (i % 2 ? QStringLiteral("Петров Пётр %1") : QStringLiteral("ПЕТРОВ ПЁТР %1")).arg(i % 997);
        else if (i % 7 == 0)
            name = QStringLiteral("Сидоров %1").arg(i);
        ASSERT_TRUE(dbPeople->append().ok());
        ASSERT_TRUE(dbPeople->setInteger(QStringLiteral("IDX"), i).ok());
        ASSERT_TRUE(dbPeople->setText(QStringLiteral("FIO"), name).ok());
        ASSERT_TRUE(dbPeople->post().ok());
        expected.emplace_back(cp1251::encode(name), i);
    }
    ASSERT_TRUE(dbPeople->endAppendBlocks().ok());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return dbf::collation::compare(a.first, b.first, true) < 0; });
    lookup();
    ASSERT_EQ(rdb->count(), kCount);
    const QList<qint64> idx = listIdx();
    for (int row = 0; row < kCount; ++row)
        ASSERT_EQ(idx[row], expected[size_t(row)].second) << "row " << row;
}

// Right after the open the register's name tag is built on a worker
// thread: a short list sorts its own rows meanwhile instead of waiting for
// that build, the whole register's list takes the tag's order. The orders
// are the same either way.
TEST_F(WorkingListOrders, AShortListDoesNotWaitForTheRegistersNameTagBeingBuilt)
{
    add(kLookAlikes);
    reopenWithoutIndexFile();
    ASSERT_EQ(pdb->tagState(QStringLiteral("F")), dbf::TagState::Unbuilt);
    pdb->prepareTags({QStringLiteral("F")});

    filters::FilterControls girls;
    girls.bySex = true;
    girls.sex = QStringLiteral("ж");
    lookup(girls);
    EXPECT_EQ(listIdx(), (QList<qint64>{6, 5, 11, 4, 15, 3}));
    EXPECT_EQ(pdb->tagState(QStringLiteral("F")), dbf::TagState::Building) << "the list waited for the tag";

    lookup();
    EXPECT_EQ(listIdx(), (QList<qint64>{6, 1, 13, 2, 7, 9, 5, 10, 8, 11, 4, 15, 3, 14, 12}));
    EXPECT_EQ(pdb->tagState(QStringLiteral("F")), dbf::TagState::Built);
    lookup(girls);
    expectOrdersAndSearchesOfTheCopy("girls, from the register's order once built");
}

// A mark belongs to its row's record whatever the order; a rebuild marks
// every row again.
TEST_F(WorkingListOrders, MarksStayWithTheirRowsThroughEveryOrder)
{
    add(kLookAlikes);
    lookup();
    const QSet<qint64> unmarked = {4, 7, 12, 6};
    for (qint64 idx : unmarked) {
        ASSERT_TRUE(rdb->locateIdx(idx));
        reg->cellClicked(QStringLiteral("CHK"));
    }
    const auto marksByIdx = [this] {
        QMap<qint64, bool> out;
        for (int row = 0; row < rdb->count(); ++row)
            out.insert(rdb->integerAt(row, QStringLiteral("IDX")).value_or(-1), rdb->markAt(row));
        return out;
    };
    QMap<qint64, bool> expected;
    for (const Pupil &p : kLookAlikes)
        expected.insert(p.idx, !unmarked.contains(p.idx));
    for (const char *field : {"BIRTHDAY", "ADDRESS", "SEX", "INSURANCE", "IDX", "FIO"}) {
        ASSERT_TRUE(rdb->locateIdx(7));
        reg->titleClicked(QString::fromLatin1(field));
        EXPECT_EQ(marksByIdx(), expected) << field;
        EXPECT_EQ(rdb->currentIdx(), 7) << field << ": the current row stays";
    }
    reg->titleClicked(QStringLiteral("CHK"));
    for (auto it = expected.begin(); it != expected.end(); ++it)
        *it = !*it;
    EXPECT_EQ(marksByIdx(), expected);
    reg->titleClicked(QStringLiteral("ADDRESS"));
    EXPECT_EQ(marksByIdx(), expected);
    lookup();
    EXPECT_EQ(marks(), QList<bool>(kLookAlikes.size(), true));
}

// The list holds no copies: a record changed in the register shows its new
// values in its row at once (sex lower-cased as the list shows it), in the
// list and in the grid's model.
TEST_F(WorkingListOrders, AnEditedRecordShowsItsNewValues)
{
    add(kClass);
    lookup();
    WorkingListModel model(*rdb, workingListColumns());
    ASSERT_TRUE(rdb->locateIdx(2));
    const int row = rdb->currentRow();
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(2)));
    ASSERT_TRUE(dbPeople->edit().ok());
    ASSERT_TRUE(dbPeople->setText(QStringLiteral("FIO"), QStringLiteral("Петрова Анна")).ok());
    ASSERT_TRUE(dbPeople->setText(QStringLiteral("SEX"), QStringLiteral("Ж")).ok());
    ASSERT_TRUE(dbPeople->setDate(QStringLiteral("BIRTHDAY"), QDate(2007, 12, 31)).ok());
    ASSERT_TRUE(dbPeople->setText(QStringLiteral("INSURANCE"), QStringLiteral("12345678901")).ok());
    ASSERT_TRUE(dbPeople->post().ok());
    const auto cell = [&](const char *field) {
        return model.data(model.index(row, model.columnOfField(QString::fromLatin1(field))), Qt::DisplayRole)
            .toString();
    };
    EXPECT_EQ(cell("FIO"), QStringLiteral("Петрова Анна"));
    EXPECT_EQ(cell("SEX"), QStringLiteral("ж"));
    EXPECT_EQ(cell("BIRTHDAY"), QStringLiteral("31.12.2007"));
    EXPECT_EQ(cell("INSURANCE"), QStringLiteral("12345678901"));
    EXPECT_EQ(cell("IDX"), QStringLiteral("2"));
    EXPECT_EQ(rdb->currentText(QStringLiteral("FIO")), QStringLiteral("Петрова Анна"));
    // The list's own fields stay empty.
    for (const char *field : {"SCHOOL", "CLASS", "LETTER"})
        EXPECT_EQ(rdb->displayTextAt(row, QString::fromLatin1(field)), QString()) << field;
    // The changed name takes its place at the next choice of the order.
    reg->titleClicked(QStringLiteral("FIO"));
    EXPECT_EQ(listedNames(), (QStringList{"Алексеев Иван", "Иванов Олег", "Петрова Анна", "Сидоров Пётр"}));
}

// A row whose record was deleted from the register keeps what the record
// held and selects the number alone; a row whose register is closed (its
// files being replaced from an archive) shows nothing and selects nobody.
// Neither stops an order, a search, a mark or the grid.
TEST_F(WorkingListOrders, RowsOfDeletedRecordsAndOfAClosedRegisterBreakNothing)
{
    add(kClass);
    lookup();
    WorkingListModel model(*rdb, workingListColumns());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(dbPeople->locate(QStringLiteral("IDX"), qint64(4)));
    ASSERT_TRUE(dbPeople->deleteRecord().ok());
    ASSERT_TRUE(rdb->locateIdx(4));
    EXPECT_EQ(rdb->currentText(QStringLiteral("FIO")), QStringLiteral("Иванов Олег"));
    reg->selectCurrentPatient();
    EXPECT_EQ(reg->currentPatient().idx(), 4);
    EXPECT_FALSE(reg->currentPatient().inRegister());
    EXPECT_EQ(view.patientName, QString());
    reg->titleClicked(QStringLiteral("BIRTHDAY"));
    EXPECT_EQ(rdb->currentIdx(), 4);
    EXPECT_EQ(rdb->count(), 4);

    pdb->close();
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            EXPECT_TRUE(model.index(row, column).data().toString().isEmpty()) << row << " " << column;
    EXPECT_EQ(rdb->currentIdx(), std::nullopt);
    EXPECT_FALSE(rdb->locateIdx(4));
    EXPECT_FALSE(rdb->locateNamePrefix(QStringLiteral("И")));
    reg->titleClicked(QStringLiteral("ADDRESS"));
    reg->titleClicked(QStringLiteral("CHK"));
    reg->cellClicked(QStringLiteral("CHK"));
    reg->selectCurrentPatient();
    EXPECT_FALSE(reg->currentPatient().value().has_value());
    EXPECT_EQ(view.patientName, QStringLiteral("(пациент не выбран)"));
    rdb->removeCurrentRow();
    EXPECT_EQ(model.rowCount(), 3);

    ASSERT_TRUE(pdb->reopen().ok());
    lookup();
    EXPECT_EQ(listedNames(), (QStringList{"Алексеев Иван", "иванова Анна", "Сидоров Пётр"}));
}

// A row of the list made from the register's bytes holds exactly what
// reading each value and writing it into the list stores, on the awkward
// bytes too: a byte Windows-1251 lacks, zeros inside and after a text,
// dates that are no dates, early years, blank and extreme integers.
TEST(WorkingListRows, RowsHoldWhatCopyingValueByValueStores)
{
    using F = PatientStore::Field;
    // The register's fields (its memo aside, which the list does not take).
    dbf::TableDef registerDef = tables::peopleReaderDef();
    registerDef.fields.removeIf([](const dbf::FieldDef &f) { return f.type == dbf::FieldType::Memo; });
    auto people = Table::createInMemory(registerDef);
    auto list = Table::createInMemory(tables::workingListDef());
    const dbf::RecordLayout &from = people->layout();
    auto field = [&](F f) { return from.fields[from.indexOf(PatientStore::name(f))]; };
    auto rows = WorkingListRows::plan(from, list->layout());
    ASSERT_TRUE(rows.ok()) << rows.message().toStdString();

    struct Case {
        const char *what;
        QByteArray fio, sex, birthday, address, insurance, medIns;
        std::optional<qint32> idx, lastLog;
    };
    const QByteArray ivanov = cp1251::encode(u"Иванов Пётр");
    const Case cases[] = {
        {"plain", ivanov, "\xEC", "20050401", cp1251::encode(u"г. Тула, шк 5"), "12345678901", "1234567890123456", 15,
         7},
        {"a byte without a character, zeros", QByteArray("\x98\x00\xC0", 3) + QByteArray(5, '\0'), "\x98", "        ",
         QByteArray(80, '\xDF'), QByteArray(11, ' '), QByteArray(16, '\0'), 0, std::nullopt},
        {"capital sex, invalid date", ivanov, "\xC6", "20051345", " ", "1", "", -5, 2147483647},
        {"capital yo, year 5", ivanov, "\xA8", "00050101", "", "", "", -2147483647, -1},
        {"latin sex, letters in a date", ivanov, "X", "2005041a", "", "", "", std::nullopt, 0},
        {"blank sex, year 1000, year 0", ivanov, " ", "10000101", "", "", "", 1, 1},
        {"year 0", ivanov, "", "00000101", "", "", "", 1, 1},
        {"leap day", ivanov, "\xE6", "20000229", "", "", "", 1, 1},
        {"no leap day", ivanov, "\xE6", "19000229", "", "", "", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray record = dbf::codec::blankRecord(from);
        auto put = [&](F f, const QByteArray &bytes) {
            const dbf::FieldLayout l = field(f);
            record.replace(l.offset, l.length, bytes.leftJustified(l.length, ' ', true));
        };
        put(F::Fio, c.fio);
        put(F::Sex, c.sex);
        put(F::Birthday, c.birthday);
        put(F::Address, c.address);
        put(F::Insurance, c.insurance);
        put(F::MedIns, c.medIns);
        if (c.idx) {
            ASSERT_TRUE(dbf::codec::writeInteger(record.data(), field(F::Idx), from.level, *c.idx));
        }
        if (c.lastLog) {
            ASSERT_TRUE(dbf::codec::writeInteger(record.data(), field(F::LastLog), from.level, *c.lastLog));
        }
        ASSERT_TRUE(people->appendRecords(record).ok());
        ASSERT_TRUE(people->last());

        // Value by value, through strings and dates.
        ASSERT_TRUE(list->append().ok());
        ASSERT_TRUE(list->setBoolean(PatientStore::name(F::Mark), true).ok());
        for (F f : {F::Idx, F::LastLog}) {
            if (const auto v = people->integer(PatientStore::name(f))) {
                ASSERT_TRUE(list->setInteger(PatientStore::name(f), *v).ok());
            }
        }
        for (F f : {F::Fio, F::Address, F::Insurance, F::MedIns})
            ASSERT_TRUE(list->setText(PatientStore::name(f), people->text(PatientStore::name(f))).ok());
        ASSERT_TRUE(
            list->setText(PatientStore::name(F::Sex), cp1251::lower(people->text(PatientStore::name(F::Sex)))).ok());
        ASSERT_TRUE(list->setDate(PatientStore::name(F::Birthday), people->date(PatientStore::name(F::Birthday))).ok());
        ASSERT_TRUE(list->post().ok());
        const QByteArray expected(list->recordBytesAt(list->recNo()), list->layout().recordLength);

        QByteArray made("already here");
        rows->append(people->recordBytesAt(people->recNo()), made);
        EXPECT_EQ(made.left(12), QByteArray("already here"));
        EXPECT_EQ(made.mid(12).toHex(' '), expected.toHex(' '));
    }
}

} // namespace
