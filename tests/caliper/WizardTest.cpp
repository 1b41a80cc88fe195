/*
 * Tests the wizard's rules without any window: the order of pages for each sex, the pairing of
 * step fields with fold slots, the percentage, the refusal to save, and the move to the next step
 * once the caliper falls silent. The fixture moves a fake clock by hand and plays the receive
 * handler by stamping caliper.foldArrivalTick along with each value, so no test waits in real
 * time. A test sets the patient's sex, calls prepare, and then uses the button methods, arrive and
 * tick.
 */
#include "QtPrinters.h"
#include "caliper/WizardLogic.h"
#include "support/FakeClock.h"
#include "support/PatientValues.h"

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::caliper;
using W = WizardLogic;

namespace {

// A wizard on a fake clock, with the caliper stamp the receive handler would
// leave, for a patient whose sex the test chooses.
class WizardLogicTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    CaliperState caliper;
    Patient patient = test::pupil(7, QStringLiteral("Иванов Иван"), QStringLiteral("м"), QDate(1994, 1, 1));
    // The wizard asks for the patient through this callback, so a test can change sex or birthday
    // without building a new wizard.
    W wizard{clock, caliper, [this] { return patient; }};

    void woman() { patient.sex = QStringLiteral("ж"); }

    // The caller's preparation before showing: slots 0, empty step fields,
    // empty captions, the welcome page.
    void prepare()
    {
        // The order matters: changing the date or a slot rewrites step fields and captions, so
        // those are emptied after the slots are set to 0.
        wizard.setDate(QDate(2024, 6, 5));
        for (int slot = 1; slot <= 5; ++slot)
            wizard.setSlotValue(slot, 0);
        for (int step = 1; step <= 4; ++step)
            wizard.setStepText(step, QString());
        wizard.setCaptions(QString(), QString());
        wizard.setActivePage(W::kWelcomePage);
    }

    // A value arriving from the caliper on the active page.
    void arrive(int value)
    {
        caliper.foldArrivalTick = clock.ticks();
        // Steps 1 to 3 receive the value in their step field, step 4 in slot 4. On the welcome and
        // conclusion pages just the stamp changes.
        const int page = wizard.activePage();
        if (page >= 1 && page <= 3)
            wizard.setStepText(page, QString::number(value));
        else if (page == 4)
            wizard.setSlotText(4, QString::number(value));
    }

    // One 2000 ms tick of TimeStep.
    void tick()
    {
        // The clock moves before onTick, so the first tick after a value already sees 2000 ms of
        // silence.
        clock.advance(2000);
        wizard.onTick();
    }

    // Returns the starting page as well as those reached. Next must lead to the conclusion page in
    // the end, or the loop would not stop.
    QList<int> pagesVisitedByNext()
    {
        QList<int> pages{wizard.activePage()};
        while (wizard.activePage() != W::kConclusionPage) {
            wizard.nextClicked();
            pages << wizard.activePage();
        }
        return pages;
    }

    bool shown(W::ItemKind kind, int index) { return wizard.isShown({kind, index}); }
    bool running(W::Picture p) { return wizard.isRunning(p); }
};

} // namespace

TEST_F(WizardLogicTest, ManWalksAllFourSteps)
{
    prepare();
    EXPECT_EQ(pagesVisitedByNext(), (QList<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(WizardLogicTest, WomanNeverSeesStepFour)
{
    woman();
    prepare();
    EXPECT_EQ(pagesVisitedByNext(), (QList<int>{0, 1, 2, 3, 5}));
    // The conclusion page shows the slots measured for the sex: the triceps in slot 5 for a woman,
    // but not chest and midaxillary in 3 and 4.
    EXPECT_TRUE(shown(W::ItemKind::SlotField, 5));
    EXPECT_FALSE(shown(W::ItemKind::SlotField, 3));
    EXPECT_FALSE(shown(W::ItemKind::SlotField, 4));

    // Back has to skip step 4 in the same way as Next, so it goes from page 5 to page 3.
    wizard.backClicked();
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_TRUE(running(W::AbdominalF));
    EXPECT_TRUE(shown(W::ItemKind::SitePicture, W::AbdominalF));
    EXPECT_TRUE(shown(W::ItemKind::SiteCaption, W::AbdominalF));
    EXPECT_FALSE(shown(W::ItemKind::SitePicture, W::ChestM));

    wizard.backClicked();
    EXPECT_EQ(wizard.activePage(), 2);
    EXPECT_TRUE(running(W::SuprailiacF));
    EXPECT_FALSE(running(W::AbdominalF));
}

TEST_F(WizardLogicTest, EachStepShowsItsSiteForTheSex)
{
    struct Expect {
        int page;
        // hidden is the other sex's picture for the same page. Women have no page 4, so AbdominalF
        // stands in there.
        W::Picture picture, hidden;
    };
    const Expect men[] = {{1, W::SuprailiacM, W::TricepF},
                          {2, W::AbdominalM, W::SuprailiacF},
                          {3, W::ChestM, W::AbdominalF},
                          {4, W::MidaxillaryM, W::AbdominalF}};
    const Expect women[] = {
        {1, W::TricepF, W::SuprailiacM}, {2, W::SuprailiacF, W::AbdominalM}, {3, W::AbdominalF, W::ChestM}};
    for (bool isMan : {true, false}) {
        patient.sex = isMan ? QStringLiteral("м") : QStringLiteral("ж");
        prepare();
        for (const Expect &e : isMan ? QList<Expect>(std::begin(men), std::end(men))
                                     : QList<Expect>(std::begin(women), std::end(women))) {
            SCOPED_TRACE(e.page);
            wizard.nextClicked();
            ASSERT_EQ(wizard.activePage(), e.page);
            EXPECT_TRUE(shown(W::ItemKind::SitePicture, e.picture));
            EXPECT_TRUE(shown(W::ItemKind::SiteCaption, e.picture));
            EXPECT_FALSE(shown(W::ItemKind::SitePicture, e.hidden));
            EXPECT_FALSE(shown(W::ItemKind::SiteCaption, e.hidden));
            // Goes through all pictures, so one left running from the previous step would be
            // caught.
            for (int p = 0; p < W::PictureCount; ++p) {
                EXPECT_EQ(running(W::Picture(p)), p == e.picture) << p;
            }
        }
    }
}

TEST_F(WizardLogicTest, BackFromStepFourRestartsTheChestPicture)
{
    prepare();
    for (int i = 0; i < 4; ++i)
        wizard.nextClicked();
    ASSERT_EQ(wizard.activePage(), 4);
    // Taken as a starting value because the chest picture may already have been rewound on the way
    // forward.
    const int rewindsBefore = wizard.rewindCount(W::ChestM);

    wizard.backClicked();
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_TRUE(running(W::ChestM));
    EXPECT_FALSE(running(W::MidaxillaryM));
    EXPECT_EQ(wizard.rewindCount(W::ChestM), rewindsBefore + 1);
    EXPECT_TRUE(shown(W::ItemKind::SitePicture, W::ChestM));
    EXPECT_TRUE(shown(W::ItemKind::SiteCaption, W::ChestM));
}

TEST_F(WizardLogicTest, LastAndStartJump)
{
    prepare();
    wizard.setSlotValue(1, 11);
    wizard.lastClicked();
    EXPECT_EQ(wizard.activePage(), W::kConclusionPage);
    // Jumping over the steps keeps the folds that were entered.
    EXPECT_EQ(wizard.slotValue(1), 11);
    EXPECT_TRUE(shown(W::ItemKind::SlotField, 3));
    EXPECT_FALSE(shown(W::ItemKind::SlotField, 5));
    wizard.startClicked();
    EXPECT_EQ(wizard.activePage(), W::kWelcomePage);
    wizard.backClicked(); // no Back on the welcome page
    EXPECT_EQ(wizard.activePage(), W::kWelcomePage);
}

TEST_F(WizardLogicTest, ValueOnStepTwoMirrorsAndRecomputesAtOnce)
{
    prepare();
    wizard.nextClicked();
    wizard.nextClicked();
    EXPECT_EQ(wizard.stepText(1), QString()); // still the prompt
    arrive(23);
    EXPECT_EQ(wizard.stepText(2), QStringLiteral("23"));
    EXPECT_EQ(wizard.slotValue(2), 23);
    // The other steps have no fold yet: they keep their prompt, never "0",
    // and no percentage is given from one fold of four.
    for (int step : {1, 3, 4}) {
        EXPECT_EQ(wizard.stepText(step), QString()) << step;
    }
    EXPECT_EQ(wizard.percentCaption(), QStringLiteral("-"));
    EXPECT_EQ(wizard.conclusionCaption(), QStringLiteral("Не все складки измерены"));
    EXPECT_EQ(wizard.fatPercent(), 0.0f);

    wizard.setSlotValue(1, 5);
    wizard.setSlotValue(3, 5);
    // Three folds of four are still not enough for a percentage; the fourth, set next, completes 5
    // + 23 + 5 + 5 = 38.
    EXPECT_EQ(wizard.percentCaption(), QStringLiteral("-"));
    wizard.setSlotValue(4, 5);
    // Man, S = 38, age 30: 10.55792 - 0.76532 + 3.7311 - 3.28791 = 10.23579
    EXPECT_EQ(wizard.percentCaption(), QStringLiteral("10% жира"));
    EXPECT_EQ(wizard.conclusionCaption(), conclusionFor(Sex::Male, 10));
    EXPECT_EQ(wizard.fatPercent(), 10.0f);
    EXPECT_EQ(wizard.stepText(1), QStringLiteral("5"));
}

TEST_F(WizardLogicTest, MissingFoldsAreNamedAndRefuseTheSave)
{
    struct Case {
        const char *sex;
        FoldSlots folds;
        QList<int> missing;
        QStringList named; // parts of the refusal's text
    } const cases[] = {
        {"м", {12, 20, 18, 0}, {4}, {"Не измерена складка", "подмышка"}},
        {"м", {12, 0, 18, 0}, {2, 4}, {"Не измерены складки", "живот", "подмышка"}},
        {"м", {0, 0, 0, 0, 9}, {1, 2, 3, 4}, {"талия", "живот", "грудь", "подмышка"}},
        {"м", {12, 20, 18, 15}, {}, {}},
        // A woman is measured on slots 1, 2 and 5; 3 and 4 do not count.
        {"ж", {12, 20, 0, 0, 0}, {5}, {"Не измерена складка", "трицепс"}},
        {"ж", {0, 20, 0, 0, 14}, {1}, {"талия"}},
        {"ж", {12, 20, 0, 0, 14}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sex) + " " + std::to_string(c.missing.size()));
        patient.sex = QString::fromUtf8(c.sex);
        prepare();
        // Slots count from 1 and the array from 0. A case that lists fewer than five folds leaves
        // the others at 0, which means not measured.
        for (int slot = 1; slot <= 5; ++slot)
            wizard.setSlotValue(slot, c.folds[slot - 1]);
        EXPECT_EQ(wizard.missingSlots(), c.missing);
        const std::optional<QString> refusal = wizard.saveRefusal();
        if (c.missing.isEmpty()) {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_TRUE(wizard.percentCaption().endsWith(QStringLiteral("% жира")))
                << wizard.percentCaption().toStdString();
            // A complete set has no refusal text to look into, so the rest of the loop is for
            // incomplete cases.
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        for (const QString &part : c.named) {
            EXPECT_TRUE(refusal->contains(part)) << refusal->toStdString() << " / " << part.toStdString();
        }
        // Sites that were measured are not named.
        for (int slot : W::measuredSlots(sexFromField(patient.sex))) {
            if (!c.missing.contains(slot)) {
                EXPECT_FALSE(refusal->contains(W::siteName(slot))) << slot;
            }
        }
        EXPECT_EQ(wizard.percentCaption(), QStringLiteral("-"));
    }
}

TEST_F(WizardLogicTest, WomensStepsPairWithSlotsBySite)
{
    woman();
    prepare();
    // triceps -> edt5, suprailiac -> edt1, abdominal -> edt2
    wizard.setStepText(1, "12");
    wizard.setStepText(2, "21");
    wizard.setStepText(3, "30");
    // The array is in slot order, not step order: step 2 fills slot 1, step 3 fills slot 2 and
    // step 1 fills slot 5.
    EXPECT_EQ(wizard.foldSlots(), (FoldSlots{21, 30, 0, 0, 12}));
    // and back: a corrected slot shows on its own step
    wizard.setSlotValue(5, 14);
    EXPECT_EQ(wizard.stepText(1), QStringLiteral("14"));
    wizard.setSlotValue(1, 22);
    EXPECT_EQ(wizard.stepText(2), QStringLiteral("22"));
    EXPECT_EQ(wizard.stepText(3), QStringLiteral("30"));
}

TEST_F(WizardLogicTest, PreparationLeavesStepFieldsEmpty)
{
    prepare();
    // The 40 also appears on step 3, so the second prepare has to clear the slot and the field it
    // was mirrored to.
    wizard.setSlotValue(3, 40);
    prepare();
    for (int step = 1; step <= 4; ++step) {
        EXPECT_EQ(wizard.stepText(step), QString()) << step;
    }
    EXPECT_EQ(wizard.foldSlots(), (FoldSlots{0, 0, 0, 0, 0}));
}

// The percentage is rounded to the nearest whole number, and the estimates for ages 13 and 14 lie
// on either side of 15.5. One day's difference in the date therefore shows in the caption.
TEST_F(WizardLogicTest, DateChangeRecomputesAcrossTheBirthday)
{
    patient.birthday = QDate(2010, 3, 10);
    prepare();
    wizard.setDate(QDate(2024, 3, 9));
    wizard.setSlotValue(2, 20);
    wizard.setSlotValue(3, 20);
    wizard.setSlotValue(4, 20);
    wizard.setSlotValue(1, 11);
    // S = 71: age 13 gives 15.38381, age 14 gives 15.50818
    EXPECT_EQ(wizard.percentCaption(), QStringLiteral("15% жира"));
    wizard.setDate(QDate(2024, 3, 10));
    EXPECT_EQ(wizard.percentCaption(), QStringLiteral("16% жира"));
    EXPECT_EQ(wizard.fatPercent(), 16.0f);
    EXPECT_EQ(wizard.stepText(1), QStringLiteral("11"));
}

TEST_F(WizardLogicTest, SteadyTrafficKeepsTheStepSilenceMovesOn)
{
    prepare();
    wizard.nextClicked();
    arrive(30);
    // a new value every 3 s: never more than 4 s of silence
    for (int i = 0; i < 10; ++i) {
        // A round lasts 3000 ms, and its tick comes 2000 ms after the value. The tick count thus
        // grows past four while the silence stays too short, which shows that the count alone does
        // not move the page.
        clock.advance(1000);
        arrive(30 + i);
        tick();
        EXPECT_EQ(wizard.activePage(), 1) << "tick " << i;
    }
    EXPECT_GE(wizard.stableTicks(), 4);
    tick(); // 4 s since the last value: not yet more than 4000 ms
    EXPECT_EQ(wizard.activePage(), 1);
    tick(); // 6 s
    EXPECT_EQ(wizard.activePage(), 2);
    // Moving on clears the count and the stamp, so the silence that ended this step cannot end the
    // next one too.
    EXPECT_EQ(wizard.stableTicks(), 0);
    EXPECT_EQ(caliper.foldArrivalTick, 0u);
    EXPECT_TRUE(wizard.isRunning(W::AbdominalM));
}

// Shows the other condition: after the third tick the silence of 6000 ms is long enough, but the
// count is 3. The fourth tick meets both, with 8000 ms and a count of 4.
TEST_F(WizardLogicTest, AdvanceNeedsFourTicksWithAValue)
{
    prepare();
    wizard.nextClicked();
    arrive(30);
    tick();
    tick();
    tick();
    EXPECT_EQ(wizard.stableTicks(), 3);
    EXPECT_EQ(wizard.activePage(), 1); // silent for 6 s, but only three ticks
    tick();
    EXPECT_EQ(wizard.activePage(), 2);
}

TEST_F(WizardLogicTest, EmptyStepFieldResetsTheCount)
{
    prepare();
    wizard.nextClicked();
    caliper.foldArrivalTick = clock.ticks(); // a stamp, but no value shown
    // Twelve seconds of silence with a stamp set: without a value in the step field the count
    // stays at 0.
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(wizard.stableTicks(), 0);
    EXPECT_EQ(wizard.activePage(), 1);
}

TEST_F(WizardLogicTest, EarlyNextLeavesTheNextStepWaitingForItsFold)
{
    prepare();
    wizard.nextClicked();
    arrive(30);
    // Next comes before any tick, so the stamp of step 1 is still set and its silence goes on
    // growing on step 2. The empty field of step 2 is what holds the page.
    clock.advance(100);
    wizard.nextClicked(); // does not reset StableTicks
    ASSERT_EQ(wizard.activePage(), 2);
    // No fold has arrived for this step: it shows the prompt and does not
    // move on, however long the caliper stays silent.
    EXPECT_EQ(wizard.stepText(2), QString());
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(wizard.activePage(), 2);
    EXPECT_EQ(wizard.stableTicks(), 0);
    // The new fold starts the wait afresh: three ticks keep the page and the fourth moves it.
    arrive(25);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(wizard.activePage(), 2);
    tick();
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_EQ(wizard.slotValue(2), 25);
}

TEST_F(WizardLogicTest, NoAdvanceOnWelcomeOrConclusion)
{
    for (int page : {W::kWelcomePage, W::kConclusionPage}) {
        SCOPED_TRACE(page);
        prepare();
        wizard.nextClicked();
        arrive(30);
        // Brings the count to four without leaving step 1, since each tick finds a value just 2000
        // ms old.
        for (int i = 0; i < 4; ++i) {
            clock.advance(500);
            arrive(30);
            tick();
        }
        const int stable = wizard.stableTicks();
        ASSERT_GE(stable, 4); // on a step page the silence below would advance
        // From step 1, Back leads to the welcome page and Last to the conclusion. Neither button
        // clears the count, so the ticks below start with a count that is already high enough.
        if (page == W::kWelcomePage)
            wizard.backClicked();
        else
            wizard.lastClicked();
        ASSERT_EQ(wizard.activePage(), page);
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(wizard.activePage(), page);
        EXPECT_EQ(wizard.stableTicks(), stable); // untouched off the step pages
        EXPECT_NE(caliper.foldArrivalTick, 0u);
    }
}

TEST_F(WizardLogicTest, WomanAdvancesFromStepThreeToConclusion)
{
    woman();
    prepare();
    for (int i = 0; i < 3; ++i)
        wizard.nextClicked();
    // The move made by the timer follows the same path as Next: a woman's step 3 leads to the
    // conclusion and not to step 4.
    arrive(25);
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(wizard.activePage(), W::kConclusionPage);
}

TEST_F(WizardLogicTest, StepFourValueGoesThroughTheSlot)
{
    prepare();
    for (int i = 0; i < 4; ++i)
        wizard.nextClicked();
    // On step 4 the value is written to the slot and mirrored to the step field, the reverse of
    // the direction on steps 1 to 3.
    arrive(18);
    EXPECT_EQ(wizard.slotValue(4), 18);
    EXPECT_EQ(wizard.stepText(4), QStringLiteral("18"));
}

TEST_F(WizardLogicTest, SilenceIsMeasuredAcrossACounterWrap)
{
    prepare();
    wizard.nextClicked();
    // The tick counter has 32 bits. The value arrives 1000 ms before its maximum, and the first
    // tick, 2000 ms later, reads 999. Unsigned subtraction still gives 2000 ms, and 8000 ms after
    // four ticks, so the page moves as usual; a signed or wider difference would come out
    // negative.
    clock.advance(qint64(0xFFFFFFFFu) - clock.ticks() - 1000); // 1 s before the wrap
    arrive(30);
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(wizard.activePage(), 2);
}
