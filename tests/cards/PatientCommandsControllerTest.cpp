/*
 * Adds, edits and removes patients by working the real window and card, then checks what reached
 * patients.dbf. The card runs a modal loop, so a test first queues the user's part with
 * whenCardShows and then triggers the command; the call that opens the card returns once the card
 * has closed. Answers to questions are queued in prompts ahead of the press that raises them.
 * Results are read back from the file rather than from the open tables, and the list is checked
 * for the row it ends on.
 */
#include "cards/ui/PatientCommandsController.h"
#include "cards/CardsTestSupport.h"
#include "cards/ui/DateEdit.h"
#include "cards/ui/PatientCardDialog.h"
#include "register/Tables.h"
#include "shell/ui/MainWindow.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace talvis;
using namespace talvis::cards;
using dbf::Table;
using talvis::cards::test::expectReadersAgree;
using talvis::cards::test::ListOverFile;
using talvis::cards::test::readLevel7Table;

namespace {

// The fixed "today" of the fake clock. Checks depend on it: one day later, 6 March 2024, must be
// refused as a birth date, and 2024-03-05 is stored as the passport issue date when nobody touches
// that field.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 0, 0));

// The patient commands on the real main window and the real card, over real
// tables in a temporary folder; the user's part is played from a timer that
// fires inside the card's modal loop.
class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        people = open(tables::peopleDef(), Table::Access::ReadWrite);
        measurements = open(tables::caliperDef(), Table::Access::ReadWrite);
        reader = open(tables::peopleReaderDef(), Table::Access::ReadOnly);
        // A failed open gives null, and the list and the controller below dereference these
        // tables, so setup has to stop here.
        ASSERT_TRUE(people && measurements && reader);
        list = std::make_unique<ListOverFile>(*reader, *people, *measurements);
        window = std::make_unique<MainWindow>();
        controller = new PatientCommandsController(*window, prompts, clock, *people, *measurements, *list);
    }

    // Reports a failed open and returns null. EXPECT is used because a fatal ASSERT can stand only
    // in a function returning void.
    std::unique_ptr<Table> open(const dbf::TableDef &def, Table::Access access)
    {
        auto r = Table::open(dir.path(), def, access);
        EXPECT_TRUE(r.ok()) << r.message().toStdString();
        return r.ok() ? std::move(r.value()) : nullptr;
    }

    // Plays the user's part once the card is showing; steps run in order,
    // each after the previous one's effects.
    void whenCardShows(std::function<void(PatientCardDialog &)> user)
    {
        // A zero timer fires as soon as an event loop runs, which is the card's own loop when the
        // caller opens the card next. The user's part is captured by copy because this function
        // has returned by then. With the window as context, the call is dropped if the window is
        // gone.
        QTimer::singleShot(0, window.get(), [this, user] {
            auto *card = qobject_cast<PatientCardDialog *>(QApplication::activeModalWidget());
            if (!card) {
                ADD_FAILURE() << "the card is not showing";
                return;
            }
            cardsSeen.append(card);
            // The title is copied at each opening, since the same card object serves both adding
            // and editing under different titles.
            captions.append(card->windowTitle());
            user(*card);
            // A card left open would keep its modal loop running and hang the test, so the failure
            // is recorded and the card is cancelled.
            if (card->isVisible()) {
                ADD_FAILURE() << "the card is still open";
                card->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
            }
        });
    }
    // Both the object name and the widget type must match; a miss is reported with the name that
    // was sought.
    template <typename W>
    static W *in(PatientCardDialog &card, const char *name)
    {
        W *w = card.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void press(PatientCardDialog &card, const char *button) { in<QPushButton>(card, button)->click(); }

    // Reads the file itself, so it shows what was written and not what a table holds in memory.
    // Deleted records stay in the array at their old positions, marked by _deleted.
    QJsonArray stored() { return readLevel7Table(dir.filePath(QStringLiteral("patients.dbf"))); }

    // Members are destroyed in reverse order of declaration, so the folder must come first here:
    // it is removed after the tables on it are closed.
    QTemporaryDir dir;
    talvis::test::FakeClock clock{kNow};
    talvis::test::ScriptedPrompts prompts;
    std::unique_ptr<Table> people;
    std::unique_ptr<Table> measurements;
    std::unique_ptr<Table> reader;
    std::unique_ptr<ListOverFile> list;
    std::unique_ptr<MainWindow> window; // goes first, with the controller and the card
    // Not owned here: the window takes the controller down with it, so this pointer is good just
    // as long as the window lives.
    PatientCommandsController *controller = nullptr;
    QList<PatientCardDialog *> cardsSeen;
    QStringList captions;
};

} // namespace

TEST_F(MainWindowCommandsTest, AddThroughTheButtonAndTheCard)
{
    whenCardShows([this](PatientCardDialog &card) {
        EXPECT_EQ(card.focusWidget(), in<QLineEdit>(card, "edFIO"));
        QLineEdit *snils = in<QLineEdit>(card, "edInsurance");
        snils->setFocus();
        // The cursor goes to the start so that the typed digits fill the number from its first
        // position.
        snils->home(false);
        QTest::keyClicks(snils, QStringLiteral("12345678965")); // a wrong control number
        in<QLineEdit>(card, "edFIO")->setText(QStringLiteral("Сидорова Ольга Павловна"));
        in<QRadioButton>(card, "rgSex_f")->setChecked(true);
        in<DateEdit>(card, "edBDay")->setDate(kNow.date().addDays(1));
        in<QPlainTextEdit>(card, "edMisc")->setPlainText(QStringLiteral("Очки с 2023 года"));
        // Both the date and the number are wrong at this press, yet one message appears: the date
        // is checked first and ends the attempt.
        press(card, "btOK");
        EXPECT_TRUE(card.isVisible()); // tomorrow is no birth date
        EXPECT_EQ(prompts.messageTexts(),
                  QStringList{QStringLiteral("Дата рождения не может быть позже сегодняшней.")});
        // The focus is in the field already; a click into it and the date typed.
        auto *birthday = in<DateEdit>(card, "edBDay");
        EXPECT_EQ(card.focusWidget(), birthday);
        // The click lands in the middle of the field, yet the typed text has to be taken from the
        // day onwards, giving 1 September 2013.
        QTest::mouseClick(birthday, Qt::LeftButton, {}, QPoint(birthday->width() / 2, birthday->height() / 2));
        QTest::keyClicks(birthday, QStringLiteral("01.09.2013"));
        press(card, "btOK");
        EXPECT_TRUE(card.isVisible());
        EXPECT_EQ(prompts.messageTexts(), (QStringList{QStringLiteral("Дата рождения не может быть позже сегодняшней."),
                                                       QStringLiteral("Страховой номер заполнен неверно!")}));

        // The cursor still stands after the last typed digit, so two backspaces remove the control
        // number 65. The right one is 64: the first nine digits weighted 9 down to 1 sum to 165,
        // and 165 mod 101 is 64.
        QTest::keyClick(snils, Qt::Key_Backspace);
        QTest::keyClick(snils, Qt::Key_Backspace);
        QTest::keyClicks(snils, QStringLiteral("64"));
        press(card, "btOK");
    });
    // Returns after the card has closed, so the steps queued above have all run before the checks
    // below.
    window->btPplAppend->click();

    ASSERT_EQ(captions, QStringList{QStringLiteral("Добавление пациента")});
    const QJsonArray rows = stored();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject r = rows[0].toObject();
    EXPECT_EQ(r[QStringLiteral("IDX")].toInt(), 1);
    EXPECT_EQ(r[QStringLiteral("FIO")].toString(), QStringLiteral("Сидорова Ольга Павловна"));
    EXPECT_EQ(r[QStringLiteral("SEX")].toString(), QStringLiteral("ж"));
    EXPECT_EQ(r[QStringLiteral("BIRTHDAY")].toString(), QStringLiteral("2013-09-01"));
    EXPECT_EQ(r[QStringLiteral("INSURANCE")].toString(), QStringLiteral("12345678964"));
    EXPECT_EQ(r[QStringLiteral("MINSURANCE")].toString(), QString());
    EXPECT_EQ(r[QStringLiteral("RUPASSUEDD")].toString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(r[QStringLiteral("INFO")].toString(), QStringLiteral("Очки с 2023 года"));
    EXPECT_TRUE(r[QStringLiteral("LASTLOG")].isNull());
    EXPECT_EQ(list->currentIdx(), 1);
    // The two refusals and nothing more: with an empty register, the corrected number raises no
    // question about another holder.
    EXPECT_EQ(prompts.shown.size(), 2);
    EXPECT_TRUE(prompts.shown[0].hadOwner);
}

TEST_F(MainWindowCommandsTest, ASecondCardWithTheSameInsuranceNumberAsksFirst)
{
    auto addWithSnils = [this](const QString &fio, std::function<void(PatientCardDialog &)> then) {
        whenCardShows([fio, then](PatientCardDialog &card) {
            in<QLineEdit>(card, "edFIO")->setText(fio);
            QLineEdit *snils = in<QLineEdit>(card, "edInsurance");
            snils->setFocus();
            snils->home(false);
            QTest::keyClicks(snils, QStringLiteral("12345678964"));
            then(card);
        });
        window->btPplAppend->click();
    };
    addWithSnils(QStringLiteral("Кузнецов Артём"), [](PatientCardDialog &card) { press(card, "btOK"); });
    EXPECT_TRUE(prompts.shown.isEmpty()); // nobody had it yet

    addWithSnils(QStringLiteral("Кузнецова Алла"), [this](PatientCardDialog &card) {
        // The question is asked inside the click, so its answer must be waiting before the press.
        prompts.answerNo();
        press(card, "btOK");
        EXPECT_TRUE(card.isVisible()); // No: back to the card, nothing stored
        EXPECT_EQ(stored().size(), 1);
        EXPECT_EQ(card.focusWidget(), in<QLineEdit>(card, "edInsurance"));
        // The earlier No is not remembered: the second press asks again and needs an answer of its
        // own.
        prompts.answerYes();
        press(card, "btOK");
    });
    ASSERT_EQ(prompts.shown.size(), 2);
    for (const auto &asked : prompts.shown) {
        EXPECT_EQ(asked.kind, talvis::test::ScriptedPrompts::Shown::Kind::Question);
        EXPECT_EQ(asked.text, QStringLiteral("Этот страховой номер уже записан у пациента Кузнецов Артём. Сохранить?"));
        EXPECT_EQ(asked.caption, QStringLiteral("Тальвис"));
    }
    const QJsonArray rows = stored();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toObject()[QStringLiteral("FIO")].toString(), QStringLiteral("Кузнецова Алла"));
    for (const auto &row : rows) {
        EXPECT_EQ(row.toObject()[QStringLiteral("INSURANCE")].toString(), QStringLiteral("12345678964"));
    }
    expectReadersAgree(dir.filePath(QStringLiteral("patients.dbf")));
    // The register still finds the first holder by the number.
    EXPECT_TRUE(people->locate(QStringLiteral("INSURANCE"), QStringLiteral("12345678964")));
}

TEST_F(MainWindowCommandsTest, CancelledCardStoresNothingAndTheCardIsReused)
{
    // The card is made when first shown, not with the window.
    EXPECT_TRUE(window->findChildren<PatientCardDialog *>().isEmpty());
    whenCardShows([](PatientCardDialog &card) {
        in<QLineEdit>(card, "edFIO")->setText(QStringLiteral("Отменённый"));
        // The key goes to the name field, so this also shows that Escape is passed on from there
        // and closes the card without storing.
        QTest::keyClick(in<QLineEdit>(card, "edFIO"), Qt::Key_Escape);
    });
    window->btPplAppend->click();
    whenCardShows([](PatientCardDialog &card) {
        // The card of a new patient starts empty, whatever the last opening left.
        EXPECT_EQ(in<QLineEdit>(card, "edFIO")->text(), QString());
        EXPECT_TRUE(in<QRadioButton>(card, "rgSex_m")->isChecked());
        press(card, "btCancel");
    });
    window->btPplAppend->click();
    EXPECT_TRUE(stored().isEmpty());
    ASSERT_EQ(cardsSeen.size(), 2);
    EXPECT_EQ(cardsSeen[0], cardsSeen[1]);
    EXPECT_EQ(cardsSeen[0]->parentWidget(), window.get());
    EXPECT_EQ(window->findChildren<PatientCardDialog *>(), QList<PatientCardDialog *>{cardsSeen[0]});
    EXPECT_EQ(&controller->card(), cardsSeen[0]);
}

TEST_F(MainWindowCommandsTest, EditAndRemoveTheCurrentRow)
{
    whenCardShows([](PatientCardDialog &card) {
        in<QLineEdit>(card, "edFIO")->setText(QStringLiteral("Первый"));
        press(card, "btOK");
    });
    window->btPplAppend->click();
    whenCardShows([](PatientCardDialog &card) {
        in<QLineEdit>(card, "edFIO")->setText(QStringLiteral("Второй"));
        press(card, "btOK");
    });
    window->btPplAppend->click();
    // The list moves to the patient just added; the edit and the removal below act on that row
    // without selecting it.
    ASSERT_EQ(list->currentIdx(), 2);

    whenCardShows([](PatientCardDialog &card) {
        EXPECT_EQ(in<QLineEdit>(card, "edFIO")->text(), QStringLiteral("Второй"));
        in<QLineEdit>(card, "edAddress")->setText(QStringLiteral("ул. Мира, 3"));
        press(card, "bt"); // "Выбыл" stores like "ОК"
    });
    // The slot is called directly, so the test covers what a double click leads to, not the grid's
    // own mouse handling.
    controller->rdbgrDblClick();
    EXPECT_EQ(captions.last(), QStringLiteral("Изменение данных пациента"));
    EXPECT_EQ(stored()[1].toObject()[QStringLiteral("ADDRESS")].toString(), QStringLiteral("ул. Мира, 3"));

    prompts.answerYes();
    controller->rdbgrDeleteKey();
    // Removal marks the record and leaves it in the file, so index 1 is still the second patient.
    const QJsonArray rows = stored();
    EXPECT_FALSE(rows[0].toObject()[QStringLiteral("_deleted")].toBool());
    EXPECT_TRUE(rows[1].toObject()[QStringLiteral("_deleted")].toBool());
    EXPECT_EQ(list->rows, QList<qint64>{1});
}
