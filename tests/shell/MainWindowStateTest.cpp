/*
 * Drives the main window's state logic with a fake clock and a view that records what it is told,
 * so no real window or waiting is involved. Calls such as showStatus() or noteSearchEdited() start
 * a countdown or mark work as pending, and a later onTick() finishes it through the view or a
 * hook. Time moves only when a test advances the clock, which makes exact limits testable. The
 * last tests check the creation steps, the mouse wheel, the version caption and the status panel
 * widths.
 */
#include "shell/MainWindowState.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace talvis;

namespace {

// Keeps the latest value of each view setting and counts repaints, so tests can check both the
// result and needless redrawing.
class RecordingView final : public MainWindowView {
public:
    QString panels[2];
    bool bold = false;
    int repaints = 0;
    QString caption = QStringLiteral("Тальвис");
    // Optional. When set, caption changes are written to the same list as the hooks' entries,
    // which gives one order across view and hooks.
    QStringList *journal = nullptr;

    void setStatusText(int panel, const QString &text) override { panels[panel] = text; }
    void setStatusBold(bool b) override { bold = b; }
    void repaintStatus() override { ++repaints; }
    void setCaption(const QString &c) override
    {
        caption = c;
        if (journal)
            journal->append(QStringLiteral("caption"));
    }
};

class MainWindowStateTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    RecordingView view;
    // Declared after clock and view because it is constructed from them; members are initialised
    // in declaration order.
    MainWindowState state{clock, view};
    int selections = 0;
    int lookups = 0;

    void SetUp() override
    {
        state.hooks.selectCurrentPatient = [this] { ++selections; };
        state.hooks.lookupTimed = [this] { ++lookups; };
    }
    // Advances the clock before each onTick(), so the handler sees the new time. With the
    // defaults, tick(5) covers 500 ms.
    void tick(int n = 1, int ms = 100)
    {
        for (int i = 0; i < n; ++i) {
            clock.advance(ms);
            state.onTick();
        }
    }
};

} // namespace

// The emphasis starts at 5 and two ticks leave 3. The second text does not reset it, two more
// ticks leave 1, still bold, and the fifth turns it off. The three repaints are one for each
// showStatus() and one for the end of the emphasis.
TEST_F(MainWindowStateTest, StatusIsBoldForFiveTicksFromTheFirstOfTwoCalls)
{
    state.showStatus(QStringLiteral("Первое"));
    EXPECT_TRUE(view.bold);
    EXPECT_EQ(view.panels[0], QStringLiteral("Первое"));
    EXPECT_EQ(view.repaints, 1);
    tick(2);
    state.showStatus(QStringLiteral("Второе"));
    EXPECT_EQ(view.panels[0], QStringLiteral("Второе")) << "the second text replaces the first at once";
    EXPECT_EQ(state.statusEmphasisTicks(), 3) << "a running emphasis is not prolonged";
    tick(2);
    EXPECT_TRUE(view.bold);
    tick(1);
    EXPECT_FALSE(view.bold) << "five ticks after the first call";
    EXPECT_EQ(view.panels[0], QStringLiteral("Второе"));
    EXPECT_EQ(view.repaints, 3);
    tick(3);
    EXPECT_EQ(view.repaints, 3) << "no repaint while nothing changes";

    state.showStatus(QStringLiteral("Третье"));
    EXPECT_TRUE(view.bold) << "a new emphasis after the last one ended";
    EXPECT_EQ(state.statusEmphasisTicks(), 5);
}

TEST_F(MainWindowStateTest, PatientGoesToPanelOne)
{
    state.showPatient(QStringLiteral("(пациент не выбран)"));
    EXPECT_EQ(view.panels[1], QStringLiteral("(пациент не выбран)"));
    EXPECT_TRUE(view.panels[0].isEmpty());
    EXPECT_FALSE(view.bold);
}

// Scrolls at 0, 30 and 60 ms leave one pending mark, which the tick at 100 ms turns into a single
// selection and clears.
TEST_F(MainWindowStateTest, ManyScrollsBetweenTicksSelectOnce)
{
    state.noteListScrolled();
    clock.advance(30);
    state.noteListScrolled();
    clock.advance(30);
    state.noteListScrolled();
    EXPECT_TRUE(state.selectPending());
    tick(1, 40);
    EXPECT_EQ(selections, 1);
    EXPECT_FALSE(state.selectPending());
    tick(5);
    EXPECT_EQ(selections, 1);
}

TEST_F(MainWindowStateTest, SelectionWaitsForMoreThanOneMillisecond)
{
    state.noteListScrolled();
    clock.advance(1);
    state.onTick();
    EXPECT_EQ(selections, 0) << "exactly 1 ms is not more than 1 ms";
    clock.advance(1);
    state.onTick();
    EXPECT_EQ(selections, 1);
}

// The second edit comes at 500 ms. Ten ticks later, at 1500 ms, exactly 1000 ms have passed and
// nothing runs; the tick at 1600 ms starts the lookup. It then stays quiet until another edit.
TEST_F(MainWindowStateTest, LookupRunsOnceASecondAfterTheLastEdit)
{
    state.noteSearchEdited();
    tick(5);
    state.noteSearchEdited(); // typing again restarts the wait
    tick(10);
    EXPECT_EQ(lookups, 0) << "exactly 1000 ms is not more than 1000 ms";
    tick(1);
    EXPECT_EQ(lookups, 1);
    tick(20);
    EXPECT_EQ(lookups, 1);
}

TEST_F(MainWindowStateTest, TickRunsEmphasisThenSelectionThenLookup)
{
    QStringList order;
    // The hooks record what they can see when called. "plain" shows that the emphasis had already
    // ended, and "done" that the pending selection was cleared before the lookup.
    state.hooks.selectCurrentPatient = [&] { order << QStringLiteral("select:") + (view.bold ? "bold" : "plain"); };
    state.hooks.lookupTimed = [&] {
        order << QStringLiteral("lookup:") + (state.selectPending() ? "pending" : "done");
    };
    state.noteSearchEdited();
    // Moves time without a tick. Four ticks after it the clock stands at 1000 ms: the lookup is
    // exactly at its limit and the emphasis has one tick left. The next tick, at 1100 ms, ends the
    // emphasis and finds the new scroll and the old edit both due.
    clock.advance(600);
    state.showStatus(QStringLiteral("x"));
    tick(4);
    EXPECT_TRUE(order.isEmpty());
    state.noteListScrolled();
    // All three fall due on this tick.
    tick(1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("select:plain"), QStringLiteral("lookup:done")}));
}

// Pending marks are cleared even when no hook is there to act on them, so they do not linger. A
// wheel turn without a hook is reported as not handled.
TEST_F(MainWindowStateTest, MissingHooksAreSkipped)
{
    state.hooks = {};
    state.noteListScrolled();
    state.noteSearchEdited();
    tick(20);
    EXPECT_FALSE(state.selectPending());
    EXPECT_FALSE(state.lookupPending());
    EXPECT_FALSE(state.onMouseWheel(1, true));
}

TEST_F(MainWindowStateTest, CreationStepsRunInOrder)
{
    QStringList journal;
    view.journal = &journal;
    // A scroll noted before creation must be forgotten by the time the view hook runs. Otherwise
    // the journal would hold "view, select pending".
    state.noteListScrolled();
    state.hooks.readSettingsFile = [&] {
        journal << QStringLiteral("settings");
        return Status::success();
    };
    state.hooks.changeViewInterface = [&] {
        journal << (state.selectPending() ? QStringLiteral("view, select pending") : QStringLiteral("view"));
    };
    ASSERT_TRUE(state.formCreate().ok());
    EXPECT_EQ(journal, (QStringList{QStringLiteral("settings"), QStringLiteral("view"), QStringLiteral("caption")}));
    EXPECT_TRUE(view.caption.startsWith(QStringLiteral("Тальвис версия ")));
}

// A failure is passed on with its message unchanged, and neither the view hook nor the caption
// step runs after it.
TEST_F(MainWindowStateTest, FailedSettingsReadEndsTheCreationSteps)
{
    QStringList journal;
    view.journal = &journal;
    state.hooks.readSettingsFile = [] { return Status::failure(QStringLiteral("Порт ttyS0 занят")); };
    state.hooks.changeViewInterface = [&] { journal << QStringLiteral("view"); };
    Status created = state.formCreate();
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.message(), QStringLiteral("Порт ttyS0 занят"));
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(view.caption, QStringLiteral("Тальвис"));
}

// Page 1 is the main page. The result tells whether the wheel was used, and the two recorded moves
// show that the turn on page 0 never reached the hook.
TEST_F(MainWindowStateTest, WheelMovesTheRegisterOnlyOnTheMainPage)
{
    QList<bool> moves;
    state.hooks.mouseWheel = [&](bool up) {
        moves << up;
        return true;
    };
    EXPECT_FALSE(state.onMouseWheel(0, true)) << "the settings page leaves the wheel to its controls";
    EXPECT_TRUE(state.onMouseWheel(1, true));
    EXPECT_TRUE(state.onMouseWheel(1, false));
    EXPECT_EQ(moves, (QList<bool>{true, false}));
}

// Missing parts are filled with zeros, so "1.2" becomes 1.2.0.0. An empty text, a fifth part, a
// part above 65535 or one that is not a number gives the bare program name.
TEST(MainWindowCaption, FromTheVersion)
{
    const struct {
        const char *version;
        const char *caption;
    } cases[] = {
        {"1.0.0.1", "Тальвис версия 1.0.0.1"},
        {"2.15.0.300", "Тальвис версия 2.15.0.300"},
        {"1.2", "Тальвис версия 1.2.0.0"},
        {"65535.0.0.0", "Тальвис версия 65535.0.0.0"},
        {"", "Тальвис"},
        {"65536.0.0.0", "Тальвис"},
        {"1.0.0.1.5", "Тальвис"},
        {"1.x.0.0", "Тальвис"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainWindowState::versionCaption(QString::fromUtf8(c.version)), QString::fromUtf8(c.caption))
            << c.version;
}

// The first panel is rounded to the nearest pixel and the second takes the rest, so the two add up
// to the bar. For 781, two thirds are 520.67, giving 521 and 260; for 2 they are 1.33, giving 1
// and 1.
TEST(MainWindowStatusBar, PanelsTakeTwoThirdsAndOneThird)
{
    const struct {
        int bar, first, second;
    } cases[] = {{900, 600, 300}, {781, 521, 260}, {0, 0, 0}, {1, 1, 0}, {2, 1, 1}};
    for (const auto &c : cases) {
        const auto [first, second] = MainWindowState::statusPanelWidths(c.bar);
        EXPECT_EQ(first, c.first) << c.bar;
        EXPECT_EQ(second, c.second) << c.bar;
    }
}
