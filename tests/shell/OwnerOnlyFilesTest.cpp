// Files the program writes in a whole run (debug log, tables, settings file,
// exit archive) are its owner's only, whatever umask it was started with.
#include "platform/FileModes.h"
#include "support/AppHarness.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace talvis;

namespace {

// Only the presence of this variable is tested, so its value does not matter. The parent test sets
// it in the environment of the process it starts.
constexpr char kChild[] = "TALVIS_TEST_OWNER_ONLY_CHILD";

} // namespace

// Runs only as the child of the test below, started under umask 022: does
// what the program's entry does first, then a whole run.
TEST(OwnerOnlyFilesChild, WholeRunOfTheProgram)
{
    // The umask belongs to the whole process, so changing it in an ordinary run would affect the
    // tests that follow. Without the variable the body is skipped.
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "runs only as another process of the owner-only test";
    // The umask can be read only by setting it, so this call returns the inherited mask while
    // putting 022 in place.
    ASSERT_EQ(::umask(022), mode_t(022)) << "started with the session's usual umask";
    ::umask(022);
    // Must come before the harness is built: a file made earlier would get 0644 under umask 022
    // and fail the check below.
    filemodes::restrictNewFilesToOwner();

    test::AppHarness::Options options;
    options.arguments = {QStringLiteral("/debug")};
    test::AppHarness app(options);
    ASSERT_TRUE(app.started()) << app.prompts.texts().join(u'\n').toStdString();
    app.window().btSaveSettings->click();
    app.window().close();

    QStringList seen;
    for (QDirIterator it(app.folder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        struct stat st;
        // lstat describes the entry itself and does not follow a symbolic link to its target.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << path.toStdString();
        seen << QDir(app.folder()).relativeFilePath(path);
    }
    // The walk alone would pass on an empty folder, so these names prove that the run really wrote
    // its files. The lock is still there because the harness is alive.
    for (const QString &made :
         {QStringLiteral("Caliper.log"), QStringLiteral("Data/caliper.ini"), QStringLiteral("Data/patients.dbf"),
          QStringLiteral("Data/Talvis.lock"), QStringLiteral("Backup")})
        EXPECT_TRUE(seen.contains(made)) << made.toStdString() << " in " << seen.join(u' ').toStdString();
    EXPECT_EQ(QDir(app.folder() + QStringLiteral("/Backup")).entryList({QStringLiteral("*.zip")}).size(), 1);
}

TEST(OwnerOnlyFiles, WholeRunOfTheProgramUnderUmask022)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // After -c and the script, sh takes the next argument as $0 and the rest as $@, so the test
    // binary is started with the filter. exec replaces the shell, which makes the exit code the
    // binary's own.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("umask 022; exec \"$0\" \"$@\""),
                                            QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=OwnerOnlyFilesChild.WholeRunOfTheProgram")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // A skipped test, or a filter that matches nothing, also exits with 0, so the summary must
    // show that one test passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}
