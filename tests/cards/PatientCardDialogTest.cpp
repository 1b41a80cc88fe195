/*
 * Drives the patient card through its child widgets, with a fixed clock and scripted answers in
 * place of the message boxes. Values go in through setValues(), the tests type, click and move the
 * focus, and the results are read from values(), from the recorded prompts and from the focus
 * widget. Most tests show the card with open(), which does not block; the one for run() has to
 * queue its actions beforehand, since run() returns only when the card is closed. A refused accept
 * leaves the card visible with refuseClose() set, so loops press btCancel before they go on to the
 * next case.
 */
#include "cards/ui/PatientCardDialog.h"
#include "cards/ui/DateEdit.h"
#include "platform/DateFormat.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <QToolTip>
#include <functional>

using namespace talvis;
using namespace talvis::cards;
using Kind = test::ScriptedPrompts::Shown::Kind;

namespace {

// The card's "today" for all tests. The birth dates called future or past below are so against
// this day, 5 March 2024, and not against the real date.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 0, 0));

class CardTest : public ::testing::Test {
protected:
    // The clock and the prompts stand above the card because it is constructed from them: members
    // are built in the order of declaration and destroyed in reverse, so both outlive the card.
    test::FakeClock clock{kNow};
    test::ScriptedPrompts prompts;
    PatientCardDialog card{prompts, clock};

    // Finds a child by object name and type; a widget of another type under the same name counts
    // as not found. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value, so a caller may get null.
    template <typename W = QWidget>
    W *child(const char *name)
    {
        W *w = card.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit *line(const char *name) { return child<QLineEdit>(name); }
    DateEdit *dateField(const char *name) { return child<DateEdit>(name); }

    // Shows the card as the commands do, without the nested event loop.
    void open(const PatientCardData &data)
    {
        card.setValues(data);
        card.show();
        QApplication::setActiveWindow(&card);
        // Focus can only be observed in an active window, and many tests ask for the focus widget.
        // The ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
    }
    // A card that passes every check on accepting: it has a name, a birth date in the past and no
    // insurance number. The tests spoil one field at a time, so a refusal can be traced to that
    // field.
    PatientCardData valid()
    {
        PatientCardData data;
        data.fio = QStringLiteral("Петрова Анна Ивановна");
        data.sex = QStringLiteral("ж");
        data.birthday = QDate(2015, 9, 1);
        data.today = kNow.date();
        data.ruPassIssuedOn = kNow.date();
        return data;
    }
    void click(const char *button) { child<QPushButton>(button)->click(); }
};

} // namespace

TEST_F(CardTest, LayoutNamesPlacesHintsAndColours)
{
    // The designed size is the least; the layout grows the card where the
    // fonts need it and the user may make it larger.
    EXPECT_GE(card.width(), 626);
    EXPECT_GE(card.height(), 455);
    EXPECT_GE(card.minimumWidth(), 626);
    EXPECT_NE(card.layout(), nullptr);
    EXPECT_EQ(card.font().pixelSize(), 16);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

    // Fields meant to stand out use the tooltip background as their base colour. It is read from
    // the palette at run time, so the comparison holds under any colour scheme.
    const QColor info = QApplication::palette().color(QPalette::ToolTipBase);
    // The design's arrangement: rows top to bottom, and within a row left to
    // right; a caption sits above its field or, in the dates row and the
    // address row, to its left.
    enum class Caption { None, Above, Left };
    struct Row {
        const char *name;
        int row;
        const char *label; // nullptr: none
        Caption caption;
        bool infoColour;
        const char *hint;
    } rows[] = {
        {"edFIO", 0, "Фамилия Имя Отчество", Caption::Above, true, ""},
        {"rgSex", 1, nullptr, Caption::None, false, ""},
        {"edBDay", 1, "День рождения", Caption::Left, true, ""},
        {"edToday", 1, "Дата сохранения", Caption::Left, true,
         "Под этой датой запись будет сохранена в историю изменений"},
        {"edAddress", 2, "Адрес", Caption::Left, true, ""},
        {"edInsurance", 3, "СНИЛС (страховой номер)", Caption::Above, true,
         "Страховой номер индивидуального лицевого счета. Формат проверяется"},
        {"edMedIns", 3, "Страховой полис", Caption::Above, true, "Полис обязательного медицинского страхования"},
        {"edBirthCert", 3, "Свидетельство о рождении", Caption::Above, false, ""},
        {"edRuPass", 4, "№ паспорта РФ", Caption::Above, false, "Номер паспорта, если есть"},
        {"dtRuPassIssued", 4, "Когда выдан", Caption::Above, true, "Когда выдан паспорт РФ"},
        {"edRuPassIssued", 4, "Кем выдан", Caption::Above, false, "Кем выдан паспорт РФ"},
        {"edMisc", 5, "Дополнительные данные", Caption::Above, false,
         "Здесь можно написать любые другие данные о пациенте"},
        {"btOK", 6, nullptr, Caption::None, false, "Принять изменения и сохранить запись"},
        {"bt", 6, nullptr, Caption::None, false, "Нажмите, чтобы переместить пациента в архив"},
        {"btCancel", 6, nullptr, Caption::None, false, "Отменить изменения и вернуться"},
    };
    // Each widget is compared only with the one listed before it, so the table has to stay sorted
    // by row and, within a row, from left to right.
    const Row *previous = nullptr;
    for (const Row &r : rows) {
        QWidget *w = child(r.name);
        if (!w)
            continue;
        EXPECT_TRUE(card.rect().contains(w->geometry())) << r.name << " lies inside the card";
        if (previous) {
            const QRect before = child(previous->name)->geometry();
            if (previous->row == r.row)
                EXPECT_GE(w->x(), before.right()) << r.name << " right of " << previous->name;
            else
                EXPECT_GE(w->y(), before.bottom()) << r.name << " below " << previous->name;
        }
        previous = &r;
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(r.hint)) << r.name;
        // Checked in both directions: a field marked false must not have the colour either.
        EXPECT_EQ(w->palette().color(QPalette::Base) == info, r.infoColour) << r.name;
        if (r.label) {
            // A caption is found by its field's object name with "lb_" in front, so renaming a
            // field means renaming its label as well.
            auto *label = card.findChild<QLabel *>(QStringLiteral("lb_") + QString::fromLatin1(r.name));
            ASSERT_NE(label, nullptr) << r.name;
            EXPECT_EQ(label->text(), QString::fromUtf8(r.label));
            // The buddy ties the caption to its field, so that a shortcut in the caption would
            // move the focus there.
            EXPECT_EQ(label->buddy(), w) << r.name;
            if (r.caption == Caption::Above)
                EXPECT_LE(label->geometry().bottom(), w->y()) << r.name;
            else
                EXPECT_LE(label->geometry().right(), w->x()) << r.name;
        }
    }
    // A whole date shows in every date field, the drop-down arrow beside it.
    for (const char *name : {"edBDay", "edToday", "dtRuPassIssued"}) {
        auto *field = line(name);
        // The width is measured in the field's own font, with 16 pixels added for the arrow,
        // because the text width changes with the fonts of the machine.
        EXPECT_GT(field->width(), QFontMetrics(field->font()).horizontalAdvance(QStringLiteral("00.00.0000")) + 16)
            << name;
    }
    EXPECT_EQ(child<QGroupBox>("rgSex")->title(), QStringLiteral("Пол"));
    EXPECT_EQ(child<QRadioButton>("rgSex_m")->text(), QStringLiteral("м"));
    EXPECT_EQ(child<QRadioButton>("rgSex_f")->text(), QStringLiteral("ж"));
    EXPECT_EQ(child<QPushButton>("btOK")->text(), QStringLiteral("&ОК"));
    EXPECT_EQ(child<QPushButton>("bt")->text(), QStringLiteral("Выбыл"));
    EXPECT_EQ(child<QPushButton>("btCancel")->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(line("edFIO")->maxLength(), 60);
    EXPECT_EQ(line("edAddress")->maxLength(), 80);
    // QLineEdit leaves the blank character out of inputMask() when it is a space, so a mask set
    // with "; " at its end reads back without it.
    EXPECT_EQ(line("edInsurance")->inputMask(), QStringLiteral("000-000-000-00"));
    EXPECT_EQ(line("edMedIns")->inputMask(), QStringLiteral("0000-0000-0000-0000"));
    EXPECT_EQ(line("edRuPass")->inputMask(), QStringLiteral("00 00 000000"));
}

TEST_F(CardTest, ShowingPutsFocusIntoTheName)
{
    open(valid());
    EXPECT_EQ(QApplication::focusWidget(), line("edFIO"));
}

TEST_F(CardTest, FieldsRoundTripAndMaskedValuesLoseTheirSeparators)
{
    PatientCardData data = valid();
    data.address = QStringLiteral("ул. Ленина, 1");
    data.insurance = QStringLiteral("12345678964");
    // Four characters with a blank in third place. The blank has to survive the round trip, or the
    // 4 would move up and the value become 124.
    data.medIns = QStringLiteral("12 4");
    data.birthCert = QStringLiteral("I-АБ 123456");
    data.ruPass = QStringLiteral("4506123456");
    // Both this field and the additional data hold more than one line, so the line break has to
    // come back unchanged.
    data.ruPassIssuedBy = QStringLiteral("ОВД района\nг. Москвы");
    data.ruPassIssuedOn = QDate(2020, 1, 31);
    data.misc = QStringLiteral("строка 1\nстрока 2");
    open(data);
    EXPECT_EQ(line("edInsurance")->displayText(), QStringLiteral("123-456-789-64"));
    EXPECT_EQ(line("edRuPass")->displayText(), QStringLiteral("45 06 123456"));
    EXPECT_EQ(line("edMedIns")->displayText(), QStringLiteral("12 4-    -    -    "));
    const PatientCardData back = card.values();
    EXPECT_EQ(back.fio, data.fio);
    EXPECT_EQ(back.sex, data.sex);
    EXPECT_EQ(back.birthday, data.birthday);
    EXPECT_EQ(back.address, data.address);
    EXPECT_EQ(back.insurance, data.insurance);
    EXPECT_EQ(back.medIns, data.medIns);
    EXPECT_EQ(back.birthCert, data.birthCert);
    EXPECT_EQ(back.ruPass, data.ruPass);
    EXPECT_EQ(back.ruPassIssuedBy, data.ruPassIssuedBy);
    EXPECT_EQ(back.ruPassIssuedOn, data.ruPassIssuedOn);
    EXPECT_EQ(back.misc, data.misc);

    // Typed digits skip the separators; an untouched field is empty.
    open(valid());
    // The card is the same object as before, so this also shows that setValues() clears the number
    // left from the first opening.
    EXPECT_EQ(card.insuranceValue(), QString());
    line("edInsurance")->setFocus();
    // Typing starts at the caret, so it is put on the first digit. The fourth digit then lands
    // behind the dash: 1234 is shown as "123-4".
    line("edInsurance")->home(false);
    QTest::keyClicks(line("edInsurance"), QStringLiteral("1234"));
    EXPECT_EQ(line("edInsurance")->displayText(), QStringLiteral("123-4  -   -  "));
    EXPECT_EQ(card.insuranceValue(), QStringLiteral("1234"));
    // The mask admits digits only, so letters leave the value as it was.
    QTest::keyClicks(line("edInsurance"), QStringLiteral("abc"));
    EXPECT_EQ(card.insuranceValue(), QStringLiteral("1234"));
}

// The name is checked before the insurance number: with both wrong, only the message about the
// name appears. A single blank counts as a name, and an empty insurance number is accepted. The
// last two digits of 12345678964 are its check number: 1*9 + 2*8 + 3*7 and so on down to 9*1 make
// 165, and 165 mod 101 is 64, so the same number ending in 65 is refused. Ten digits, or a blank
// among the digits, are refused too.
TEST_F(CardTest, AcceptCheckRunsInItsOrder)
{
    const QString nameMsg = QStringLiteral("ФИО заполнять обязательно!");
    const QString snilsMsg = QStringLiteral("Страховой номер заполнен неверно!");
    struct Case {
        const char *fio;
        const char *snils;
        QString message; // empty: accepted
        const char *focus;
    } cases[] = {
        {" ", "", {}, nullptr},
        {"Петров", "12345678964", {}, nullptr},
        {"Петров", "", {}, nullptr},
        {"Петров", "12345678965", snilsMsg, "edInsurance"},
        {"Петров", "1234567896", snilsMsg, "edInsurance"},
        {"Петров", "12345 78964", snilsMsg, "edInsurance"},
        {"", "12345678965", nameMsg, "edFIO"},
        {"", "", nameMsg, "edFIO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fio) + "/" + c.snils);
        prompts.clear();
        PatientCardData data = valid();
        data.fio = QString::fromUtf8(c.fio);
        data.insurance = QString::fromLatin1(c.snils);
        open(data);
        // The focus starts in a field that no message concerns, so finding it in the faulty field
        // afterwards proves that the card moved it there.
        line("edAddress")->setFocus();
        click("btOK");
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompts.shown.isEmpty());
            EXPECT_FALSE(card.isVisible());
            EXPECT_EQ(card.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
        EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Warning);
        EXPECT_TRUE(prompts.shown[0].hadOwner);
        EXPECT_TRUE(card.isVisible());
        EXPECT_TRUE(card.refuseClose());
        EXPECT_EQ(QApplication::focusWidget(), child(c.focus));
        // A refused card is still open and refuses to close; cancelling it lets the next case
        // begin with a fresh one.
        click("btCancel");
    }
}

TEST_F(CardTest, FutureBirthDateIsRefusedAndTheCardStaysOpen)
{
    const QString future = QStringLiteral("Дата рождения не может быть позже сегодняшней.");
    // Both buttons accept the card, so the same check has to stand behind each of them.
    for (const char *button : {"btOK", "bt"}) {
        SCOPED_TRACE(button);
        prompts.clear();
        PatientCardData data = valid();
        data.birthday = QDate(2030, 9, 1); // 2013 mistyped
        open(data);
        line("edAddress")->setFocus();
        click(button);
        EXPECT_TRUE(card.isVisible());
        EXPECT_TRUE(card.refuseClose());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, future);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
        EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Warning);
        EXPECT_EQ(QApplication::focusWidget(), dateField("edBDay"));
        // Nothing is changed behind the user's back.
        EXPECT_EQ(dateField("edBDay")->date(), QDate(2030, 9, 1));

        // Corrected, the same card is accepted.
        dateField("edBDay")->setDate(QDate(2013, 9, 1));
        // No reopening in between: a refusal must not keep the corrected card from being accepted.
        click(button);
        EXPECT_FALSE(card.isVisible());
        EXPECT_EQ(card.result(), QDialog::Accepted);
        EXPECT_EQ(card.values().birthday, QDate(2013, 9, 1));
        // Still the one message from the first attempt, so the second gave none.
        EXPECT_EQ(prompts.shown.size(), 1);
    }

    struct Case {
        QDate birthday;
        const char *fio;
        QString message; // empty: accepted
    } const cases[] = {
        {kNow.date(), "Петров", {}},                                                // today is no future date
        {kNow.date().addDays(1), "Петров", future},                                 // tomorrow is
        {QDate(), "Петров", {}},                                                    // no date at all
        {kNow.date().addDays(1), "", QStringLiteral("ФИО заполнять обязательно!")}, // name first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.birthday.toString(Qt::ISODate).toStdString());
        prompts.clear();
        PatientCardData data = valid();
        data.birthday = c.birthday;
        data.fio = QString::fromUtf8(c.fio);
        open(data);
        click("btOK");
        // The whole list is compared, so a second message after the first would fail as well. That
        // matters for the last case, where both the name and the date are wrong.
        EXPECT_EQ(prompts.messageTexts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
        EXPECT_EQ(card.isVisible(), !c.message.isEmpty());
        if (card.isVisible())
            click("btCancel");
        else
            EXPECT_EQ(card.values().birthday, c.birthday);
    }
}

TEST_F(CardTest, SharedInsuranceNumberAsksNamingItsHolder)
{
    QStringList looked;
    // The card asks this function who else holds a number; nullopt means nobody. The numbers asked
    // for are collected to show when the card asks at all.
    card.otherInsuranceHolder = [&looked](const QString &insurance) -> std::optional<QString> {
        looked << insurance;
        if (insurance == QStringLiteral("12345678964"))
            return QStringLiteral("Смирнов Олег Петрович");
        return std::nullopt;
    };
    const QString question =
        QStringLiteral("Этот страховой номер уже записан у пациента Смирнов Олег Петрович. Сохранить?");

    PatientCardData data = valid();
    data.insurance = QStringLiteral("12345678964");
    open(data);
    line("edAddress")->setFocus();
    prompts.answerNo();
    click("btOK");
    EXPECT_TRUE(card.isVisible()); // No: back to the card
    EXPECT_TRUE(card.refuseClose());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, Kind::Question);
    EXPECT_EQ(prompts.shown[0].text, question);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(QApplication::focusWidget(), line("edInsurance"));

    prompts.clear();
    prompts.answerYes();
    // The same card, still open after the "No", is now accepted through the other button. The
    // question is asked anew, so the earlier answer was not kept.
    click("bt");
    EXPECT_FALSE(card.isVisible()); // Yes: saved as typed
    EXPECT_EQ(card.result(), QDialog::Accepted);
    EXPECT_EQ(card.values().insurance, QStringLiteral("12345678964"));
    EXPECT_EQ(prompts.shown.size(), 1);

    // Nobody else has it, there is none, or the card is refused anyway: no question.
    for (const char *snils : {"00100199800", "", "12345678965"}) {
        SCOPED_TRACE(snils);
        prompts.clear();
        data.insurance = QString::fromLatin1(snils);
        open(data);
        click("btOK");
        for (const auto &shown : prompts.shown) {
            EXPECT_NE(shown.kind, Kind::Question);
        }
        if (card.isVisible())
            click("btCancel");
    }
    // The shared number is looked up twice, once for each button, and the unshared one once. The
    // empty and the wrong number are missing, so the lookup comes after the check and only for a
    // number that is there.
    EXPECT_EQ(looked, (QStringList{"12345678964", "12345678964", "00100199800"}));
}

// After a refused accept the card ignores the window's close control, and Escape or btCancel is
// the way out. Either one ends in Rejected.
TEST_F(CardTest, CloseRulesAfterAFailedAccept)
{
    PatientCardData data = valid();
    data.fio.clear();
    open(data);
    click("btOK");
    ASSERT_TRUE(card.refuseClose());

    card.close(); // the window's close control
    EXPECT_TRUE(card.isVisible());
    // Sent to the card itself and not to a field, so a default button would be pressed here if
    // there were one.
    QTest::keyClick(&card, Qt::Key_Return); // Enter presses no button
    EXPECT_TRUE(card.isVisible());

    QTest::keyClick(line("edFIO"), Qt::Key_Escape);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.result(), QDialog::Rejected);
    // Escape also clears the mark, so the refusal does not outlast the card that earned it.
    EXPECT_FALSE(card.refuseClose());

    // Again, and out through "Отмена"; the next opening starts afresh.
    open(data);
    click("bt");
    EXPECT_TRUE(card.isVisible());
    click("btCancel");
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.result(), QDialog::Rejected);
    // The card was refused before this opening, yet the plain close now works.
    open(valid());
    card.close();
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.result(), QDialog::Rejected);
}

TEST_F(CardTest, RunReturnsTheValuesOnlyWhenAccepted)
{
    PatientCardData data = valid();
    // Queued before run(), which blocks in its own event loop until the card is closed; the lambda
    // runs inside that loop.
    QTimer::singleShot(0, &card, [this] {
        line("edAddress")->setText(QStringLiteral("пр. Мира, 5"));
        child<QRadioButton>("rgSex_m")->setChecked(true);
        click("bt");
    });
    // run() both takes and returns the values through data: the fields are filled from it, and it
    // is overwritten when the card is accepted.
    ASSERT_TRUE(card.run(QStringLiteral("Добавление пациента"), data));
    EXPECT_EQ(card.windowTitle(), QStringLiteral("Добавление пациента"));
    EXPECT_EQ(data.address, QStringLiteral("пр. Мира, 5"));
    EXPECT_EQ(data.sex, QStringLiteral("м"));

    PatientCardData other = valid();
    QTimer::singleShot(0, &card, [this] {
        line("edFIO")->setText(QStringLiteral("Иной"));
        QTest::keyClick(line("edFIO"), Qt::Key_Escape);
    });
    EXPECT_FALSE(card.run(QStringLiteral("Изменение данных пациента"), other));
    // The name typed before Escape must not reach the caller's data.
    EXPECT_EQ(other.fio, valid().fio);
}

TEST_F(CardTest, LeavingTheBirthDateChecksItsText)
{
    struct Case {
        const char *text;
        bool complains;
    } cases[] = {{"", false}, {"31.02.2010", true}, {"29.02.2012", false}, {"12.03.", true}, {"01.01.2010", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        prompts.clear();
        open(valid());
        DateEdit *bday = dateField("edBDay");
        bday->setFocus(Qt::TabFocusReason);
        bday->setText(QString::fromLatin1(c.text));
        // Read back from the field and not taken from the case, since the mask decides how an
        // incomplete text is held.
        const QString typed = bday->text();
        line("edAddress")->setFocus(Qt::TabFocusReason);
        // The cases are written day first, so they mean what they say only under this format.
        EXPECT_EQ(talvis::dates::shortDateFormat(), QStringLiteral("dd.MM.yyyy"));
        if (!c.complains) {
            EXPECT_TRUE(prompts.shown.isEmpty());
            EXPECT_EQ(QApplication::focusWidget(), line("edAddress"));
            continue;
        }
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Неверный формат даты рождения.\rПовторите попытку ввода."));
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
        EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::None);
        EXPECT_EQ(QApplication::focusWidget(), bday);
        EXPECT_EQ(bday->text(), typed);
    }
}

// The three date fields have to behave alike, so one sequence of keys is run on each. Each step
// builds on the text and caret left by the one before, so the steps cannot be reordered.
TEST_F(CardTest, DateFieldsEditWithTheKeysOfAnyDateField)
{
    for (const char *name : {"edBDay", "edToday", "dtRuPassIssued"}) {
        SCOPED_TRACE(name);
        open(valid());
        DateEdit *field = dateField(name);
        field->setDate(QDate(2017, 3, 5));
        field->setFocus(Qt::TabFocusReason);
        // Position 4 lies between the two digits of the month, with room on both sides, so a key
        // that moved the caret either way would be noticed.
        field->setCursorPosition(4);
        // Keys a date field has no use for change nothing.
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_F4}) {
            QTest::keyClick(field, key);
            EXPECT_EQ(field->text(), QStringLiteral("05.03.2017")) << key;
            EXPECT_EQ(field->cursorPosition(), 4) << key;
        }
        QTest::keyClick(field, Qt::Key_Left);
        EXPECT_EQ(field->cursorPosition(), 3);
        QTest::keyClick(field, Qt::Key_Right);
        EXPECT_EQ(field->cursorPosition(), 4);
        QTest::keyClick(field, Qt::Key_Home);
        EXPECT_EQ(field->cursorPosition(), 0);
        QTest::keyClick(field, Qt::Key_End);
        EXPECT_EQ(field->cursorPosition(), 10);

        // Backspace and Delete blank a digit and keep the separators.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->displayText(), QStringLiteral("05.03.201 "));
        field->setCursorPosition(3);
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->displayText(), QStringLiteral("05. 3.201 "));
        // The 1 fills the blanked place at 3, the x is refused without moving the caret, and the 2
        // overwrites the 3 at place 4, which makes the month 12.
        field->setCursorPosition(3);
        QTest::keyClicks(field, QStringLiteral("1x2"));
        EXPECT_EQ(field->displayText(), QStringLiteral("05.12.201 "));
        // End goes behind the blank last place, to 10. Backspace then only steps back to 9, and
        // the 8 fills that place: 05.12.2018.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("8"));
        EXPECT_EQ(field->date(), QDate(2018, 12, 5));

        // Select-all and Delete empty the field; Shift+Home selects back to the start.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), field->text());
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_TRUE(field->isBlank());
        field->setDate(QDate(2017, 3, 5));
        field->setCursorPosition(5);
        // The selection is compared with the position the field really took, and the check below
        // makes sure it covers at least day and part of the month.
        const int at = field->cursorPosition();
        QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
        EXPECT_EQ(field->selectedText(), field->displayText().left(at));
        EXPECT_GE(at, 4);

        field->setCursorPosition(6);
        // Position 6 is the first digit of the year, and typing overwrites: 2017 becomes 9017. The
        // keypad modifier must not make the field treat the digit as something other than text.
        QTest::keyClick(field, Qt::Key_9, Qt::KeypadModifier); // a typed digit from the keypad
        EXPECT_EQ(field->date(), QDate(9017, 3, 5));
        field->setDate(QDate(2017, 3, 5));
        click("btCancel");
    }
}

namespace {

// Types text one character at a time as a keyboard does, each through the
// card's key filter.
void typeKeys(QWidget *field, const QString &text)
{
    for (QChar c : text) {
        // The key code of a digit is counted up from Key_0, so '7' becomes Key_7. The character
        // itself travels in the event's text; other characters than digits and the point have no
        // key code of their own here.
        const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue())
                            : c == u'.' ? Qt::Key_Period
                                        : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, field, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, key, QString(c), Qt::NoModifier);
    }
}

// Scaled to the field, because its size depends on the fonts.
QPoint inTheYear(QWidget *field) { return QPoint(field->width() * 2 / 3, field->height() / 2); }

} // namespace

// However the user gets into a filled date field, typing a full date has to replace the old one.
// Three fields, five ways in and two ways of typing make 30 rounds. With "05032013" the caret has
// to jump the separators by itself; with "05.03.2013" the typed points must not shift the digits.
TEST_F(CardTest, ADateTypedAfterAClickOrOverASelectionIsTheDateTyped)
{
    struct Way {
        const char *name;
        std::function<void(DateEdit *)> enter;
    } const ways[] = {
        {"a click into the year", [](DateEdit *f) { QTest::mouseClick(f, Qt::LeftButton, {}, inTheYear(f)); }},
        {"a click, then a second one, then select-all",
         [](DateEdit *f) {
             QTest::mouseClick(f, Qt::LeftButton, {}, inTheYear(f));
             QTest::mouseClick(f, Qt::LeftButton, {}, inTheYear(f));
             QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
         }},
        {"a second click into the year, then Home",
         [](DateEdit *f) {
             QTest::mouseClick(f, Qt::LeftButton, {}, inTheYear(f));
             QTest::mouseClick(f, Qt::LeftButton, {}, inTheYear(f));
             // With nothing selected, the typing that follows has to overwrite the old digits one
             // by one from the start, and not replace a selection.
             EXPECT_FALSE(f->hasSelectedText());
             QTest::keyClick(f, Qt::Key_Home);
         }},
        {"Tab", [](DateEdit *f) { f->setFocus(Qt::TabFocusReason); }},
        {"select-all, then Backspace",
         [](DateEdit *f) {
             f->setFocus(Qt::TabFocusReason);
             QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(f, Qt::Key_Backspace);
         }},
    };
    for (const char *name : {"edBDay", "edToday", "dtRuPassIssued"}) {
        for (const Way &way : ways) {
            for (const char *typed : {"05032013", "05.03.2013"}) {
                SCOPED_TRACE(std::string(name) + ", " + way.name + ", " + typed);
                prompts.clear();
                PatientCardData data = valid();
                // The old date, 18.10.2019, differs from the typed one in every digit of the day
                // and month and in the last of the year, so a digit left over from it would show.
                data.birthday = QDate(2019, 10, 18);
                data.today = QDate(2019, 10, 18);
                data.ruPassIssuedOn = QDate(2019, 10, 18);
                open(data);
                // Puts the focus outside the date fields first, so that the click or the Tab
                // really enters the field.
                line("edFIO")->setFocus(Qt::OtherFocusReason);
                DateEdit *field = dateField(name);
                way.enter(field);
                ASSERT_EQ(QApplication::focusWidget(), field);
                typeKeys(field, QString::fromLatin1(typed));
                EXPECT_EQ(field->text(), QStringLiteral("05.03.2013"));
                EXPECT_EQ(field->date(), QDate(2013, 3, 5));
                // Leaving the field runs its check, which must find nothing to complain about.
                line("edAddress")->setFocus(Qt::TabFocusReason);
                EXPECT_TRUE(prompts.shown.isEmpty());
                click("btCancel");
            }
        }
        // An empty field: wherever the click lands, typing starts at the first digit.
        open(valid());
        DateEdit *field = dateField(name);
        field->setDate(QDate());
        line("edFIO")->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(field, Qt::LeftButton, {}, inTheYear(field));
        QTest::mouseClick(field, Qt::LeftButton, {}, inTheYear(field));
        EXPECT_EQ(field->cursorPosition(), 0) << name;
        typeKeys(field, QStringLiteral("0503"));
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 30, field->height() / 2));
        // Four digits and two separators: the caret stands at the first place of the year,
        // although the click was further to the right.
        EXPECT_EQ(field->cursorPosition(), 6) << name; // behind the last digit typed
        typeKeys(field, QStringLiteral("2013"));
        EXPECT_EQ(field->date(), QDate(2013, 3, 5)) << name;
        click("btCancel");
    }
}

// Unlike the birth date, which keeps the wrong text for correction, this field goes back to its
// last valid date, 31.01.2020. The message quotes the refused text, which is no longer in the
// field.
TEST_F(CardTest, PassportDateRefusesAnImpossibleDate)
{
    PatientCardData data = valid();
    data.ruPassIssuedOn = QDate(2020, 1, 31);
    open(data);
    DateEdit *issued = dateField("dtRuPassIssued");
    issued->setFocus(Qt::TabFocusReason);
    issued->setText(QStringLiteral("31.02.2021"));
    line("edAddress")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(issued->date(), QDate(2020, 1, 31));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("31.02.2021")));
}

// In an unfinished number a click anywhere puts the caret behind the last digit and any separator
// that follows: 123 gives 4, 123456 gives 8. A full insurance or policy number is left to the
// ordinary click, so that a digit in the middle can be reached. The passport differs: its ten
// digits still send the caret to the end, 12.
TEST_F(CardTest, ClickPutsTheCaretWhereTheNextDigitGoes)
{
    struct Case {
        const char *field;
        const char *value;
        int caret; // -1: where the click put it
    } cases[] = {
        {"edInsurance", "", 0},
        {"edInsurance", "12", 2},
        {"edInsurance", "123", 4},
        {"edInsurance", "1234", 5},
        {"edInsurance", "123456", 8},
        {"edInsurance", "123456789", 12},
        {"edInsurance", "1234567896", 13},
        {"edInsurance", "12345678964", -1},
        {"edRuPass", "", 0},
        {"edRuPass", "4", 1},
        {"edRuPass", "45", 3},
        {"edRuPass", "450", 4},
        {"edRuPass", "4506", 6},
        {"edRuPass", "4506123456", 12},
        {"edMedIns", "1234", 5},
        {"edMedIns", "12345678", 10},
        {"edMedIns", "1234567890123456", -1},
    };
    open(valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        PatientCardData data = valid();
        const QString value = QString::fromLatin1(c.value);
        (QByteArray(c.field) == "edInsurance" ? data.insurance
         : QByteArray(c.field) == "edRuPass"  ? data.ruPass
                                              : data.medIns) = value;
        // Only the values change; the card stays open from one case to the next.
        card.setValues(data);
        QLineEdit *field = line(c.field);
        // A click near the right end of the field, past every digit.
        const QPoint at(field->width() - 6, field->height() / 2);
        QTest::mouseClick(field, Qt::LeftButton, {}, at);
        if (c.caret >= 0) {
            EXPECT_EQ(field->cursorPosition(), c.caret);
        } else {
            // Where an ordinary click lands depends on font and width, so no number can be written
            // down. A plain line edit with the same font, size, mask and text takes the same click
            // and gives the position to expect.
            QLineEdit plain;
            plain.setFont(field->font());
            plain.resize(field->size());
            plain.setInputMask(field->inputMask());
            plain.setText(field->text());
            QTest::mouseClick(&plain, Qt::LeftButton, {}, at);
            EXPECT_EQ(field->cursorPosition(), plain.cursorPosition());
        }
    }
    // The click handler of the insurance number also runs for the policy.
    PatientCardData data = valid();
    data.insurance = QStringLiteral("1234");
    card.setValues(data);
    // Moved to the start so that the change can be seen: the click goes to the policy field, yet
    // the caret of the insurance number jumps to 5, behind four digits and one dash.
    line("edInsurance")->setCursorPosition(0);
    QTest::mouseClick(line("edMedIns"), Qt::LeftButton, {}, QPoint(4, 10));
    EXPECT_EQ(line("edInsurance")->cursorPosition(), 5);
}

TEST_F(CardTest, AcceptByAcceleratorDoesNotDropAnImpossibleDate)
{
    // Alt+О presses "ОК" without moving the focus, so no field was left.
    open(valid());
    DateEdit *bday = dateField("edBDay");
    bday->setFocus(Qt::TabFocusReason);
    bday->setText(QStringLiteral("31.02.2010"));
    // Alt with another key must neither move the focus nor set off the check, so the wrong text is
    // still pending when the button is pressed.
    QTest::keyClick(bday, Qt::Key_Left, Qt::AltModifier); // still in the field
    // click() does not move the focus, so the check made on leaving the field has not run.
    // Accepting has to make it itself, or the impossible date would be lost without a word.
    click("btOK");
    EXPECT_TRUE(card.isVisible());
    EXPECT_TRUE(card.refuseClose());
    EXPECT_EQ(prompts.messageTexts(),
              QStringList{QStringLiteral("Неверный формат даты рождения.\rПовторите попытку ввода.")});
    EXPECT_EQ(QApplication::focusWidget(), bday);
    bday->setText(QStringLiteral("28.02.2010"));
    click("btOK");
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.values().birthday, QDate(2010, 2, 28));

    prompts.clear();
    PatientCardData data = valid();
    data.ruPassIssuedOn = QDate(2020, 1, 31);
    open(data);
    DateEdit *issued = dateField("dtRuPassIssued");
    issued->setFocus(Qt::TabFocusReason);
    issued->setText(QStringLiteral("99.99.2021"));
    // The first press is refused with one message, and the field returns to 31.01.2020. The user
    // sees that date before the second press saves it.
    click("btOK");
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(issued->date(), QDate(2020, 1, 31));
    EXPECT_EQ(prompts.shown.size(), 1);
    click("btOK");
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(card.values().ruPassIssuedOn, QDate(2020, 1, 31));
}
