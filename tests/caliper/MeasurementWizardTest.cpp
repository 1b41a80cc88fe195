/*
 * Drives the wizard dialog that collects a patient's skinfold values step by step. A value enters
 * through deliverFold for the active page and shows up both in that step's field (ed) and in the
 * spin box of its slot (edt). Time comes from a fake clock: the tests advance it and call the
 * timer handler themselves, and enough silence after a value moves the wizard on. The first
 * fixture hands values straight to the dialog; the second sends bytes over a pty pair, so that
 * they pass through the link first.
 */
#include "caliper/ui/MeasurementWizard.h"
#include "QtPrinters.h"
#include "caliper/CaliperLink.h"
#include "caliper/PtyPair.h"
#include "support/FakeClock.h"
#include "support/PatientValues.h"
#include "support/ScriptedPrompts.h"

#include <QAccessible>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace talvis;
using W = caliper::WizardLogic;

namespace {

// Holds a wizard whose clock, caliper state, patient and prompts the test controls. The order of
// the members matters: dlg is built from those above it and, being declared last, is destroyed
// before them.
class MeasurementWizardTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    CaliperState caliper;
    Patient patient = test::pupil(7, QStringLiteral("Иванов Иван"), QStringLiteral("м"), QDate(1994, 1, 1));
    test::ScriptedPrompts prompts;
    // The patient is fetched through a call and not handed over once, so a test can change the sex
    // after SetUp and still get the other route.
    MeasurementWizard dlg{clock, caliper, [this] { return patient; }};

    void SetUp() override
    {
        dlg.setPrompts(&prompts);
        W &w = dlg.logic();
        w.setDate(QDate(2024, 6, 5));
        // Slots and steps count from 1, the arrays edt and ed from 0: slot 5 is edt[4], step 1 is
        // ed[0].
        for (int slot = 1; slot <= 5; ++slot)
            w.setSlotValue(slot, 0);
        for (int step = 1; step <= 4; ++step)
            w.setStepText(step, QString());
        w.setCaptions(QString(), QString());
        w.setActivePage(W::kWelcomePage);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    // A missing control is recorded as a failure and returned as null. ASSERT_NE cannot stand
    // here, as it returns without a value and this function has to return one.
    template <typename T>
    T *child(const QString &name)
    {
        T *w = dlg.findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    int page() { return dlg.JvWizard1->currentIndex(); }
    // Insists on a visible button, so a test cannot take a way that is closed to the user. A
    // failure leaves only this function; the calling test runs on.
    void click(QPushButton *b)
    {
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Asks isHidden and not isVisible: a control counts as hidden only if it was switched off
    // itself, whichever page is in front.
    bool shownOnPage(const char *name)
    {
        QWidget *w = child<QWidget>(QString::fromLatin1(name));
        return w && !w->isHidden();
    }
    // A value arriving from the caliper, as the receive handler hands it over.
    void arrive(int value)
    {
        caliper.foldArrivalTick = clock.ticks();
        ASSERT_TRUE(dlg.isShown());
        dlg.deliverFold(dlg.activePage(), QString::number(value));
    }
    // One period of the wizard's timer, whose interval is 2000 ms. The clock moves before the
    // handler runs, so the handler sees those two seconds as passed.
    void tick()
    {
        clock.advance(2000);
        dlg.advanceTimerFired();
    }
};

} // namespace

TEST_F(MeasurementWizardTest, DesignTextsAndButtons)
{
    // The designed size is the least; the layout may ask for more.
    EXPECT_GE(dlg.width(), 761);
    EXPECT_GE(dlg.height(), 519);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Добавление данных с прибора"));
    struct {
        QPushButton *button;
        const char *text;
        int width;
    } const buttons[] = {{dlg.btnStart, "В &начало", 100},   {dlg.btnLast, "К &заключению", 152},
                         {dlg.btnBack, "< &Назад", 75},      {dlg.btnNext, "&Далее >", 100},
                         {dlg.btnFinish, "&Сохранить", 100}, {dlg.btnCancel, "Отмена", 100}};
    for (const auto &b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.text));
        EXPECT_GE(b.button->width(), b.width) << b.text;
    }
    EXPECT_TRUE(dlg.lblFormula->text().startsWith(
        QStringLiteral(" Дополнительные рекомендации для измерения подкожной складки калипером. \n\n")));
    EXPECT_TRUE(dlg.lblFormula->text().endsWith(QStringLiteral("к неправильному неверному результату измерений. ")));
    EXPECT_EQ(child<QLabel>("lbl15")->text(),
              QStringLiteral(
                  "Грудь\n\nДиагональная складка берется \nна груди посередине между \nподмышечной впадиной и соском"));
    EXPECT_EQ(child<QLabel>("lbl4")->text(), QStringLiteral("Вертикальная складка на в подмышечно впадине,мм"));
    EXPECT_EQ(dlg.lbl_proz->text(), QString());
    EXPECT_EQ(dlg.TimeStep->interval(), 2000);
    EXPECT_TRUE(dlg.TimeStep->isActive());

    // Start and Finish belong to the conclusion alone, Last and Next are missing only there, and
    // Back is absent only on the welcome page.
    struct {
        int page;
        const char *title;
        bool start, last, back, next, finish;
    } const pages[] = {
        {0, "Добро пожаловать в мастер измерения подкожных складок калипером", false, true, false, true, false},
        {1, "Шаг 1", false, true, true, true, false},
        {2, "Шаг 2", false, true, true, true, false},
        {3, "Шаг 3", false, true, true, true, false},
        {4, "Шаг 4", false, true, true, true, false},
        {5, "Заключение", true, false, true, false, true},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.page);
        dlg.logic().setActivePage(p.page);
        EXPECT_EQ(page(), p.page);
        EXPECT_EQ(dlg.lblTitle->text(), QString::fromUtf8(p.title));
        EXPECT_EQ(dlg.btnStart->isVisible(), p.start);
        EXPECT_EQ(dlg.btnLast->isVisible(), p.last);
        EXPECT_EQ(dlg.btnBack->isVisible(), p.back);
        EXPECT_EQ(dlg.btnNext->isVisible(), p.next);
        EXPECT_EQ(dlg.btnFinish->isVisible(), p.finish);
        EXPECT_TRUE(dlg.btnCancel->isVisible());
        if (p.page >= 1 && p.page <= 4) {
            EXPECT_EQ(dlg.lblSubtitle->text(),
                      QStringLiteral("Дождитесь окончания измерения жировой складки или нажмите \"Далее\""));
        }
    }
}

TEST_F(MeasurementWizardTest, EveryItemTheLogicShowsHasItsControl)
{
    // itemName ties an item of the logic to the object name of a widget, so a control renamed on
    // one side is not found. Pictures count from 0, slots from 1.
    QList<W::Item> items;
    for (int p = 0; p < W::PictureCount; ++p)
        items << W::Item{W::ItemKind::SitePicture, p} << W::Item{W::ItemKind::SiteCaption, p};
    for (int slot = 1; slot <= 5; ++slot)
        items << W::Item{W::ItemKind::SlotField, slot} << W::Item{W::ItemKind::SlotCaption, slot};
    QSet<QString> names;
    for (const W::Item &item : items) {
        const QString name = MeasurementWizard::itemName(item);
        EXPECT_NE(dlg.findChild<QWidget *>(name), nullptr) << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), items.size()); // no two items share a control
}

TEST_F(MeasurementWizardTest, SitePicturesAreAnimatedAndFitTheArea)
{
    for (int p = 0; p < W::PictureCount; ++p) {
        // The same name serves as the object name of the picture control and as the name of the
        // GIF resource.
        const QString name = MeasurementWizard::itemName({W::ItemKind::SitePicture, p});
        QMovie probe(QStringLiteral(":/sites/%1.gif").arg(name));
        ASSERT_TRUE(probe.isValid()) << name.toStdString();
        EXPECT_GT(probe.frameCount(), 5) << name.toStdString();
        // The movie has no current image until a frame is loaded, so the size can be read only
        // after this jump.
        ASSERT_TRUE(probe.jumpToFrame(0));
        EXPECT_EQ(probe.currentImage().size(), QSize(288, 216)) << name.toStdString();
        EXPECT_EQ(dlg.gif[p]->objectName(), name);
        EXPECT_EQ(dlg.gif[p]->size(), QSize(288, 216));
    }
}

TEST_F(MeasurementWizardTest, StepFieldsShowTheRedPromptWhileEmpty)
{
    for (QLineEdit *field : dlg.ed) {
        EXPECT_FALSE(field->isEnabled());
        EXPECT_EQ(field->maxLength(), 40);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Ожидание приема данных"));
        // The field is disabled, so its colour is looked up in the Disabled group. A placeholder
        // shows only while the text is empty.
        EXPECT_EQ(field->palette().color(QPalette::Disabled, QPalette::PlaceholderText), QColor(Qt::red));
        EXPECT_EQ(field->text(), QString());
    }
}

TEST_F(MeasurementWizardTest, WomanGoesThroughThreeStepsAndBack)
{
    patient.sex = QStringLiteral("ж");
    QList<int> visited{page()};
    while (page() != W::kConclusionPage) {
        click(dlg.btnNext);
        visited << page();
    }
    // A woman has three folds to measure, so step 4 is skipped and Next leads from 3 to 5.
    EXPECT_EQ(visited, (QList<int>{0, 1, 2, 3, 5}));
    EXPECT_TRUE(shownOnPage("edt5"));
    EXPECT_TRUE(shownOnPage("lbl5"));
    // Slots 3 and 4, the chest and the armpit, belong to the man's route and stay hidden.
    EXPECT_FALSE(shownOnPage("edt3"));
    EXPECT_FALSE(shownOnPage("edt4"));
    click(dlg.btnBack);
    EXPECT_EQ(page(), 3);
    EXPECT_TRUE(shownOnPage("gifAbdominal_f"));
    EXPECT_TRUE(shownOnPage("lbl16"));
    EXPECT_FALSE(shownOnPage("gifChest_m"));
}

TEST_F(MeasurementWizardTest, BackFromStepFourRestartsTheChestPicture)
{
    for (int i = 0; i < 3; ++i)
        click(dlg.btnNext);
    QMovie *chest = dlg.movie[W::ChestM];
    ASSERT_TRUE(chest->isValid());
    EXPECT_EQ(chest->state(), QMovie::Running);
    // Let the animation move on (GIF frames cannot be jumped to).
    ASSERT_TRUE(QTest::qWaitFor([&] { return chest->currentFrameNumber() >= 2; }, 5000));
    click(dlg.btnNext);
    ASSERT_EQ(page(), 4);
    EXPECT_NE(chest->state(), QMovie::Running);
    click(dlg.btnBack);
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(chest->state(), QMovie::Running);
    // Frame 0 proves a restart: the movie had reached frame 2 or later before step 4, so merely
    // resuming would show a higher number.
    EXPECT_EQ(chest->currentFrameNumber(), 0);
    EXPECT_TRUE(shownOnPage("gifChest_m"));
    EXPECT_TRUE(shownOnPage("lbl15"));
    EXPECT_NE(dlg.movie[W::MidaxillaryM]->state(), QMovie::Running);
}

TEST_F(MeasurementWizardTest, ValueOnStepTwoShowsEverywhereAtOnce)
{
    click(dlg.btnNext);
    click(dlg.btnNext);
    arrive(23);
    EXPECT_EQ(dlg.ed[1]->text(), QStringLiteral("23"));
    EXPECT_EQ(dlg.edt[1]->value(), 23);
    // One fold of four gives no percentage; the other steps keep waiting.
    EXPECT_EQ(dlg.lbl_proz->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.lbl_zakl->text(), QStringLiteral("Не все складки измерены"));
    EXPECT_EQ(dlg.FatPercent(), 0.0f);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(dlg.ed[i]->text(), QString()) << "ed_" << i + 1;
        EXPECT_EQ(dlg.ed[i]->placeholderText(), QStringLiteral("Ожидание приема данных"));
    }
}

TEST_F(MeasurementWizardTest, CorrectedSlotReachesItsStepField)
{
    patient.sex = QStringLiteral("ж");
    click(dlg.btnLast);
    ASSERT_EQ(page(), W::kConclusionPage);
    dlg.edt[4]->setValue(17); // triceps slot: the woman's step 1
    EXPECT_EQ(dlg.ed[0]->text(), QStringLiteral("17"));
    EXPECT_EQ(dlg.logic().slotValue(5), 17);
    // A QSpinBox is limited to 0 to 99 by default, so both values below would be clamped if the
    // range were not widened.
    dlg.edt[4]->setValue(-5); // no lower limit
    EXPECT_EQ(dlg.edt[4]->value(), -5);
    dlg.edt[4]->setValue(100000); // nor an upper one
    EXPECT_EQ(dlg.edt[4]->value(), 100000);
}

TEST_F(MeasurementWizardTest, StepFourValueGoesIntoEdt4)
{
    for (int i = 0; i < 4; ++i)
        click(dlg.btnNext);
    // For a man step n fills slot n, so the value of page 4 ends up in edt[3].
    arrive(18);
    EXPECT_EQ(dlg.edt[3]->value(), 18);
    EXPECT_EQ(dlg.ed[3]->text(), QStringLiteral("18"));
}

TEST_F(MeasurementWizardTest, SilenceMovesOnEvenWhileHidden)
{
    click(dlg.btnNext);
    arrive(30);
    // Three ticks reach 6 s after the value and keep the step; the fourth, at 8 s, moves it on.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(page(), 1);
    tick();
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(shownOnPage("gifAbdominal_m"));
    EXPECT_EQ(dlg.movie[W::AbdominalM]->state(), QMovie::Running);

    // Left on a step with its fold and hidden, the timer still moves it on.
    arrive(22);
    // Hidden only after the value came in, because arrive insists on a shown dialog.
    dlg.hide();
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(page(), 3);
}

TEST_F(MeasurementWizardTest, DateFieldTakesOnlyDigitsAndSideArrows)
{
    click(dlg.btnLast);
    QDateEdit *date = dlg.edtDate;
    date->setFocus();
    // Selects the year, so that the four digits typed further down replace 2024 and leave day and
    // month alone.
    date->setSelectedSection(QDateTimeEdit::YearSection);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Up, Qt::Key_Minus, Qt::Key_Space})
        QTest::keyClick(date, key);
    EXPECT_EQ(date->date(), QDate(2024, 6, 5));
    QTest::keyClick(date, Qt::Key_3, Qt::KeypadModifier); // the numeric pad's digit
    EXPECT_EQ(date->date(), QDate(2024, 6, 5));

    for (Qt::Key key : {Qt::Key_2, Qt::Key_0, Qt::Key_2, Qt::Key_3})
        QTest::keyClick(date, key);
    EXPECT_EQ(date->date(), QDate(2023, 6, 5));
    EXPECT_EQ(dlg.logic().date(), QDate(2023, 6, 5));

    // The key rule by itself, without a widget: true means the key may pass to the field. Digits
    // pass only without the keypad modifier.
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool passes;
    } const keys[] = {{Qt::Key_Left, {}, true},
                      {Qt::Key_Right, {}, true},
                      {Qt::Key_0, {}, true},
                      {Qt::Key_9, {}, true},
                      {Qt::Key_5, Qt::KeypadModifier, false},
                      {Qt::Key_Up, {}, false},
                      {Qt::Key_Down, {}, false},
                      {Qt::Key_Delete, {}, false},
                      {Qt::Key_Backspace, {}, false},
                      {Qt::Key_Home, {}, false},
                      {Qt::Key_Period, {}, false}};
    for (const auto &k : keys) {
        EXPECT_EQ(MeasurementWizard::edtDateKeyDown(k.key, k.mods), k.passes) << k.key;
    }
}

TEST_F(MeasurementWizardTest, OnlyFinishGivesOk)
{
    // Each way out is stored as a function and runs later, after the loop has shown the dialog
    // again.
    struct {
        const char *way;
        std::function<void()> close;
        int result;
    } const ways[] = {
        {"Finish",
         [&] {
             // A man needs slots 1 to 4. With 11 to 14 in them Finish accepts, while a missing
             // fold would make it refuse.
             for (int slot = 1; slot <= 4; ++slot)
                 dlg.logic().setSlotValue(slot, 10 + slot);
             dlg.logic().lastClicked();
             click(dlg.btnFinish);
         },
         QDialog::Accepted},
        {"Cancel", [&] { click(dlg.btnCancel); }, QDialog::Rejected},
        {"Esc", [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }, QDialog::Rejected},
        {"title bar", [&] { dlg.close(); }, QDialog::Rejected},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        // Neither Accepted (1) nor Rejected (0), so the result checked below must come from this
        // way of closing and not from the round before.
        dlg.setResult(-1);
        dlg.show();
        w.close();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), w.result);
    }
    // Only hidden: its contents stay for the next showing.
    dlg.logic().setSlotValue(1, 12);
    dlg.close();
    EXPECT_EQ(dlg.edt[0]->value(), 12);
}

// The same wizard fed by the real receive handler over a pty pair.
namespace {

// Puts the real link between the bytes and the dialog; both work on the same CaliperState, where
// the arrival time is kept. Members of this class are destroyed before those of its base, so the
// link is gone while dlg, its receiver, still exists. The pty in turn outlives the link that has
// its port open.
class MeasurementWizardOverTheLine : public MeasurementWizardTest {
protected:
    test::PtyPair pty;
    CaliperLink link{clock, caliper};

    void SetUp() override
    {
        // GoogleTest calls only this override, so the base setup has to be called by hand, and
        // first.
        MeasurementWizardTest::SetUp();
        ASSERT_TRUE(pty.started()) << "socat could not make a pty pair";
        link.setFoldReceiver(&dlg);
        ASSERT_TRUE(link.setPortName(pty.portPath()).ok());
        const Status opened = link.open();
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
    }

    // One burst of the caliper carrying a fold value, waited for.
    void send(int value)
    {
        // Five bytes: the fixed start 55 AA 00, the value in a single byte, then a zero. For 23
        // that is 55 AA 00 17 00.
        QByteArray chunk = QByteArray::fromHex("55AA00");
        chunk.append(char(value));
        chunk.append('\0');
        ASSERT_TRUE(pty.send(chunk));
        // Done when the arrival bears the current clock time, nothing is left unread and the raw
        // text shows the burst. If the clock had not moved since an earlier value, the first
        // condition would already hold, so callers advance it between two sends.
        ASSERT_TRUE(test::waitUntil([&] {
            return caliper.foldArrivalTick == clock.ticks() && link.bytesWaiting() == 0
                   && link.rawText().startsWith("55 AA 00");
        }));
    }
};

} // namespace

TEST_F(MeasurementWizardOverTheLine, ValueOnStepTwoAndTheAdvanceAfterSilence)
{
    click(dlg.btnNext);
    click(dlg.btnNext);
    ASSERT_EQ(page(), 2);
    send(23);
    EXPECT_EQ(dlg.ed[1]->text(), QStringLiteral("23"));
    EXPECT_EQ(dlg.edt[1]->value(), 23);
    EXPECT_EQ(dlg.lbl_proz->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.ed[0]->text(), QString());

    // Steady traffic: a value every 3 s keeps the step.
    for (int i = 0; i < 6; ++i) {
        // The 1000 here and the 2000 in tick make up the 3 s between two values, which run from 24
        // to 29.
        clock.advance(1000);
        send(24 + i);
        tick();
        ASSERT_EQ(page(), 2) << i;
    }
    EXPECT_EQ(dlg.ed[1]->text(), QStringLiteral("29"));
    // This tick comes 4 s after the last value, which is not yet enough; the next one makes it 6
    // s.
    tick();
    EXPECT_EQ(page(), 2);
    tick(); // more than 4 s of silence
    EXPECT_EQ(page(), 3);
}

TEST_F(MeasurementWizardOverTheLine, NothingLandsOnWelcomeOrConclusion)
{
    send(30);
    // send returned after the link had taken the burst in, so the zero means the value was turned
    // down, not that it is still on its way.
    EXPECT_EQ(dlg.edt[0]->value(), 0);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(page(), W::kWelcomePage);

    click(dlg.btnLast);
    clock.advance(10);
    send(31);
    EXPECT_EQ(dlg.edt[0]->value(), 0);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(page(), W::kConclusionPage);
}

TEST_F(MeasurementWizardOverTheLine, EarlyNextLeavesTheNextStepWaitingForItsFold)
{
    click(dlg.btnNext);
    send(30);
    clock.advance(100);
    click(dlg.btnNext); // StableTicks is not reset
    ASSERT_EQ(page(), 2);
    EXPECT_EQ(dlg.ed[1]->text(), QString()); // the red prompt, never "0"
    // Twelve seconds go by after step 1 got its 30, yet step 2 has no fold of its own and
    // therefore waits.
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(page(), 2);
    clock.advance(10);
    send(26);
    EXPECT_EQ(dlg.ed[1]->text(), QStringLiteral("26"));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(page(), 2);
    tick();
    EXPECT_EQ(page(), 3);
}

TEST_F(MeasurementWizardOverTheLine, ThreeFoldsOfFourAndTheConclusionRefusesToSave)
{
    // Steps 1 to 3 each get their fold and move on after the silence.
    const int folds[] = {12, 20, 18};
    click(dlg.btnNext);
    for (int step = 1; step <= 3; ++step) {
        ASSERT_EQ(page(), step);
        // Gives each value its own arrival time, which send needs to tell it from the one before.
        clock.advance(10);
        send(folds[step - 1]);
        for (int i = 0; i < 4; ++i)
            tick();
    }
    ASSERT_EQ(page(), 4);
    EXPECT_EQ(dlg.ed[3]->text(), QString());
    EXPECT_TRUE(dlg.ed[3]->placeholderText() == QStringLiteral("Ожидание приема данных"));
    click(dlg.btnLast); // on to the conclusion without the fourth fold
    ASSERT_EQ(page(), W::kConclusionPage);

    EXPECT_EQ(dlg.edt[0]->value(), 12);
    EXPECT_EQ(dlg.edt[1]->value(), 20);
    EXPECT_EQ(dlg.edt[2]->value(), 18);
    // Slot 4 is the fold still missing on a man's route. Its mark is the foldMissing property
    // together with another background and a tooltip.
    QSpinBox *axilla = dlg.edt[3];
    EXPECT_TRUE(axilla->property("foldMissing").toBool());
    EXPECT_NE(axilla->palette().color(QPalette::Base), dlg.edt[0]->palette().color(QPalette::Base));
    EXPECT_FALSE(axilla->toolTip().isEmpty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(dlg.edt[i]->property("foldMissing").toBool()) << i;
    }
    EXPECT_EQ(dlg.lbl_proz->text(), QStringLiteral("-"));
    EXPECT_FALSE(dlg.lbl_zakl->text().contains(QStringLiteral("уровень жира")));

    // A result that neither accepting nor rejecting would give, so it must still be there after
    // the refused Finish.
    dlg.setResult(-1);
    click(dlg.btnFinish);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), -1);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(prompts.shown[0].icon, Prompts::Icon::Warning);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("подмышка"))) << prompts.shown[0].text.toStdString();
    EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("живот")));
    // The refusal also puts the focus on the missing field, ready for typing.
    EXPECT_EQ(dlg.focusWidget(), axilla);

    // The fold typed in by hand: the mark goes, the result shows, it saves.
    QTest::keyClicks(axilla, QStringLiteral("15"));
    EXPECT_EQ(axilla->value(), 15);
    EXPECT_FALSE(axilla->property("foldMissing").toBool());
    EXPECT_EQ(axilla->palette().color(QPalette::Base), dlg.edt[0]->palette().color(QPalette::Base));
    EXPECT_EQ(dlg.lbl_proz->text().endsWith(QStringLiteral("% жира")), true) << dlg.lbl_proz->text().toStdString();
    // A screen reader hears the results themselves, with what they are.
    for (auto [result, purpose] : {std::pair{dlg.lbl_proz, "Процент жира"}, std::pair{dlg.lbl_zakl, "Заключение"}}) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(result);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), result->text());
        EXPECT_EQ(face->text(QAccessible::Description), QString::fromUtf8(purpose));
    }
    click(dlg.btnFinish);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Still the one warning from before: the second Finish went through without a prompt.
    EXPECT_EQ(prompts.shown.size(), 1);
}
