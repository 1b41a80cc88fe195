/*
 * Checks the import, export and backup commands of talvis-tool by exit code, messages and the
 * files they leave. The fixture tests call the import and export functions directly, with string
 * streams in place of the console; the last test starts the built program as a separate process.
 * The fixture prepares a folder with a pattern and a list, and closes its own table so that the
 * command can open it. Results are read back by opening the table for a moment and closing it
 * again. Exit code 0 means done, 1 a failed run and 2 wrong arguments.
 */
#include "ExchangeFixtures.h"

#include "shell/AppPaths.h"
#include "shell/InstanceGuard.h"
#include "talvis-tool/ExportToolCommand.h"
#include "talvis-tool/ImportToolCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::tool;
using talvis::test::readBytes;
using talvis::test::RegisterFolder;
using talvis::test::writeCp1251;

namespace {

// Handed to the import as the current time, so that the tests do not depend on the day they run.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30));

struct ToolRun {
    // No test expects -1, so a code that was never set cannot pass for a result.
    int code = -1;
    QString out;
    QString err;
};

// Gives each test a fresh folder and paths, so a test may change paths without touching the
// others.
class ToolCommands : public ::testing::Test {
protected:
    RegisterFolder folder;
    AppPaths paths;

    void SetUp() override
    {
        paths.programDir = folder.programDir();
        paths.workingDir = QDir::currentPath();
        writeCp1251(folder.file("Defaults/IMPORT.PTN"),
                    "FIO;SEX;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n(\\d+)-(\\d+)-(\\d+)\r\n\r\n");
        // One heading line and two patients, each with a different date form, so both expressions
        // of the pattern are used.
        writeCp1251(folder.file("list.csv"),
                    "ФИО;Пол;Дата\r\nИванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;2013-12-31\r\n");
        folder.people.reset(); // the tool opens the table itself
    }

    // The streams write straight into the strings of the returned run, so a test can compare the
    // text as the user would see it.
    ToolRun import(const QStringList &arguments)
    {
        ToolRun run;
        QTextStream out(&run.out), err(&run.err);
        run.code = runImportCommand(arguments, paths, kNow, out, err);
        return run;
    }

    ToolRun exportTo(const QStringList &arguments)
    {
        ToolRun run;
        QTextStream out(&run.out), err(&run.err);
        run.code = runExportCommand(arguments, paths, out, err);
        return run;
    }

    // Must leave the table closed again, because the next command in the same test opens it
    // itself.
    QStringList names()
    {
        folder.reopen();
        QStringList out;
        for (const QStringList &row : folder.rows({"FIO"}))
            out << row.front();
        folder.people.reset();
        return out;
    }
};

TEST_F(ToolCommands, WrongArgumentsAreRefused)
{
    // An empty list is wrong for the import only, which needs a file; the export without arguments
    // has a default target and is therefore not among the cases.
    const struct {
        QStringList arguments;
        bool import;
    } cases[] = {
        {{}, true},
        {{"--pattern"}, true},
        {{"a.csv", "b.csv"}, true},
        {{"a.csv", "--quiet"}, true},
        {{"a.csv", "b.csv"}, false},
        {{"--all"}, false},
    };
    for (const auto &c : cases) {
        const ToolRun run = c.import ? import(c.arguments) : exportTo(c.arguments);
        EXPECT_EQ(run.code, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("talvis-tool")) << run.err.toStdString();
    }
    // Refused arguments must not have stored a single row.
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(ToolCommands, ImportWithDefaultAndGivenPattern)
{
    ToolRun run = import({folder.file("list.csv")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // The heading is the skipped record: 2 patients + 1 skipped = 3 lines read.
    EXPECT_EQ(run.out, "Импортировано пациентов: 2, пропущено записей: 1, прочитано строк файла: 3 (Windows-1251)\n");
    EXPECT_EQ(names(), (QStringList{"Иванов Пётр", "Петрова Анна"}));

    // The columns are swapped against the default pattern, so the name lands in FIO only if the
    // given pattern is really used. The second date form is left empty.
    writeCp1251(folder.file("other.ptn"), "SEX;FIO;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n\r\n\r\n");
    writeCp1251(folder.file("other.csv"), "ж;Сидорова Ольга;05.06.2012\r\n");
    run = import({folder.file("other.csv"), "--pattern", folder.file("other.ptn")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // The new patient comes last because the two from the first import stay in the register.
    EXPECT_EQ(names().last(), "Сидорова Ольга");
}

TEST_F(ToolCommands, ImportFailuresGiveNonZeroExitAndReason)
{
    ToolRun run = import({folder.file("нет.csv")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("нет.csv")) << run.err.toStdString();

    writeCp1251(folder.file("bad.csv"), "Иванов Пётр;м;01.02.2014\r\n\"Петров;м\r\n");
    run = import({folder.file("bad.csv")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("EParserError -> Неверное число кавычек в строке 1 файла ")) << run.err.toStdString();
    EXPECT_EQ(names(), QStringList{"Иванов Пётр"}) << "rows before the error stay";

    // Comes last in this test, since paths keeps the wrong folder and later imports would fail as
    // well.
    paths.dataDir = "Нет\\";
    run = import({folder.file("list.csv")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("Нет")) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.file("Нет"))) << "no register is created in a wrong place";
}

TEST_F(ToolCommands, RefusedWhileTheProgramHoldsTheDataFolder)
{
    QTemporaryDir systemFolder;
    InstanceGuard program(folder.dataDir(), systemFolder.path());
    // The guard must really hold the folder first; otherwise the refusals below would prove
    // nothing.
    ASSERT_EQ(program.acquire(), InstanceGuard::Outcome::Acquired);
    const ToolRun imported = import({folder.file("list.csv")});
    EXPECT_EQ(imported.code, 1);
    // The holder is named by its process (here this test program itself).
    EXPECT_TRUE(imported.err.contains(QStringLiteral("занята: с ней работает "))) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(QStringLiteral("(процесс %1)").arg(QCoreApplication::applicationPid())))
        << imported.err.toStdString();
    const ToolRun exported = exportTo({});
    EXPECT_EQ(exported.code, 1);
    // Released before the register is read; neither refused command may have left a row or an
    // export file.
    program.release();
    EXPECT_TRUE(names().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.file("Exported/People.csv")));
}

TEST_F(ToolCommands, ExportToDefaultAndGivenFile)
{
    ASSERT_EQ(import({folder.file("list.csv")}).code, 0);
    ToolRun run = exportTo({});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    const QByteArray bytes = readBytes(folder.file("Exported/People.csv"));
    // Two patients give three line ends, one more than the rows.
    EXPECT_EQ(bytes.count("\r\n"), 3);
    // The date came in as 2013-12-31 and goes out in the dotted form, whichever way the list wrote
    // it.
    EXPECT_TRUE(bytes.contains(cp1251::encode(u"\"Петрова Анна\";\"ж\";\"31.12.2013\";")));

    const QString given = folder.file("копия.csv");
    run = exportTo({given});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(readBytes(given), bytes);

    // On Linux this device opens normally but fails writes as a full disk does, so the error comes
    // from writing and not from opening.
    run = exportTo({"/dev/full"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("Исключение при экспорте —\n")) << run.err.toStdString();
}

} // namespace

namespace {

// Covers what the direct calls leave out: the program's own start, its environment variables and
// the choice of command by the first argument.
TEST(ToolProgram, ImportThenExportThroughTheRealTool)
{
    QTemporaryDir root;
    const QString program = root.filePath("program");
    QDir().mkpath(program + "/Data");
    QDir().mkpath(root.filePath("xdg")); // no system settings: the defaults apply
    const QString source = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/");
    QDir().mkpath(program + "/Defaults");
    ASSERT_TRUE(QFile::copy(source + "IMPORT.PTN", program + "/Defaults/IMPORT.PTN"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TALVIS_PROGRAM_DIR", program);
    env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
    env.insert("LANG", "ru_RU.UTF-8");
    // Waits for the process to end before reading the exit code and the error text; an end later
    // than 60 seconds fails the test.
    const auto tool = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root.path());
        process.start(QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"), arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardError()));
    };

    auto [code, err] = tool({"import", source + "example.csv"});
    EXPECT_EQ(code, 0) << err.toStdString();
    std::tie(code, err) = tool({"export"});
    EXPECT_EQ(code, 0) << err.toStdString();
    const QByteArray csv = readBytes(program + "/Exported/People.csv");
    EXPECT_EQ(csv.count("\r\n"), 5);
    EXPECT_TRUE(csv.contains(cp1251::encode(u"\"Ёлкина Алёна Сергеевна\";\"ж\";")));

    // The exit backup from the command line: index files gone, one archive.
    std::tie(code, err) = tool({"backup"});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(program + "/Data/patients.mdx"));
    // The archive folder stands beside the program folder, not inside it.
    const QStringList archives = QDir(root.filePath("Backup")).entryList({"*.zip"}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    QProcess unzip;
    // With -t unzip unpacks each entry without writing it and compares checksums, so exit code 0
    // means a readable archive. The listing it prints also shows that the table is in it.
    unzip.start("unzip", {"-t", root.filePath("Backup/" + archives.first())});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(unzip.readAllStandardOutput()).contains("patients.dbf"));
    // The backup takes no further arguments, so an extra one is an error of use (2), not a failed
    // run (1).
    std::tie(code, err) = tool({"backup", "extra"});
    EXPECT_EQ(code, 2);

    std::tie(code, err) = tool({"import"});
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(err.contains("talvis-tool import")) << err.toStdString();
}

} // namespace
