/*
 * Starts the program inside the test process and checks its start, refusals, status bar, wheel
 * handling and closing. Most tests go through AppHarness: its options fix the settings lines, the
 * arguments and whether the window is shown, and the start then either succeeds or leaves an exit
 * code. Prompts are recorded instead of answered by a user, so messages can be compared as text.
 * The afterAssembly callback runs before the tables are opened and is the place to replace hooks
 * the start itself uses; hooks that the register sets during the start have to be replaced after
 * it.
 */
#include "app/Program.h"
#include "Version.h"
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "register/Tables.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

using namespace talvis;
using test::AppHarness;

namespace {

// Each line is a Key=Value entry, quoted where the value needs it, as in the settings file read at
// the start.
AppHarness::Options withSettings(QStringList lines)
{
    AppHarness::Options options;
    options.systemSettings = std::move(lines);
    return options;
}

// The order of the arguments matters: the debug switch counts in first place and is ignored behind
// another argument.
AppHarness::Options withArguments(QStringList args)
{
    AppHarness::Options options;
    options.arguments = std::move(args);
    return options;
}

} // namespace

TEST(Program, StartsWithVersionCaptionAndPrivateDataFolder)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.window().windowTitle(), QStringLiteral("Тальвис версия ") + QStringLiteral(TALVIS_VERSION_STRING));
    // The desktop appends " — " and the application's display name to every
    // caption that does not end in it; the program sets none, so the
    // caption shows exactly as above.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    const QFileInfo data(QDir(app.folder()).filePath(QStringLiteral("Data")));
    EXPECT_TRUE(data.isDir());
    // The mask keeps just the read bits of group and others, so an empty result means neither can
    // list the folder.
    EXPECT_EQ(data.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(app.dataFolder(), data.absoluteFilePath());
    EXPECT_EQ(app.context().paths.settingsFileName, QStringLiteral("Data\\caliper.ini"));
    EXPECT_TRUE(app.prompts.shown.isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(app.dataFolder()).filePath(QStringLiteral("Talvis.lock"))));
}

TEST(Program, TimerRunsFromCreation)
{
    test::FakeClock clock;
    test::ScriptedPrompts prompts;
    QTemporaryDir dir;
    StartupEnvironment env;
    // All three folders point into the temporary directory, so the lock and the data of this run
    // stay apart from those of an installed program.
    env.programDir = env.workingDir = env.systemLockDir = dir.path();
    env.userSettingsFile = QDir(dir.path()).filePath(QStringLiteral("Talvis.ini"));
    // Built directly, without the harness, so the timer is seen as the start leaves it. The clock
    // and prompts are declared earlier and therefore outlive the program that uses them.
    Program program(env, clock, prompts);
    // The start returns an exit code only when the program has to end; an empty result means it
    // goes on running.
    ASSERT_FALSE(program.start(false).has_value());
    EXPECT_TRUE(program.mainWindow()->statTimer->isActive());
    // QTimer counts in milliseconds, so this is ten ticks a second.
    EXPECT_EQ(program.mainWindow()->statTimer->interval(), 100);
}

TEST(Program, SystemSettingsChooseTheFolders)
{
    // Three forms of value are covered: Base has no separator and gets a backslash added, the
    // quoted Arch/ loses its quotes but keeps its own slash, and LegacyIniFile=1 takes the
    // settings file name out of the data folder.
    AppHarness app(withSettings(
        {QStringLiteral("Data=Base"), QStringLiteral("BackupTo=\"Arch/\""), QStringLiteral("LegacyIniFile=1")}));
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.context().paths.dataDir, QStringLiteral("Base\\"));
    EXPECT_EQ(app.context().paths.backupDir, QStringLiteral("Arch/"));
    EXPECT_EQ(app.context().paths.settingsFileName, QStringLiteral("caliper.ini"));
    EXPECT_TRUE(QFileInfo(QDir(app.folder()).filePath(QStringLiteral("Base"))).isDir());
}

TEST(Program, StartEndsWithExitCodeOneAndAMessage)
{
    // The cases fail at different steps: a switch that is not a number, a comma that makes a list
    // where one folder is expected, and a folder whose parents do not exist and are not created.
    const struct {
        const char *name;
        QStringList settings;
        const char *fragment;
    } cases[] = {
        {"value of the wrong type", {QStringLiteral("LegacyIniFile=yes")}, "«LegacyIniFile»"},
        {"folder list", {QStringLiteral("Data=a, b")}, "«Data»"},
        {"data folder not creatable", {QStringLiteral("Data=no/such/Data")}, "no/such/Data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness app(withSettings(c.settings));
        EXPECT_FALSE(app.started());
        EXPECT_EQ(app.exitCode(), 1);
        // Must stop the test on a mismatch, because the lines below index the first prompt.
        // Exactly one also means that a failed start does not report twice.
        ASSERT_EQ(app.prompts.shown.size(), 1);
        EXPECT_EQ(app.prompts.shown[0].icon, Prompts::Icon::Error);
        EXPECT_EQ(app.prompts.shown[0].caption, QStringLiteral("Тальвис"));
        EXPECT_TRUE(app.prompts.shown[0].text.contains(QString::fromUtf8(c.fragment)))
            << app.prompts.shown[0].text.toStdString();
    }
}

TEST(Program, TablesThatCannotOpenEndTheStart)
{
    AppHarness::Options options;
    // Replacing the hook makes the opening fail with a known text and no damaged file. The same
    // text must reach the user unchanged, as the only message.
    options.afterAssembly = [](MainWindow &, AppContext &context) {
        context.window->hooks.openTables = [] {
            return Status::failure(QStringLiteral("Файл patients.dbf повреждён"));
        };
    };
    AppHarness app(options);
    EXPECT_FALSE(app.started());
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{QStringLiteral("Файл patients.dbf повреждён")});
}

// The register's check runs beside the window's construction; a damaged
// register is still refused with the table layer's own message, and no
// window is ever shown.
TEST(Program, DamagedRegisterIsRefusedBeforeAnyWindowIsShown)
{
    QTemporaryDir data;
    QString refusal;
    {
        auto people = dbf::Table::open(data.path(), tables::peopleDef());
        ASSERT_TRUE(people.ok()) << people.message().toStdString();
        dbf::Table &t = *people.value();
        ASSERT_TRUE(t.append().ok());
        ASSERT_TRUE(t.setText(QString::fromLatin1(tables::peopleField::kFio), QStringLiteral("Иванов")).ok());
        ASSERT_TRUE(t.setText(QString::fromLatin1(tables::peopleField::kInfo), QStringLiteral("примечание")).ok());
        ASSERT_TRUE(t.post().ok());
        // The offset is taken from the table's own layout, so the test survives a change in the
        // field order. It stays -1 if the field is not found, and 0 is refused too, since a
        // record's first byte is its deletion mark.
        int infoAt = -1;
        for (const dbf::FieldLayout &f : t.layout().fields)
            if (f.name == QString::fromLatin1(tables::peopleField::kInfo))
                infoAt = f.offset;
        ASSERT_GT(infoAt, 0);
        const QString path = t.filePath();
        // Closes the table before its file is edited directly, so the open table cannot write over
        // the damage.
        people.value().reset();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray head = file.read(12);
        // Bytes 8 and 9 hold the header length, low byte first: 0x61 and 0x01 give 97 + 256 = 353.
        // The shift binds tighter than the |, so no brackets are needed.
        const int headerLength = quint8(head[8]) | quint8(head[9]) << 8;
        // Records begin right after the header and the offset counts from the record's start, so
        // this lands on the field in the first record.
        ASSERT_TRUE(file.seek(headerLength + infoAt));
        // Six spaces and four digits make ten characters, written over the stored value in place.
        ASSERT_EQ(file.write("      9999"), 10);
    }
    {
        // Opening the damaged table alone supplies the expected message, so the comparison below
        // does not depend on its wording.
        auto alone = dbf::Table::open(data.path(), tables::peopleDef());
        ASSERT_FALSE(alone.ok());
        refusal = alone.message();
    }

    // Counts Show events and returns false, so the window still handles every event as usual. It
    // is declared before the harness and so outlives the window it watches.
    struct ShowSpy : QObject {
        int shown = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            shown += event->type() == QEvent::Show;
            return false;
        }
    } spy;
    AppHarness::Options options;
    // The path is quoted so that a comma in it cannot split it into a list.
    options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(data.path())};
    options.show = true;
    options.afterAssembly = [&spy](MainWindow &window, AppContext &) { window.installEventFilter(&spy); };
    AppHarness app(options);
    EXPECT_FALSE(app.started());
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{refusal});
    EXPECT_EQ(spy.shown, 0);
}

// The register's tag of the list's first order is started once the window
// is painted, not before: a window never shown leaves it to the first list.
TEST(Program, ListOrderIsStartedAfterTheFirstPaint)
{
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "shown" : "not shown");
        // A register with pupils and no index file: its tags are built from the records.
        QTemporaryDir data;
        {
            auto people = dbf::Table::open(data.path(), tables::peopleDef());
            ASSERT_TRUE(people.ok()) << people.message().toStdString();
            for (const QString &name : {QStringLiteral("Петров"), QStringLiteral("Иванов")}) {
                ASSERT_TRUE(people.value()->append().ok());
                ASSERT_TRUE(people.value()->setText(QString::fromLatin1(tables::peopleField::kFio), name).ok());
                ASSERT_TRUE(people.value()->post().ok());
            }
        }
        // The inner scope has closed the table by now. Without its index files the next open finds
        // no tag ready, which gives the Unbuilt state checked below.
        for (const QString &index : QDir(data.path()).entryList({QStringLiteral("*.mdx")}, QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(data.path()).filePath(index)));

        AppHarness::Options options;
        options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(data.path())};
        options.show = show;
        AppHarness app(options);
        ASSERT_TRUE(app.started());
        const AppTables &tables = *app.context().tables;
        const QString tag = tables.rdb->registerNameTag();
        ASSERT_FALSE(tag.isEmpty());
        // Holds in both rounds: even a window that is to be shown has not been painted when the
        // start returns.
        EXPECT_EQ(tables.pdb->tagState(tag), dbf::TagState::Unbuilt);
        if (show) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
            // Waits for any state but Unbuilt, because the point is that the work was started, not
            // that it has finished.
            EXPECT_TRUE(QTest::qWaitFor([&] { return tables.pdb->tagState(tag) != dbf::TagState::Unbuilt; }));
        }
    }
}

TEST(Program, FailedSettingsReadStillOpensTheWindow)
{
    AppHarness::Options options;
    // Unlike a failure to open the tables, a failure here does not end the start: the message is
    // shown with the window as its owner and the program runs on.
    options.afterAssembly = [](MainWindow &, AppContext &context) {
        context.window->hooks.readSettingsFile = [] { return Status::failure(QStringLiteral("Порт занят")); };
    };
    AppHarness app(options);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.prompts.messageTexts(), QStringList{QStringLiteral("Порт занят")});
    EXPECT_TRUE(app.prompts.shown[0].hadOwner);
    EXPECT_EQ(app.window().windowTitle(), QStringLiteral("Тальвис")) << "the later creation steps are skipped";
}

TEST(Program, DebugSwitchWarnsAndLogs)
{
    // Upper case here and lower case further down: the switch is recognised in either, and only
    // its position decides in the second run.
    AppHarness app(withArguments({QStringLiteral("/DEBUG")}));
    ASSERT_TRUE(app.started());
    ASSERT_EQ(app.prompts.shown.size(), 1);
    EXPECT_EQ(app.prompts.shown[0].caption, QStringLiteral("Тальвис - ОТЛАДКА"));
    EXPECT_EQ(app.prompts.shown[0].icon, Prompts::Icon::Warning);
    EXPECT_TRUE(app.prompts.shown[0].text.startsWith(QStringLiteral("Внимание! Вы работаете в режиме отладки!\n")));
    EXPECT_TRUE(app.context().paths.debugMode);
    QFile log(QDir(app.folder()).filePath(QStringLiteral("Caliper.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The date is formatted with the program's own formats, so this first check ties the header to
    // them; the full comparison below then fixes every byte, with the time of the fake clock.
    const QByteArray expected = "\r\n\r\n============== DEVICES INPUT LOG AT "
                                + app.context().formats.shortDate(app.clock.now().date()).toLatin1();
    EXPECT_TRUE(bytes.startsWith(expected)) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith(" ==============\r\n\r\n"));
    // The Russian formats: no time-zone name after the time.
    EXPECT_EQ(bytes,
              QByteArray("\r\n\r\n============== DEVICES INPUT LOG AT 05.03.2024 10:00:00 ==============\r\n\r\n"));

    // The switch stands second here, so there must be no warning and no log file.
    AppHarness plain(withArguments({QStringLiteral("x"), QStringLiteral("/debug")}));
    ASSERT_TRUE(plain.started());
    EXPECT_TRUE(plain.prompts.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(plain.folder()).filePath(QStringLiteral("Caliper.log"))));
}

TEST(Program, StatusPanelsFollowTheBarWidth)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    MainWindow &w = app.window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The first panel takes two thirds of the bar and the second the rest. For 781 that is 520.67,
    // rounded to 521, which leaves 260, so the two always fill the width without a gap.
    const struct {
        int width, first, second;
    } cases[] = {{900, 600, 300}, {781, 521, 260}};
    for (const auto &c : cases) {
        w.resize(c.width, 506);
        // The panels are laid out while events are handled, so their widths are read only after
        // this call.
        QApplication::processEvents();
        ASSERT_EQ(w.stat->width(), c.width);
        EXPECT_EQ(w.statPanel0->width(), c.first) << c.width;
        EXPECT_EQ(w.statPanel1->width(), c.second) << c.width;
        EXPECT_EQ(w.statPanel1->x(), c.first);
    }
}

TEST(Program, ShowStatusIsBoldForFiveTicks)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    app.state().showStatus(QStringLiteral("Сохранено"));
    EXPECT_EQ(app.window().statPanel0->text(), QStringLiteral("Сохранено"));
    EXPECT_TRUE(app.window().statPanel0->font().bold());
    // Stopping at four and then adding one tick pins the limit exactly: an early or a late end of
    // the bold text fails.
    app.tick(4);
    EXPECT_TRUE(app.window().statPanel0->font().bold());
    app.tick(1);
    EXPECT_FALSE(app.window().statPanel0->font().bold());
    app.state().showPatient(QStringLiteral("(пациент не выбран)"));
    EXPECT_EQ(app.window().statPanel1->text(), QStringLiteral("(пациент не выбран)"));
}

TEST(Program, HintOfTheControlUnderTheMouseGoesToPanelZero)
{
    AppHarness app;
    ASSERT_TRUE(app.started());
    // The event is sent straight to the window with the button's own tip, so no mouse movement is
    // needed.
    QStatusTipEvent tip(app.window().btn_plant->statusTip());
    QApplication::sendEvent(&app.window(), &tip);
    EXPECT_EQ(app.window().statPanel0->text(), QStringLiteral("Добавить данные"));
}

TEST(Program, WheelOnTheMainPageMovesTheRegister)
{
    QList<bool> moves;
    AppHarness app;
    ASSERT_TRUE(app.started());
    // The register sets its own hook once the tables are open; replace it.
    app.state().hooks.mouseWheel = [&](bool up) {
        moves << up;
        return true;
    };
    // Builds a wheel event with a vertical turn only and returns whether the window accepted it.
    // 120 is one notch of a usual wheel, and a positive turn arrives at the hook as up.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&app.window(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(120));
    EXPECT_TRUE(wheel(-120));
    // On the first page the wheel must not reach the hook, so the third turn adds nothing and the
    // list keeps its two entries.
    app.window().PgCtl->setCurrentIndex(0);
    wheel(120);
    EXPECT_EQ(moves, (QList<bool>{true, false}));
}

TEST(Program, ClosingTheWindowRunsTheExitWork)
{
    int closes = 0;
    AppHarness::Options options;
    options.afterAssembly = [&](MainWindow &, AppContext &context) {
        // Counting instead of setting a flag also catches exit work that runs twice for one close.
        context.window->hooks.formClose = [&] { ++closes; };
    };
    options.show = true;
    AppHarness app(options);
    ASSERT_TRUE(app.started());
    app.window().close();
    EXPECT_EQ(closes, 1);
}

// The exit work lets events through while it writes the archive, after the
// tables are closed: the timer must not run a selection or a quick search left
// pending just before the close (a filled list, a typed letter) on them.
TEST(Program, ClosingTheWindowDropsPendingWorkAndStopsTheTimer)
{
    // Both start as true, so the test fails if the exit hook is never called.
    bool pendingAtExit = true;
    bool timerAtExit = true;
    AppHarness::Options options;
    options.afterAssembly = [&](MainWindow &window, AppContext &context) {
        context.window->hooks.formClose = [&window, &context, &pendingAtExit, &timerAtExit] {
            // Read inside the hook, because the state at the moment the exit work begins is what
            // matters, not the state after the close.
            pendingAtExit = context.window->selectPending() || context.window->lookupPending();
            timerAtExit = window.statTimer->isActive();
        };
    };
    options.show = true;
    AppHarness app(options);
    ASSERT_TRUE(app.started());
    // Makes sure the timer is running, so that finding it stopped in the hook can only come from
    // the close.
    app.window().statTimer->start();
    app.state().noteListScrolled();
    app.state().noteSearchEdited();
    // Checks that both kinds of work are really pending; otherwise the result at exit would prove
    // nothing.
    ASSERT_TRUE(app.state().selectPending() && app.state().lookupPending());
    app.window().close();
    EXPECT_FALSE(pendingAtExit);
    EXPECT_FALSE(timerAtExit);
}

TEST(Program, DataFolderIsCreatedBeforeTheSettingsFileModeIsRead)
{
    // The two failures show the order of the start: a bad LegacyIniFile is noticed when the data
    // folder already exists, while a bad Data value stops the start before any folder is made.
    AppHarness app(withSettings({QStringLiteral("LegacyIniFile=yes")}));
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(QFileInfo(QDir(app.folder()).filePath(QStringLiteral("Data"))).isDir());

    AppHarness wrongFolder(withSettings({QStringLiteral("Data=a, b")}));
    EXPECT_EQ(wrongFolder.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(wrongFolder.folder()).filePath(QStringLiteral("Data"))));
}
