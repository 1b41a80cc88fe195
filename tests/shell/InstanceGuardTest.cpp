#include "shell/InstanceGuard.h"
#include "shell/ui/Program.h"
#include "shell/ui/MainWindow.h"
#include "support/AppHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace talvis;

namespace {

constexpr char kChildData[] = "TALVIS_TEST_GUARD_DATA";
constexpr char kChildSystem[] = "TALVIS_TEST_GUARD_SYSTEM";

// Another copy of this test program that takes the guard and holds it until
// its standard input closes (or it is killed).
class GuardHolder {
public:
    GuardHolder(const QString &dataFolder, const QString &systemFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildData), dataFolder);
        env.insert(QString::fromLatin1(kChildSystem), systemFolder);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=InstanceGuardChild.HoldsTheGuard")});
    }
    ~GuardHolder()
    {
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
            while (!process.canReadLine())
                if (!process.waitForReadyRead(20000))
                    return false;
            const QByteArray line = process.readLine().trimmed();
            if (line == "held" || line == "refused")
                return line == "held";
        }
    }
    void kill()
    {
        process.kill();
        process.waitForFinished(10000);
    }
    QProcess process;
};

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
    std::printf("%s\n", held ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
}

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
        EXPECT_FALSE(InstanceGuard::isHeldByAnother(f.data));
        EXPECT_TRUE(InstanceGuard::isHeldByAnother(other.data));
    }
    {
        // Another machine lock folder, same data folder: the tables are in use.
        GuardHolder holder(f.data, other.system);
        ASSERT_TRUE(holder.holds());
        InstanceGuard guard(f.data, f.system);
        EXPECT_EQ(guard.acquire(), InstanceGuard::Outcome::HeldByAnother);
        EXPECT_TRUE(InstanceGuard::isHeldByAnother(f.data));
        EXPECT_FALSE(guard.held());
        // Neither lock is kept after a refusal.
        InstanceGuard third(other.data, f.system);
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
    EXPECT_EQ(second.start(false), std::optional<int>(0));
    EXPECT_EQ(second.mainWindow(), nullptr);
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
