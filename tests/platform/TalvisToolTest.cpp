// talvis-tool run as a separate program on files the table layer wrote.
#include "TableTestSupport.h"

#include "platform/SystemError.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace talvis;
using namespace talvis::dbf;
using namespace talvis::dbf::testing;

namespace {

// The macro has to expand to a string literal, because the path is joined to it at compile time.
const QString kTool = QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool");

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// The arguments go as a list with no shell between, so quotes and blanks in a filter reach the
// tool unchanged. The wait is checked with EXPECT because ASSERT can only return from a void
// function; after a failed start or a full minute's wait the caller still gets a ToolRun.
ToolRun tool(const QStringList &args)
{
    QProcess p;
    p.start(kTool, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Leaves record 1 Сидоров with IDX 2, record 2 Арбузов with IDX 1, and record 3 Удалён with IDX 3,
// marked deleted. IDX runs against the record order for the two live records, so a dump sorted by
// it would be noticed. The table object goes out of scope on return, before a test starts the tool
// on the path.
QString makeTable(const QTemporaryDir &dir)
{
    auto t = Table::open(dir.path(), peopleLikeDef());
    EXPECT_TRUE(t.ok());
    Table &table = *t.value();
    appendRecord(table, {{"FIO", QStringLiteral("Сидоров")}, {"INFO", QStringLiteral("заметка")}}, 2);
    appendRecord(table, {{"FIO", QStringLiteral("Арбузов")}}, 1);
    appendRecord(table, {{"FIO", QStringLiteral("Удалён")}}, 3);
    EXPECT_TRUE(table.deleteRecord().ok());
    // Back to record 1, the only one given a BORN; record 2 keeps a blank date for the null check.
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
    // PASS was never set: a blank text field is written as an empty string, while a blank date is
    // null.
    EXPECT_EQ(first["PASS"].toString(), "");
    EXPECT_EQ(first["_recno"].toInt(), 1);
    EXPECT_FALSE(first["_deleted"].toBool());
    const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    // isNull() is false for a missing key, so this also requires BORN to be present in the line.
    EXPECT_TRUE(second["BORN"].isNull());

    const ToolRun withDeleted = tool({"dump", file, "--deleted"});
    // Every record's line ends in a newline, so counting newlines counts records: two live and one
    // deleted.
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
        // The enclosing block ends the table object's life before the tool runs. Яковлев is
        // entered first, so record order would put him on top and only the name order of tag F
        // brings Андреев there.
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
    // The file's bytes are kept to show at the end that no failed command changed them.
    const QByteArray before = readFile(file);
    // Each message is a fragment looked for in stderr, not the whole text. The refused --tag
    // belongs to count; dump takes that parameter, and fails below only on a tag the table lacks.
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
        // Record numbers, names and IDX values each give a different order: 1 2 3 as stored, 2 3 1
        // by name, 3 2 1 by IDX. A listing in the wrong order therefore can't match by chance.
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Яковлев")}}, 3);
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Андреев")}}, 2);
        ASSERT_TRUE(t.value()->deleteRecord().ok());
        // Appended after the deletion and still record 3: the deleted record keeps its place and
        // number.
        appendRecord(*t.value(), {{"FIO", QStringLiteral("Борисов")}}, 1);
    }
    const QString file = dir.filePath("patients.dbf");
    // Boils a dump down to one line, each record as name, a star if deleted, and record number:
    // deleted Андреев in record 2 becomes "Андреев*2".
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
    for (const QStringList &args :
         {QStringList{"dump", file}, QStringList{"dump", file, "--deleted"}, QStringList{"count", file}}) {
        QProcess p;
        // On Linux every write to /dev/full fails with ENOSPC. The redirection has to be set
        // before start(). Output this short may sit in a buffer, so the error may show only when
        // that is flushed.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(kTool, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("не удалось записать результат: %1").arg(describeSystemError(ENOSPC))))
            << err.toStdString();
    }
}

// The listing's bytes are those a JSON document writer gives for the same
// values, field by field, on texts that need escaping.
TEST(TalvisTool, DumpBytesMatchADocumentWriterOnAwkwardValues)
{
    QTemporaryDir dir;
    // One field for each way a value is written: quoted text, date, logical and bare number. The
    // definition has no tags, so the dump follows record order.
    const TableDef def{"awkward.dbf",
                       TableLevel::DBase7,
                       {
                           {"IDX", FieldType::Integer, 4, 0},
                           {"FIO", FieldType::Character, 40, 0},
                           {"BORN", FieldType::Date, 8, 0},
                           {"OK", FieldType::Logical, 1, 0},
                           {"SUM", FieldType::Numeric, 8, 2},
                           {"INFO", FieldType::Memo, 10, 0},
                       },
                       {}};
    const QString texts[] = {
        QStringLiteral("он сказал \"да\""),
        QStringLiteral("C:\\Данные\\"),
        QStringLiteral("tab\tbell\x07esc\x1b"),
        QStringLiteral("ЁёАЯ №«»—"),
        QString(),
        QStringLiteral("строка 1\r\nстрока 2\r\n"),
    };
    {
        auto t = Table::open(dir.path(), def);
        ASSERT_TRUE(t.ok()) << t.message().toStdString();
        Table &table = *t.value();
        int n = 0;
        // The remainders of n leave each optional field set in some records and blank in others.
        // Record 1 gets 2001-01-11, true and 10.25; record 2 no date, false and 20.5; record 3 no
        // logical; record 4 no sum; record 5 the negative -0.5.
        for (const QString &text : texts) {
            ++n;
            ASSERT_TRUE(table.append().ok());
            ASSERT_TRUE(table.setInteger("IDX", n).ok());
            // The text with line breaks goes into the memo alone, so FIO stays blank in record 6.
            if (!text.contains(u'\r')) {
                ASSERT_TRUE(table.setText("FIO", text).ok());
            }
            ASSERT_TRUE(table.setText("INFO", text).ok());
            if (n % 2) {
                ASSERT_TRUE(table.setDate("BORN", QDate(2000 + n, n, 10 + n)).ok());
            }
            if (n % 3) {
                ASSERT_TRUE(table.setBoolean("OK", n % 3 == 1).ok());
            }
            if (n != 4) {
                ASSERT_TRUE(table.setNumber("SUM", n == 5 ? -0.5 : n * 10.25).ok());
            }
            ASSERT_TRUE(table.post().ok());
        }
    }
    const QString file = dir.filePath("awkward.dbf");
    // The expected bytes are built from this second opening, which stays open while the tool reads
    // the same file.
    auto opened = Table::openFile(file);
    ASSERT_TRUE(opened.ok());
    const Table &t = *opened.value();
    // A value is wrapped in a one-element array to be written as a document, then the brackets are
    // cut off: ["FIO"] becomes "FIO" with its quotes and escapes.
    const auto quoted = [](const QString &text) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray expected;
    for (quint32 r = 1; r <= t.physicalCount(); ++r) {
        expected += '{';
        for (const FieldLayout &f : t.layout().fields) {
            expected += quoted(f.name) + ':';
            const QString shown = t.displayTextAt(r, f.name).trimmed();
            switch (f.type) {
            case FieldType::Date: {
                const QDate date = t.dateAt(r, f.name);
                expected += date.isValid() ? quoted(date.toString("yyyy-MM-dd")) : QByteArray("null");
                break;
            }
            case FieldType::Logical:
                // A logical that shows neither T nor F is blank and becomes null, as in records 3
                // and 6.
                expected += shown == "T" ? "true" : shown == "F" ? "false" : "null";
                break;
            case FieldType::Integer:
            case FieldType::Numeric:
                // The number goes in as the field shows it, without quotes and without a trip
                // through a double, so the tool must give the same digits.
                expected += shown.isEmpty() ? QByteArray("null") : shown.toLatin1();
                break;
            default:
                expected += quoted(t.textAt(r, f.name));
                break;
            }
            expected += ',';
        }
        // Every field has already added its comma, so _recno follows directly. No record here was
        // deleted, hence the fixed false.
        expected += "\"_recno\":" + QByteArray::number(r) + ",\"_deleted\":false}\n";
    }
    QProcess p;
    p.start(kTool, {"dump", file});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(out, expected);
    // The texts went through whole: every line parses back to its values.
    const QList<QByteArray> lines = out.split('\n');
    // Six lines, each ending in a newline, split into six parts and an empty last one.
    ASSERT_EQ(lines.size(), 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object()["INFO"].toString(), texts[i]) << i;
    // Checked against a literal, since the expected bytes above take their digits from the table
    // layer too.
    EXPECT_TRUE(lines[0].contains("\"SUM\":10.25,")) << lines[0].toStdString();
}
