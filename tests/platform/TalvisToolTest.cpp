// talvis-tool run as a separate program on files the table layer wrote.
#include "TableTestSupport.h"

#include "platform/SystemError.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

const QString kTool = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(kTool, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString makeTable(const QTemporaryDir &dir)
{
    auto t = Table::open(dir.path(), peopleLikeDef());
    EXPECT_TRUE(t.ok());
    Table &table = *t.value();
    appendRecord(table, {{"FIO", QStringLiteral("Сидоров")}, {"INFO", QStringLiteral("заметка")}}, 2);
    appendRecord(table, {{"FIO", QStringLiteral("Арбузов")}}, 1);
    appendRecord(table, {{"FIO", QStringLiteral("Удалён")}}, 3);
    EXPECT_TRUE(table.deleteRecord().ok());
    EXPECT_TRUE(table.first());
    EXPECT_TRUE(table.edit().ok());
    EXPECT_TRUE(table.setDate("BORN", QDate(2005, 1, 31)).ok());
    EXPECT_TRUE(table.post().ok());
    return dir.filePath("people.dbf");
}

} // namespace

TEST(TalvisTool, DumpsJsonLinesAndCounts)
{
    QTemporaryDir dir;
    const QString file = makeTable(dir);

    const ToolRun all = tool({"dump", file});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QStringList lines = all.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(first["IDX"].toInt(), 2);
    EXPECT_EQ(first["FIO"].toString(), QStringLiteral("Сидоров"));
    EXPECT_EQ(first["BORN"].toString(), "2005-01-31");
    EXPECT_EQ(first["INFO"].toString(), QStringLiteral("заметка"));
    EXPECT_EQ(first["PASS"].toString(), "");
    EXPECT_EQ(first["_recno"].toInt(), 1);
    EXPECT_FALSE(first["_deleted"].toBool());
    const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_TRUE(second["BORN"].isNull());

    const ToolRun withDeleted = tool({"dump", file, "--deleted"});
    EXPECT_EQ(withDeleted.out.count('\n'), 3);
    EXPECT_TRUE(withDeleted.out.contains("\"_deleted\":true"));

    const ToolRun filtered = tool({"dump", file, "--filter", "IDX=1"});
    EXPECT_EQ(filtered.out.count('\n'), 1);
    EXPECT_TRUE(filtered.out.contains(QStringLiteral("Арбузов")));

    EXPECT_EQ(tool({"count", file}).out, "2\n");
    EXPECT_EQ(tool({"count", file, "--filter", "FIO='Сидоров'"}).out, "1\n");
    EXPECT_EQ(tool({"count", file, "--filter", "0"}).out, "0\n");
}

TEST(TalvisTool, ProgramTablesOpenWithTheirTags)
{
    QTemporaryDir dir;
    {
        auto t = Table::open(dir.path(), tables::peopleDef());
        ASSERT_TRUE(t.ok());
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Яковлев")}}, 1);
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Андреев")}}, 2);
    }
    const ToolRun byName = tool({"dump", dir.filePath("patients.dbf"), "--tag", "F"});
    ASSERT_EQ(byName.exitCode, 0) << byName.err.toStdString();
    const QStringList lines = byName.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Андреев")));
    EXPECT_TRUE(lines[0].contains("\"LASTLOG\":null"));
}

TEST(TalvisTool, ErrorsGoToStderrWithNonZeroExit)
{
    QTemporaryDir dir;
    const QString file = makeTable(dir);
    const QByteArray before = readFile(file);
    struct Case {
        QStringList args;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("не указана команда")},
        {{"frobnicate", file}, QStringLiteral("неизвестная команда")},
        {{"count"}, QStringLiteral("не указан файл")},
        {{"count", file, "--tag", "F"}, QStringLiteral("неизвестный параметр --tag")},
        {{"count", file, "--filter"}, QStringLiteral("нет значения")},
        {{"count", file, "--filter", "FIO='"}, QStringLiteral("FIO='")},
        {{"dump", file, "--tag", "ZZ"}, QStringLiteral("нет индекса ZZ")},
        {{"dump", dir.filePath("none.dbf")}, QStringLiteral("«none.dbf» не найден")},
    };
    for (const Case &c : cases) {
        const ToolRun r = tool(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(readFile(file), before);
}

TEST(TalvisTool, DumpWithATagAndDeletedListsDeletedRecordsInTagOrder)
{
    QTemporaryDir dir;
    {
        auto t = Table::open(dir.path(), tables::peopleDef());
        ASSERT_TRUE(t.ok());
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Яковлев")}}, 3);
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Андреев")}}, 2);
        ASSERT_TRUE(t.value()->deleteRecord().ok());
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Борисов")}}, 1);
    }
    const QString file = dir.filePath("patients.dbf");
    const auto order = [&](const QStringList &args) {
        const ToolRun run = tool(QStringList{"dump", file} + args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList rows;
        for (const QString &line : run.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            rows << o["FIO"].toString() + (o["_deleted"].toBool() ? "*" : "") + QString::number(o["_recno"].toInt());
        }
        return rows.join(' ');
    };
    const struct {
        QStringList args;
        QString expected;
    } cases[] = {
        {{"--tag", "F", "--deleted"}, QStringLiteral("Андреев*2 Борисов3 Яковлев1")},
        {{"--tag", "I", "--deleted"}, QStringLiteral("Борисов3 Андреев*2 Яковлев1")},
        {{"--tag", "F"}, QStringLiteral("Борисов3 Яковлев1")},
        {{"--deleted"}, QStringLiteral("Яковлев1 Андреев*2 Борисов3")},
        {{"--tag", "F", "--deleted", "--filter", "IDX=2 OR IDX=1"}, QStringLiteral("Андреев*2 Борисов3")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(order(c.args), c.expected) << c.args.join(' ').toStdString();
}

TEST(TalvisTool, OutputThatCannotBeWrittenFailsTheCommand)
{
    QTemporaryDir dir;
    const QString file = makeTable(dir);
    for (const QStringList &args : {QStringList{"dump", file}, QStringList{"dump", file, "--deleted"},
                                    QStringList{"count", file}}) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(kTool, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("не удалось записать результат: %1").arg(describeSystemError(ENOSPC))))
            << err.toStdString();
    }
}
