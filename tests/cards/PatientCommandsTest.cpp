/*
 * Tests the patient commands and the numbering of new patients without a window: a scripted card
 * and scripted prompts play the user. A test queues the answers, calls add, edit or remove, and
 * then inspects the .dbf files with outside readers and the list through its rows, notices and
 * counters. The commands share tables, list, card and prompts with the fixture, so a filter or
 * position that a test leaves behind is what the next command starts from. Some tests leave a
 * table on the wrong patient on purpose, because a command has to go by the list's current row.
 */
#include "cards/PatientCommands.h"
#include "cards/CardsTestSupport.h"
#include "cards/PatientListHook.h"
#include "platform/dbf/Table.h"
#include "register/PatientFilters.h"
#include "register/Tables.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <deque>
#include <functional>

using namespace talvis;
using namespace talvis::cards;
using dbf::Table;
using talvis::cards::test::expectReadersAgree;
using talvis::cards::test::ListOverFile;
using talvis::cards::test::readLevel7Table;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 0, 0));

// Answers the card in place of the user and remembers what it was shown.
class ScriptedCard final : public PatientCardView {
public:
    // One showing of the card: its title and a copy of the data as it stood before the answer
    // changed it.
    struct Opening {
        QString caption;
        PatientCardData shown;
    };
    // Returns false to cancel; may change the data as the user would.
    std::deque<std::function<bool(PatientCardData &)>> answers;
    QList<Opening> openings;

    bool run(const QString &caption, PatientCardData &data) override
    {
        // Recorded before the answer runs, so openings keeps what the command offered and not what
        // the user made of it.
        openings.append({caption, data});
        // A card nobody expected fails the test and counts as cancelled, so a command that opens
        // one by mistake gets nothing to store.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected card: " << caption.toStdString();
            return false;
        }
        // The answer is taken out of the queue before it runs, so it may queue further answers
        // without disturbing itself.
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer(data);
    }
    // Without an edit this is a plain OK: the data goes back just as the command offered it.
    void accept(std::function<void(PatientCardData &)> edit = {})
    {
        answers.push_back([edit](PatientCardData &d) {
            if (edit)
                edit(d);
            return true;
        });
    }
    // The name is changed before cancelling, so a command that stored the data in spite of the
    // cancel would leave a visible trace in the register.
    void cancel()
    {
        answers.push_back([](PatientCardData &d) {
            d.fio = QStringLiteral("не должно сохраниться");
            return false;
        });
    }
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        people = openTable(tables::peopleDef());
        measurements = openTable(tables::caliperDef());
        auto r = Table::open(dir.path(), tables::peopleReaderDef(), Table::Access::ReadOnly);
        ASSERT_TRUE(r.ok()) << r.message().toStdString();
        reader = std::move(r.value());
        list = std::make_unique<ListOverFile>(*reader, *people, *measurements);
        // The commands work on the fixture's own objects, which lets a test change a filter, the
        // list's row or the queued answers between two calls.
        commands = std::make_unique<PatientCommands>(*people, *measurements, card, *list, prompts, clock);
    }

    std::unique_ptr<Table> openTable(const dbf::TableDef &def, Table::Access access = Table::Access::ReadWrite)
    {
        auto r = Table::open(dir.path(), def, access);
        EXPECT_TRUE(r.ok()) << r.message().toStdString();
        return r.ok() ? std::move(r.value()) : nullptr;
    }

    // A patient written straight into the file (not through the commands).
    void putPatient(qint64 idx, const QString &fio, const QString &sex)
    {
        // The filter that an earlier command left is lifted first. After the post the table stays
        // on the new record, and the edit test relies on that when it goes on to fill in more
        // fields.
        ASSERT_TRUE(people->setFilter(QString()).ok());
        ASSERT_TRUE(people->append().ok());
        ASSERT_TRUE(people->setInteger(QStringLiteral("IDX"), idx).ok());
        ASSERT_TRUE(people->setText(QStringLiteral("FIO"), fio).ok());
        ASSERT_TRUE(people->setText(QStringLiteral("SEX"), sex).ok());
        ASSERT_TRUE(people->post().ok());
    }
    void putMeasurement(qint64 idx, const QDate &date)
    {
        ASSERT_TRUE(measurements->setFilter(QString()).ok());
        ASSERT_TRUE(measurements->append().ok());
        // The number is written as a double here, while the register takes IDX as an integer; the
        // Python reader turns it back with int().
        ASSERT_TRUE(measurements->setNumber(QStringLiteral("IDX"), double(idx)).ok());
        ASSERT_TRUE(measurements->setDate(QStringLiteral("DATE"), date).ok());
        ASSERT_TRUE(measurements->post().ok());
    }
    // Starts from the preset of a new card, so the fields a test does not set, such as the birth
    // date and the issue date, hold what an untouched card would give.
    PatientCardData person(const QString &fio, const QString &sex)
    {
        PatientCardData d = presetForAdd(kNow);
        d.fio = fio;
        d.sex = sex;
        return d;
    }
    void addThroughCard(const PatientCardData &data)
    {
        // Replaces everything the card was opened with, so the stored record depends on data alone
        // and not on the preset offered by the command.
        card.answers.push_back([data](PatientCardData &d) {
            d = data;
            return true;
        });
        ASSERT_TRUE(commands->add().ok());
    }

    // The register as an independent reader in another process sees it.
    QJsonArray readRegister() { return readLevel7Table(dir.filePath(QStringLiteral("patients.dbf"))); }
    // The measurement file as python3-dbfread sees it: [idx, deleted] per record.
    QJsonArray readMeasurements()
    {
        // Live records are listed first and deleted ones after them, so the order in the file is
        // lost and callers should not rely on it.
        const QString script = QStringLiteral(
            "import dbfread, json, sys\n"
            "t = dbfread.DBF(sys.argv[1], encoding='cp1251', load=True)\n"
            "rows = [[int(r['IDX']), False] for r in t.records] + [[int(r['IDX']), True] for r in t.deleted]\n"
            "print(json.dumps(rows))\n");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, dir.filePath(QStringLiteral("caliper.dbf"))});
        // A script that fails or takes over 30 seconds is reported here; with no output to parse,
        // the result is an empty array.
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    }

    // Destruction runs from the bottom up: the commands go before the list, the list before its
    // tables, and the folder last, when nothing in it is open any more.
    QTemporaryDir dir;
    talvis::test::FakeClock clock{kNow};
    talvis::test::ScriptedPrompts prompts;
    ScriptedCard card;
    std::unique_ptr<Table> people;
    std::unique_ptr<Table> measurements;
    std::unique_ptr<Table> reader;
    std::unique_ptr<ListOverFile> list;
    std::unique_ptr<PatientCommands> commands;
};

} // namespace

// The next number is one more than the larger of the two inputs, and a missing largest number
// leaves the count to decide. With 2 records and a largest of 5 it is 6; with 3 records and a
// largest of 2 it is 4. The count includes deleted records, which keeps their numbers from being
// given out again.
TEST(PatientIdx, LargerOfRecordCountAndLargestIdx)
{
    struct Case {
        quint32 records;
        std::optional<qint64> largest;
        qint64 next;
    } cases[] = {
        {0, std::nullopt, 1}, // new file
        {3, 2, 4},            // the third record deleted: its number is not reused
        {3, 3, 4},
        {2, 5, 6}, // records 2-4 packed away: 3 is still taken by no one, 5 is
        {2, 0, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nextPatientIdx(c.records, c.largest), c.next) << c.records;
    }
}

TEST_F(CommandsTest, AddStoresEveryFieldReadBackByAnotherReader)
{
    PatientCardData data = person(QStringLiteral("Ёлкина Анна-Мария Петровна"), QStringLiteral("ж"));
    data.birthday = QDate(2015, 9, 1);
    data.address = QStringLiteral("г. Тверь, ул. Советская, д. 5, кв. 12");
    data.insurance = QStringLiteral("12345678964");
    data.medIns = QStringLiteral("1234567890123456");
    data.birthCert = QStringLiteral("II-ОБ 654321");
    data.ruPass = QStringLiteral("4506 23");
    data.ruPassIssuedBy = QStringLiteral("Отделом УФМС");
    data.ruPassIssuedOn = QDate(2020, 1, 31);
    // The line break inside the note has to survive: the text is compared whole after it is read
    // back.
    data.misc = QStringLiteral("Аллергия на пенициллин.\r\nВторая строка.");
    addThroughCard(data);

    ASSERT_EQ(card.openings.size(), 1);
    const ScriptedCard::Opening &opened = card.openings[0];
    EXPECT_EQ(opened.caption, QStringLiteral("Добавление пациента"));
    EXPECT_EQ(opened.shown.fio, QString());
    EXPECT_EQ(opened.shown.sex, QStringLiteral("м"));
    // 2555 is 7 times 365. The seven years before 5 March 2024 contain two leap days, 29 February
    // 2020 and 2024, so the result falls two days later, on 7 March.
    EXPECT_EQ(opened.shown.birthday, QDate(2017, 3, 7)); // 2555 days before 5 March 2024
    EXPECT_EQ(opened.shown.today, kNow.date());
    EXPECT_EQ(opened.shown.ruPassIssuedOn, kNow.date());
    EXPECT_TRUE(opened.shown.insurance.isEmpty() && opened.shown.misc.isEmpty());

    const QJsonArray rows = readRegister();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject r = rows[0].toObject();
    EXPECT_FALSE(r[QStringLiteral("_deleted")].toBool());
    EXPECT_EQ(r[QStringLiteral("IDX")].toInt(), 1);
    EXPECT_EQ(r[QStringLiteral("FIO")].toString(), data.fio);
    EXPECT_EQ(r[QStringLiteral("SEX")].toString(), QStringLiteral("ж"));
    EXPECT_EQ(r[QStringLiteral("BIRTHDAY")].toString(), QStringLiteral("2015-09-01"));
    EXPECT_EQ(r[QStringLiteral("ADDRESS")].toString(), data.address);
    EXPECT_EQ(r[QStringLiteral("INSURANCE")].toString(), data.insurance);
    EXPECT_EQ(r[QStringLiteral("MINSURANCE")].toString(), data.medIns);
    EXPECT_EQ(r[QStringLiteral("BIRTHCERT")].toString(), data.birthCert);
    EXPECT_EQ(r[QStringLiteral("RUPASSPORT")].toString(), data.ruPass);
    EXPECT_EQ(r[QStringLiteral("RUPASSUED")].toString(), data.ruPassIssuedBy);
    EXPECT_EQ(r[QStringLiteral("RUPASSUEDD")].toString(), QStringLiteral("2020-01-31"));
    EXPECT_EQ(r[QStringLiteral("INFO")].toString(), data.misc);
    EXPECT_TRUE(r[QStringLiteral("LASTLOG")].isNull());
    expectReadersAgree(dir.filePath(QStringLiteral("patients.dbf")));

    EXPECT_EQ(list->currentIdx(), 1);
    EXPECT_TRUE(list->statuses.isEmpty());
    // The summary is refreshed once per command that opened the card, and a cancelled card counts
    // too; with an empty list no card opens and the counter stays at 0.
    EXPECT_EQ(list->summaries, 1);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(CommandsTest, LongTextsAreCutAndAnEmptyBirthDateStoresNoDate)
{
    // Texts over the field width are cut without an error: 60 of the 70 letters are kept, and 15
    // of the 19 digits in the certificate number. The add itself still succeeds.
    PatientCardData data = person(QString(70, u'Ж'), QStringLiteral("м"));
    // An invalid QDate stands for a birth date left empty and must come back as null, not as some
    // default day.
    data.birthday = QDate();
    data.birthCert = QStringLiteral("1234567890123456789");
    addThroughCard(data);
    const QJsonObject r = readRegister()[0].toObject();
    EXPECT_EQ(r[QStringLiteral("FIO")].toString(), QString(60, u'Ж'));
    EXPECT_EQ(r[QStringLiteral("BIRTHCERT")].toString(), QStringLiteral("123456789012345"));
    EXPECT_TRUE(r[QStringLiteral("BIRTHDAY")].isNull());
}

TEST_F(CommandsTest, NewIdxSkipsDeletedRecordsAndGaps)
{
    putPatient(1, QStringLiteral("Первый"), QStringLiteral("м"));
    putPatient(2, QStringLiteral("Второй"), QStringLiteral("м"));
    putPatient(3, QStringLiteral("Третий"), QStringLiteral("м"));
    ASSERT_TRUE(people->locate(QStringLiteral("IDX"), qint64(3)));
    ASSERT_TRUE(people->deleteRecord().ok());
    // The file holds three records, one of them deleted, so the count alone already leads to 4.
    addThroughCard(person(QStringLiteral("Четвёртый"), QStringLiteral("м")));
    EXPECT_EQ(readRegister().last().toObject()[QStringLiteral("IDX")].toInt(), 4);

    // A file whose numbering has a gap, as after records left it.
    putPatient(9, QStringLiteral("Девятый"), QStringLiteral("ж"));
    addThroughCard(person(QStringLiteral("Десятый"), QStringLiteral("м")));
    EXPECT_EQ(readRegister().last().toObject()[QStringLiteral("IDX")].toInt(), 10);

    // The largest number belongs to a deleted record: still taken.
    putPatient(20, QStringLiteral("Двадцатый"), QStringLiteral("ж"));
    ASSERT_TRUE(people->locate(QStringLiteral("IDX"), qint64(20)));
    ASSERT_TRUE(people->deleteRecord().ok());
    // The file now has 7 records and the largest live number is 10. If deleted records were passed
    // over, the new number would be 11; counting the deleted 20 gives 21.
    addThroughCard(person(QStringLiteral("Следующий"), QStringLiteral("м")));
    EXPECT_EQ(readRegister().last().toObject()[QStringLiteral("IDX")].toInt(), 21);
}

TEST_F(CommandsTest, CancelledAddStoresNothing)
{
    card.cancel();
    ASSERT_TRUE(commands->add().ok());
    // The physical count includes deleted records, so zero shows that no record was appended, not
    // even one taken back afterwards.
    EXPECT_EQ(people->physicalCount(), 0u);
    EXPECT_TRUE(readRegister().isEmpty());
    EXPECT_EQ(list->rebuilds, 0);
    EXPECT_EQ(list->summaries, 1);
}

TEST_F(CommandsTest, ManAddedUnderAWomenFilterIsStoredWithTheNotice)
{
    putPatient(1, QStringLiteral("Анна"), QStringLiteral("ж"));
    list->filter = QStringLiteral("(SEX='ж')");
    list->rebuild();
    // The filter limits what the list shows, not what may be stored: the man is written, the list
    // stays on the one woman, and the notice explains why he does not appear.
    addThroughCard(person(QStringLiteral("Борис"), QStringLiteral("м")));

    EXPECT_EQ(list->statuses, QStringList{QStringLiteral("Вновь введённый пациент не в текущем фильтре!")});
    EXPECT_EQ(list->rows, QList<qint64>{1});
    const QJsonArray rows = readRegister();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("FIO")].toString(), QStringLiteral("Борис"));
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("SEX")].toString(), QStringLiteral("м"));
}

TEST_F(CommandsTest, EditOpensTheListsCurrentPatientAndKeepsIdxAndLastlog)
{
    putPatient(1, QStringLiteral("Анна"), QStringLiteral("ж"));
    putPatient(2, QStringLiteral("Вера"), QString()); // no sex stored
    // Works on the second patient, since putPatient left the table on the record it had just
    // posted.
    ASSERT_TRUE(people->edit().ok());
    ASSERT_TRUE(people->setInteger(QStringLiteral("LASTLOG"), 7).ok());
    ASSERT_TRUE(people->setDate(QStringLiteral("BIRTHDAY"), QDate(2016, 2, 29)).ok());
    ASSERT_TRUE(people->setText(QStringLiteral("INFO"), QStringLiteral("заметка")).ok());
    ASSERT_TRUE(people->post().ok());
    list->rebuild();
    list->selectRow(2);
    // The register is still on another patient: the timer has not run yet.
    ASSERT_TRUE(people->setFilter(filters::patientFilter(1)).ok());
    people->first();

    // Just the address is changed. The empty sex was shown as "ж", so accepting the card also
    // writes "ж" to the record, as the check on SEX below expects.
    card.accept([](PatientCardData &d) { d.address = QStringLiteral("новый адрес"); });
    ASSERT_TRUE(commands->edit().ok());

    ASSERT_EQ(card.openings.size(), 1);
    const PatientCardData &shown = card.openings[0].shown;
    EXPECT_EQ(card.openings[0].caption, QStringLiteral("Изменение данных пациента"));
    EXPECT_EQ(shown.fio, QStringLiteral("Вера"));
    EXPECT_EQ(shown.sex, QStringLiteral("ж"));
    EXPECT_EQ(shown.birthday, QDate(2016, 2, 29));
    EXPECT_EQ(shown.misc, QStringLiteral("заметка"));
    EXPECT_EQ(shown.ruPassIssuedOn, kNow.date()); // none stored
    EXPECT_EQ(shown.today, kNow.date());

    const QJsonObject r = readRegister()[1].toObject();
    EXPECT_EQ(r[QStringLiteral("IDX")].toInt(), 2);
    EXPECT_EQ(r[QStringLiteral("SEX")].toString(), QStringLiteral("ж"));
    EXPECT_EQ(r[QStringLiteral("ADDRESS")].toString(), QStringLiteral("новый адрес"));
    // LASTLOG was set directly in the table, and an edit through the card must leave it as it was.
    EXPECT_EQ(r[QStringLiteral("LASTLOG")].toInt(), 7);
    EXPECT_EQ(r[QStringLiteral("INFO")].toString(), QStringLiteral("заметка"));
    expectReadersAgree(dir.filePath(QStringLiteral("patients.dbf")));
    EXPECT_EQ(readRegister()[0].toObject()[QStringLiteral("FIO")].toString(), QStringLiteral("Анна"));
    EXPECT_EQ(list->currentIdx(), 2);
    EXPECT_EQ(list->summaries, 1);
}

TEST_F(CommandsTest, EditThatLeavesTheFilterShowsTheNotice)
{
    putPatient(1, QStringLiteral("Анна"), QStringLiteral("ж"));
    list->filter = QStringLiteral("(SEX='ж')");
    list->rebuild();
    // The changed patient no longer matches the filter. The same notice as for a new patient
    // appears, and the list becomes empty.
    card.accept([](PatientCardData &d) { d.sex = QStringLiteral("м"); });
    ASSERT_TRUE(commands->edit().ok());
    EXPECT_EQ(list->statuses, QStringList{QStringLiteral("Вновь введённый пациент не в текущем фильтре!")});
    EXPECT_TRUE(list->rows.isEmpty());

    card.cancel(); // a cancelled edit stores nothing and rebuilds nothing
    // The filter has to go before the second edit: with an empty list there would be no current
    // patient, no card would open, and the queued cancel would test nothing.
    list->filter.clear();
    list->rebuild();
    // Taken after the test's own rebuild, so that a difference later could come just from the
    // cancelled edit.
    const int rebuilds = list->rebuilds;
    ASSERT_TRUE(commands->edit().ok());
    EXPECT_EQ(readRegister()[0].toObject()[QStringLiteral("FIO")].toString(), QStringLiteral("Анна"));
    EXPECT_EQ(list->rebuilds, rebuilds);
}

TEST_F(CommandsTest, EmptyListOpensNoCardAndAsksNothing)
{
    // No answer is queued for the card or the prompts, and an opened card would fail the test by
    // itself in ScriptedCard::run.
    ASSERT_TRUE(commands->edit().ok());
    ASSERT_TRUE(commands->remove().ok());
    EXPECT_TRUE(card.openings.isEmpty());
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(list->summaries, 0);
}

TEST_F(CommandsTest, RemovalTakesTheMeasurementsAlong)
{
    putPatient(1, QStringLiteral("Анна"), QStringLiteral("ж"));
    putPatient(2, QStringLiteral("Борис"), QStringLiteral("м"));
    putPatient(3, QStringLiteral("Вера"), QStringLiteral("ж"));
    // The records of patient 2 lie on both sides of one belonging to patient 1, so a removal that
    // took neighbouring records without looking at their number would be noticed.
    putMeasurement(2, QDate(2023, 9, 1));
    putMeasurement(1, QDate(2023, 9, 2));
    putMeasurement(2, QDate(2023, 10, 1));
    putMeasurement(2, QDate(2023, 11, 1));
    list->rebuild();
    list->selectRow(2);
    // The measurement table still shows another patient.
    ASSERT_TRUE(measurements->setFilter(filters::patientFilter(1)).ok());

    // The refused removal comes first and must leave all 4 measurements and the patient in place,
    // so the second call starts from unchanged files.
    prompts.answerNo();
    ASSERT_TRUE(commands->remove().ok());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Вы действительно хотите удалить эту строку из списка?"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(readMeasurements().size(), 4);
    EXPECT_FALSE(readRegister()[1].toObject()[QStringLiteral("_deleted")].toBool());

    QList<QDate> removedInOrder;
    // The hook runs before a record is deleted, while its date can still be read. Returning
    // success lets the deletion go ahead.
    measurements->setBeforeDelete([&] {
        removedInOrder.append(measurements->date(QStringLiteral("DATE")));
        return Status::success();
    });
    prompts.answerYes();
    ASSERT_TRUE(commands->remove().ok());
    // The measurements go from the last to the first, the reverse of the order in which they were
    // added.
    EXPECT_EQ(removedInOrder, (QList<QDate>{QDate(2023, 11, 1), QDate(2023, 10, 1), QDate(2023, 9, 1)}));
    const QJsonArray reg = readRegister();
    ASSERT_EQ(reg.size(), 3);
    EXPECT_TRUE(reg[1].toObject()[QStringLiteral("_deleted")].toBool());
    EXPECT_FALSE(reg[0].toObject()[QStringLiteral("_deleted")].toBool());
    EXPECT_FALSE(reg[2].toObject()[QStringLiteral("_deleted")].toBool());
    QList<QPair<int, bool>> cal;
    for (const QJsonValue &v : readMeasurements())
        cal.append({v.toArray()[0].toInt(), v.toArray()[1].toBool()});
    // Sorted because this check is about which records are marked, not where they stand; the order
    // of deletion was checked above.
    std::sort(cal.begin(), cal.end());
    const QList<QPair<int, bool>> expected{{1, false}, {2, true}, {2, true}, {2, true}};
    EXPECT_EQ(cal, expected);
    EXPECT_EQ(list->rows, (QList<qint64>{1, 3}));
    EXPECT_EQ(list->currentIdx(), 3); // the list moved on to the following row

    // The removed patient stays out of a rebuilt list and keeps his number.
    list->rebuild();
    // A rebuild reads the table afresh, so this shows that the patient is gone from the source and
    // not merely from the rows held in memory.
    EXPECT_EQ(list->rows, (QList<qint64>{1, 3}));
    addThroughCard(person(QStringLiteral("Глеб"), QStringLiteral("м")));
    EXPECT_EQ(readRegister().last().toObject()[QStringLiteral("IDX")].toInt(), 4);
    expectReadersAgree(dir.filePath(QStringLiteral("patients.dbf")));
}

TEST_F(CommandsTest, SameOrNoInsuranceNumberIsStoredTwice)
{
    // Makes four patients: two share one number and two have none. The scripted card does not look
    // for another holder, so the commands store the same number twice without a question; asking
    // is left to the card.
    for (const QString &snils : {QStringLiteral("12345678964"), QString()}) {
        for (const QString &name : {QStringLiteral("Первая"), QStringLiteral("Вторая")}) {
            PatientCardData d = person(name, QStringLiteral("ж"));
            d.insurance = snils;
            addThroughCard(d);
        }
    }
    const QJsonArray rows = readRegister();
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].toObject()[QStringLiteral("IDX")].toInt(), i + 1);
        EXPECT_FALSE(rows[i].toObject()[QStringLiteral("_deleted")].toBool());
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(CommandsTest, TheCardLearnsWhichOtherPatientHoldsAnInsuranceNumber)
{
    const QString snils = QStringLiteral("12345678964");
    PatientCardData first = person(QStringLiteral("Первая Ольга"), QStringLiteral("ж"));
    first.insurance = snils;
    addThroughCard(first);
    addThroughCard(person(QStringLiteral("Вторая Ирина"), QStringLiteral("ж")));

    // What the card would be told, asked while it is open.
    std::optional<QString> holder;
    // Queues an answer that calls the lookup while the card is open, because the command prepares
    // it for that opening. The holder is overwritten each time, so a name from an earlier step
    // cannot pass for a new result.
    auto askWhileOpen = [&](bool accept) {
        card.answers.push_back([&, accept](PatientCardData &) {
            EXPECT_TRUE(card.otherInsuranceHolder);
            holder = card.otherInsuranceHolder ? card.otherInsuranceHolder(snils) : std::nullopt;
            // An empty number has no holder, although the second patient is stored without one and
            // would match a plain comparison.
            EXPECT_FALSE(card.otherInsuranceHolder(QString()).has_value());
            EXPECT_FALSE(card.otherInsuranceHolder(QStringLiteral("00100199800")).has_value());
            return accept;
        });
    };

    // The cards in these steps are cancelled, so the register stays the same and the answers
    // differ just by who is being added or edited.
    askWhileOpen(false);
    ASSERT_TRUE(commands->add().ok());
    EXPECT_EQ(holder, QStringLiteral("Первая Ольга"));

    list->filter.clear();
    list->rebuild();
    list->selectRow(1);
    askWhileOpen(false);
    ASSERT_TRUE(commands->edit().ok());
    EXPECT_FALSE(holder.has_value()) << "the patient's own number is no other's";

    list->selectRow(2);
    askWhileOpen(false);
    ASSERT_TRUE(commands->edit().ok());
    EXPECT_EQ(holder, QStringLiteral("Первая Ольга"));

    // A removed patient holds nothing any more.
    list->selectRow(1);
    prompts.answerYes();
    ASSERT_TRUE(commands->remove().ok());
    // The removed record still carries the number in the file, so the lookup has to pass over
    // deleted records to find no holder.
    askWhileOpen(false);
    ASSERT_TRUE(commands->add().ok());
    EXPECT_FALSE(holder.has_value());
}

TEST_F(CommandsTest, FailedWriteShowsTheTableErrorAndStops)
{
    auto readOnly = openTable(tables::peopleDef(), Table::Access::ReadOnly);
    ASSERT_TRUE(readOnly);
    // A second commands object on a read-only table, sharing the list, card and prompts with the
    // fixture. The card is accepted, so the failure comes from the write and not from the user.
    PatientCommands blocked(*readOnly, *measurements, card, *list, prompts, clock);
    card.accept([](PatientCardData &d) { d.fio = QStringLiteral("Анна"); });
    const Status s = blocked.add();
    EXPECT_FALSE(s.ok());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Error);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    // The user sees the very text that the caller gets back in the status, and it names the file
    // concerned.
    EXPECT_EQ(prompts.shown[0].text, s.message());
    EXPECT_TRUE(s.message().contains(QStringLiteral("patients.dbf")));
    // The failure ends the command before the list is rebuilt, so the list keeps the state it had.
    EXPECT_EQ(list->rebuilds, 0);
    EXPECT_TRUE(readRegister().isEmpty());
}
