/*
 * Exercises the single-instance guard and the data folder lock beneath it, inside one process and
 * between real processes. A guard is given a data folder and a system folder, and the tests share
 * one or the other between two guards to see which conflict gives which outcome. For a conflict
 * between processes, this executable is started again with a filter for one test; the folders
 * travel in environment variables and the answer comes back as a line on standard output. That
 * child keeps its guard until its input is closed or it is killed, so a holder must report before
 * a test relies on it. The later tests drive the data folder lock directly: holder texts, release,
 * failure and takeover of an empty lock file.
 */
#include "shell/InstanceGuard.h"
#include "app/Program.h"
#include "platform/SystemError.h"
#include "shell/DataFolderLock.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <sys/time.h>

using namespace talvis;

namespace {

// The presence of this variable also tells the child test that it was started by GuardHolder, so
// an ordinary run of the suite must not set it.
constexpr char kChildData[] = "TALVIS_TEST_GUARD_DATA";
constexpr char kChildSystem[] = "TALVIS_TEST_GUARD_SYSTEM";

// Another copy of this test program that takes the guard and holds it until
// its standard input closes (or it is killed).
class GuardHolder {
public:
    // Starts the child and returns without waiting for its lock. Call holds() before any check
    // that depends on the child having the guard.
    GuardHolder(const QString &dataFolder, const QString &systemFolder)
    {
        // setProcessEnvironment() replaces the whole environment, so the two variables are added
        // to a copy of the parent's rather than passed alone.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildData), dataFolder);
        env.insert(QString::fromLatin1(kChildSystem), systemFolder);
        process.setProcessEnvironment(env);
        // The filter keeps the child to a single test. Without it the child would run the whole
        // suite and start further children of its own.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=InstanceGuardChild.HoldsTheGuard")});
    }
    ~GuardHolder()
    {
        // Closing the write channel gives the child end-of-file, which ends its getchar() loop and
        // lets its guard be destroyed normally. Killing is the fallback after ten seconds. The
        // second wait collects a killed child and returns at once when the first wait succeeded.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(10000);
        }
    }
    // Waits for the child's report; true when it holds the guard.
    bool holds()
    {
        // The test runner prints its own lines first.
        for (;;) {
            // Waits for a complete line, so that a half-delivered word is not compared. The 20
            // seconds apply to each wait, not to the whole call. False is returned both for a
            // refusal and for a child that ends or stays silent without reporting.
            while (!process.canReadLine())
                if (!process.waitForReadyRead(20000))
                    return false;
            const QByteArray line = process.readLine().trimmed();
            if (line == "held" || line == "refused")
                return line == "held";
        }
    }
    // The child gets no chance to run destructors, so its lock file stays on disk. Waiting here
    // makes sure the process is gone before the caller looks at the lock.
    void kill()
    {
        process.kill();
        process.waitForFinished(10000);
    }
    // Public because the tests build the expected holder text from its process id.
    QProcess process;
};

// Two folders under one temporary directory. Member order matters: data and system are computed
// from dir, which must therefore be declared first. Guards declared after a Folders object are
// destroyed before the directory is removed.
struct Folders {
    QTemporaryDir dir;
    QString data = dir.filePath(QStringLiteral("Data"));
    QString system = dir.filePath(QStringLiteral("tmp"));
    Folders()
    {
        QDir(dir.path()).mkdir(QStringLiteral("Data"));
        QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    }
};

} // namespace

// Runs only as the child of GuardHolder.
TEST(InstanceGuardChild, HoldsTheGuard)
{
    if (!qEnvironmentVariableIsSet(kChildData))
        GTEST_SKIP() << "runs only as another process of the guard tests";
    InstanceGuard guard(qEnvironmentVariable(kChildData), qEnvironmentVariable(kChildSystem));
    const bool held = guard.acquire() == InstanceGuard::Outcome::Acquired;
    // Standard output is a pipe here and normally fully buffered. Without the flush the line would
    // sit in the buffer while the child blocks below, and the parent would wait out its timeout.
    std::printf("%s\n", held ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
}

// Both guards use the same two folders. The refused object stays usable: once the first releases,
// the same second guard acquires without being rebuilt.
TEST(InstanceGuard, SecondGuardInTheSameProcessIsRefused)
{
    Folders f;
    InstanceGuard first(f.data, f.system);
    ASSERT_EQ(first.acquire(), InstanceGuard::Outcome::Acquired);
    InstanceGuard second(f.data, f.system);
    EXPECT_EQ(second.acquire(), InstanceGuard::Outcome::HeldByAnother);
    first.release();
    EXPECT_EQ(second.acquire(), InstanceGuard::Outcome::Acquired);
}

// Each block shares one folder with the child and keeps the other apart, so the outcome shows
// which lock was in the way. The child ends with its block, which frees its folders for the checks
// that follow.
TEST(InstanceGuard, AnotherProcessHoldingEitherLockRefusesTheStart)
{
    Folders f;
    Folders other;
    {
        // Same machine lock, another data folder: still one copy per machine.
        GuardHolder holder(other.data, f.system);
        ASSERT_TRUE(holder.holds());
        InstanceGuard guard(f.data, f.system);
        EXPECT_EQ(guard.acquire(), InstanceGuard::Outcome::HeldByAnother);
        // isHeldByAnother() answers for the data folder alone. f.data is free although the guard
        // was just refused over the system folder, while other.data is taken by the child.
        EXPECT_FALSE(InstanceGuard::isHeldByAnother(f.data));
        EXPECT_TRUE(InstanceGuard::isHeldByAnother(other.data));
    }
    {
        // Another machine lock folder, same data folder: the tables are in
        // use, and the refusal names the process that has them.
        GuardHolder holder(f.data, other.system);
        ASSERT_TRUE(holder.holds());
        InstanceGuard guard(f.data, f.system);
        EXPECT_EQ(guard.acquire(), InstanceGuard::Outcome::DataFolderBusy);
        // The name in the text is that of the running executable, so this expectation depends on
        // the test binary being called test_shell.
        EXPECT_EQ(guard.holder(), QStringLiteral("test_shell (процесс %1)").arg(holder.process.processId()));
        EXPECT_TRUE(InstanceGuard::isHeldByAnother(f.data));
        EXPECT_FALSE(guard.held());
        // Neither lock is kept after a refusal.
        InstanceGuard third(other.data, f.system);
        // The refused guard is still in scope and shares f.system with this one, so success shows
        // that it kept nothing there. other.data is free because its holder ended with the
        // previous block.
        EXPECT_EQ(third.acquire(), InstanceGuard::Outcome::Acquired);
    }
    EXPECT_FALSE(InstanceGuard::isHeldByAnother(f.data)) << "released when the holder ended";
}

TEST(InstanceGuard, LockOfAKilledCopyDoesNotBlockTheNextStart)
{
    Folders f;
    GuardHolder holder(f.data, f.system);
    ASSERT_TRUE(holder.holds());
    holder.kill();
    // Checked first so that the success below cannot come from a missing file: a lock file whose
    // process is gone does not count as held.
    ASSERT_TRUE(QFile::exists(QDir(f.data).filePath(QStringLiteral("Talvis.lock"))))
        << "the killed copy left its lock behind";
    EXPECT_FALSE(InstanceGuard::isHeldByAnother(f.data));
    InstanceGuard guard(f.data, f.system);
    EXPECT_EQ(guard.acquire(), InstanceGuard::Outcome::Acquired);
}

TEST(InstanceGuard, SecondCopyOfTheProgramIsRefusedWithExitCodeZero)
{
    test::AppHarness first;
    ASSERT_TRUE(first.started());

    // A second program on the same folders, as a second process would see
    // them: the first copy's guard lives in another process.
    GuardHolder holder(first.dataFolder(), QDir(first.folder()).filePath(QStringLiteral("lock")));
    EXPECT_FALSE(holder.holds()) << "the first copy holds the guard";
    holder.kill();

    test::FakeClock clock;
    test::ScriptedPrompts prompts;
    StartupEnvironment env;
    env.arguments = {QStringLiteral("/debug")};
    env.programDir = first.folder();
    env.workingDir = first.folder();
    env.systemLockDir = QDir(first.folder()).filePath(QStringLiteral("lock"));
    Program second(env, clock, prompts);
    // A value in the optional means that the program ends with that exit code. A second copy ends
    // with 0, unlike the busy data folder in the next test, which ends with 1.
    EXPECT_EQ(second.start(false), std::optional<int>(0));
    EXPECT_EQ(second.mainWindow(), nullptr);
    // Asserted because the entries are indexed below. The first prompt comes from the /debug
    // argument, the second is the refusal.
    ASSERT_EQ(prompts.shown.size(), 2);
    // Steps before the guard still run in a refused copy.
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Тальвис - ОТЛАДКА"));
    EXPECT_TRUE(QFile::exists(QDir(first.folder()).filePath(QStringLiteral("Caliper.log"))));
    EXPECT_EQ(prompts.shown[1].caption, QStringLiteral("Тальвис"));
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("Программа уже запущена!"));
    EXPECT_EQ(prompts.shown[1].icon, Prompts::Icon::Warning);
    EXPECT_FALSE(prompts.shown[1].hadOwner);
    EXPECT_TRUE(first.window().isEnabled()) << "the first copy is not disturbed";
}

// The child's system folder differs from the program's, so the data folder is the sole point of
// conflict. The program must name the holder, end with code 1 and stop before it creates a table.
TEST(InstanceGuard, ProgramOnADataFolderAnotherWriterHoldsShowsWhoAndEnds)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Data"));
    QDir().mkpath(data);
    // The other writer: another process, as a talvis-tool command would be.
    GuardHolder holder(data, dir.filePath(QStringLiteral("elsewhere")));
    QDir().mkpath(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(holder.holds());

    test::AppHarness::Options options;
    // The setting is written with a trailing slash, yet the message expected below shows the
    // folder without it.
    options.systemSettings = {QStringLiteral("Data=\"%1/\"").arg(data)};
    test::AppHarness program(options);
    EXPECT_FALSE(program.started());
    EXPECT_EQ(program.exitCode(), 1);
    ASSERT_EQ(program.prompts.shown.size(), 1);
    EXPECT_EQ(program.prompts.shown[0].text,
              QStringLiteral("Папка данных «%1» занята: с ней работает test_shell (процесс %2). "
                             "Повторите, когда она освободится.")
                  .arg(data)
                  .arg(holder.process.processId()));
    EXPECT_EQ(program.prompts.shown[0].icon, Prompts::Icon::Warning);
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("patients.dbf")))) << "no table was opened";
}

// The computer is mentioned only when a host is given and it differs from this machine: process
// 4711 on "kabinet-2" gets the host added, while an empty host or the local name leaves just the
// number. "talvis" is turned into a readable program name, an empty name becomes "другой процесс",
// and the other names appear as they are.
TEST(DataFolderLock, HolderIsNamedForAPerson)
{
    const QString here = QSysInfo::machineHostName();
    const struct {
        qint64 pid;
        const char *app;
        QString host;
        QString expected;
    } cases[] = {
        {4711, "talvis", here, QStringLiteral("программа Тальвис (процесс 4711)")},
        {4711, "talvis", QString(), QStringLiteral("программа Тальвис (процесс 4711)")},
        {4711, "talvis", QStringLiteral("kabinet-2"),
         QStringLiteral("программа Тальвис (процесс 4711 на компьютере kabinet-2)")},
        {815, "talvis-tool", QStringLiteral("kabinet-2"),
         QStringLiteral("talvis-tool (процесс 815 на компьютере kabinet-2)")},
        {99, "cron-job", here, QStringLiteral("cron-job (процесс 99)")},
        {99, "", here, QStringLiteral("другой процесс (процесс 99)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataFolderLock::describeHolder(c.pid, QString::fromLatin1(c.app), c.host), c.expected) << c.app;
}

TEST(DataFolderLock, OneHolderAtATimeAndNoneAfterRelease)
{
    QTemporaryDir dir;
    EXPECT_TRUE(DataFolderLock::holderOf(dir.path()).isEmpty());
    {
        DataFolderLock first(dir.path());
        ASSERT_TRUE(first.acquire().ok());
        EXPECT_TRUE(first.acquire().ok()) << "taking it again is a no-op";
        EXPECT_TRUE(DataFolderLock::isHeldHere(dir.path()));
        // The same folder spelled differently still counts as held, so the comparison cannot be
        // one of raw path text.
        EXPECT_TRUE(DataFolderLock::isHeldHere(dir.path() + QStringLiteral("/.")));
        const QString me = QStringLiteral("test_shell (процесс %1)").arg(QCoreApplication::applicationPid());
        EXPECT_EQ(DataFolderLock::holderOf(dir.path()), me);

        DataFolderLock second(dir.path());
        const Status refused = second.acquire();
        // The refusal carries the same text that busyText() builds from the folder and the holder,
        // here this very process.
        EXPECT_EQ(refused.message(), DataFolderLock::busyText(dir.path(), me));
        EXPECT_FALSE(second.held());
        first.release();
        EXPECT_FALSE(DataFolderLock::isHeldHere(dir.path()));
        EXPECT_TRUE(second.acquire().ok());
    }
    EXPECT_TRUE(DataFolderLock::holderOf(dir.path()).isEmpty());
    // The second lock left scope at the brace above. A normal release removes the file, in
    // contrast to a killed process.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Talvis.lock"))));

    // A folder where no lock file can be made: refused with the reason.
    DataFolderLock nowhere(dir.filePath(QStringLiteral("missing")));
    const Status failed = nowhere.acquire();
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().contains(QStringLiteral("Talvis.lock"))) << failed.message().toStdString();
    EXPECT_TRUE(failed.message().contains(describeSystemError(ENOENT))) << failed.message().toStdString();
}

TEST(DataFolderLock, AnUnreadableLockIsTakenOverOnlyOnceItIsSecondsOld)
{
    // A process killed between creating its lock file and filling it leaves
    // an empty file that names no holder.
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("Talvis.lock"));
    QFile empty(lock);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    DataFolderLock fresh(dir.path());
    const Status refused = fresh.acquire();
    // With no readable holder in the file, the refusal falls back to the general "другой процесс".
    EXPECT_EQ(refused.message(), DataFolderLock::busyText(dir.path(), QStringLiteral("другой процесс")))
        << "a writer may be filling it right now";

    const QByteArray path = QFile::encodeName(lock);
    // Access and modification times are both set 60 seconds back, which ages the file without
    // making the test sleep.
    const struct timeval old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(path.constData(), old), 0);
    DataFolderLock later(dir.path());
    EXPECT_TRUE(later.acquire().ok());
    InstanceGuard program(dir.path(), dir.filePath(QStringLiteral("tmp")));
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    // The guard and a plain DataFolderLock compete for the same lock, so either one blocks the
    // other on a shared folder.
    EXPECT_EQ(program.acquire(), InstanceGuard::Outcome::DataFolderBusy);
    later.release();

    // The program's guard takes such a file over the same way.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_EQ(::utimes(path.constData(), old), 0);
    EXPECT_EQ(program.acquire(), InstanceGuard::Outcome::Acquired);
}
