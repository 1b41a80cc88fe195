#include "ExchangeFixtures.h"

#include "exchange/export/ExportToolCommand.h"
#include "exchange/import/ImportToolCommand.h"
#include "shell/AppPaths.h"
#include "shell/InstanceGuard.h"

#include <QTextStream>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using talvis::test::readBytes;
using talvis::test::RegisterFolder;
using talvis::test::writeCp1251;

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30));

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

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
        writeCp1251(folder.file("list.csv"), "ФИО;Пол;Дата\r\nИванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;2013-12-31\r\n");
        folder.people.reset(); // the tool opens the table itself
    }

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
    const struct {
        QStringList arguments;
        bool import;
    } cases[] = {
        {{}, true}, {{"--pattern"}, true}, {{"a.csv", "b.csv"}, true}, {{"a.csv", "--quiet"}, true},
        {{"a.csv", "b.csv"}, false}, {{"--all"}, false},
    };
    for (const auto &c : cases) {
        const ToolRun run = c.import ? import(c.arguments) : exportTo(c.arguments);
        EXPECT_EQ(run.code, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("talvis-tool")) << run.err.toStdString();
    }
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(ToolCommands, ImportWithDefaultAndGivenPattern)
{
    ToolRun run = import({folder.file("list.csv")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Импортировано пациентов: 2, пропущено записей: 1\n");
    EXPECT_EQ(names(), (QStringList{"Иванов Пётр", "Петрова Анна"}));

    writeCp1251(folder.file("other.ptn"), "SEX;FIO;BIRTHDAY\r\n(\\d+)\\.(\\d+)\\.(\\d+)\r\n\r\n\r\n");
    writeCp1251(folder.file("other.csv"), "ж;Сидорова Ольга;05.06.2012\r\n");
    run = import({folder.file("other.csv"), "--pattern", folder.file("other.ptn")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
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
    ASSERT_EQ(program.acquire(), InstanceGuard::Outcome::Acquired);
    const ToolRun imported = import({folder.file("list.csv")});
    EXPECT_EQ(imported.code, 1);
    EXPECT_TRUE(imported.err.contains("занята запущенной программой")) << imported.err.toStdString();
    const ToolRun exported = exportTo({});
    EXPECT_EQ(exported.code, 1);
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
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_TRUE(bytes.contains(cp1251::encode(u"\"Петрова Анна\";\"ж\";\"31.12.2013\";")));

    const QString given = folder.file("копия.csv");
    run = exportTo({given});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(readBytes(given), bytes);

    run = exportTo({"/dev/full"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.startsWith("Исключение при экспорте —\n")) << run.err.toStdString();
}

} // namespace
