/*
 * Checks the CSV export from the inside out: how csvLine quotes values, which bytes
 * writeTableToCsv puts in the file, how ExportTableToCsv tells the user of a write error, and how
 * exportRegister handles the filter, the Exported folder, the status texts and the final box.
 * Expected bytes are spelled out where the format itself is tested. Elsewhere the file is read
 * back by Python's csv module and by the program's own import, so that the quoting is judged by an
 * outside reader as well.
 */
#include "ExchangeFixtures.h"
#include "support/ScriptedPrompts.h"

#include "exchange/export/ExportTableToCsv.h"
#include "exchange/export/RegisterExport.h"
#include "exchange/import/PupilImport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using talvis::test::readBytes;
using talvis::test::RegisterFolder;
using talvis::test::ScriptedPrompts;
using talvis::test::writeCp1251;

namespace {

// The separator follows each field, the last one included, so a CSV reader finds 14 fields for 13
// names. The names are plain ASCII and need no encoding.
const QByteArray kHeading =
    "\"IDX\";\"FIO\";\"SEX\";\"BIRTHDAY\";\"ADDRESS\";\"INSURANCE\";\"MINSURANCE\";\"BIRTHCERT\";"
    "\"RUPASSPORT\";\"RUPASSUED\";\"RUPASSUEDD\";\"INFO\";\"LASTLOG\";\r\n";

// The file as Python's csv module reads it (delimiter ";", Windows-1251).
QList<QStringList> readWithPython(const QString &path)
{
    QProcess python;
    // newline='' keeps line breaks inside quoted fields as they are. json.dumps escapes letters
    // outside ASCII, so the reply does not depend on the console's encoding. After -c, sys.argv[1]
    // is the path.
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], encoding='cp1251', newline='') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
                             path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

void setMemo(RegisterFolder &folder, const QString &fio, const QString &memo)
{
    ASSERT_TRUE(folder.people->locate("FIO", fio));
    ASSERT_TRUE(folder.people->edit().ok());
    ASSERT_TRUE(folder.people->setText("INFO", memo).ok());
    ASSERT_TRUE(folder.people->post().ok());
}

TEST(ExportCsv, EmptyTableGivesTheHeadingOnly)
{
    RegisterFolder folder;
    const QString path = folder.file("People.csv");
    ScriptedPrompts prompts;
    ASSERT_TRUE(ExportTableToCsv(*folder.people, path, prompts).ok());
    EXPECT_EQ(readBytes(path), kHeading);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST(ExportCsv, RecordLinesInIndexOrderWithTrailingSeparatorsAndCp1251)
{
    RegisterFolder folder;
    // Added in the reverse of the expected order, so the file can only be right if the export
    // follows the index and not the physical order.
    folder.addPatient(2, "Яковлев Ёжик");
    folder.addPatient(1, "Абрамов Иван");
    ASSERT_TRUE(folder.people->setIndexTag("F").ok());
    const QString path = folder.file("People.csv");
    const Result<CsvWriteOutcome> written = writeTableToCsv(*folder.people, path);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written->records, 2);
    EXPECT_FALSE(written->errorType.has_value());
    // Thirteen values a line: four filled by addPatient and nine empty ones, each still written as
    // a quoted empty string.
    const QByteArray expected =
        kHeading
        + cp1251::encode(
            u"\"1\";\"Абрамов Иван\";\"м\";\"01.09.2015\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\r\n"
            u"\"2\";\"Яковлев Ёжик\";\"м\";\"01.09.2015\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\r\n");
    EXPECT_EQ(readBytes(path), expected);
}

TEST(ExportCsv, InnerQuotesDoubledWherePlaced)
{
    // Each inner quote is doubled and the value is then wrapped in one more pair, so a single
    // quote mark becomes four. a"b""c has three inner quotes and comes out with six plus the outer
    // two. A semicolon stays as it is, being inside quotes, and a null string gives an empty pair.
    struct Case {
        QString value;
        QString line;
    } cases[] = {
        {QString(), "\"\";"},
        {"\"", "\"\"\"\";"},
        {"\"\"", "\"\"\"\"\"\";"},
        {"\"начало", "\"\"\"начало\";"},
        {"конец\"", "\"конец\"\"\";"},
        {"a\"b\"\"c", "\"a\"\"b\"\"\"\"c\";"},
        {"без кавычек; с точкой с запятой", "\"без кавычек; с точкой с запятой\";"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csvLine({c.value}), c.line) << c.value.toStdString();
    EXPECT_EQ(csvLine({"1", "\"2\""}), "\"1\";\"\"\"2\"\"\";");
}

TEST(ExportCsv, DatesDayMonthYearWithLeadingZerosOrEmpty)
{
    RegisterFolder folder;
    // Years below 1000 must be filled up to four digits (987 becomes 0987); the invalid QDate()
    // stands for a record without a birthday.
    const QDate dates[] = {QDate(2015, 9, 1), QDate(987, 10, 9), QDate(1, 1, 1), QDate(9999, 12, 31), QDate()};
    qint64 idx = 0;
    for (const QDate &date : dates) {
        folder.addPatient(++idx, "Пациент");
        // addPatient() leaves the cursor on the row it posted, so this edit replaces the birthday
        // just set there.
        ASSERT_TRUE(folder.people->edit().ok());
        ASSERT_TRUE(folder.people->setDate("BIRTHDAY", date).ok());
        ASSERT_TRUE(folder.people->post().ok());
    }
    ASSERT_TRUE(folder.people->setIndexTag("I").ok());
    const QString path = folder.file("People.csv");
    ASSERT_TRUE(writeTableToCsv(*folder.people, path).ok());
    const QList<QByteArray> lines = readBytes(path).split('\n');
    // Heading, five records and the empty piece after the last line break.
    ASSERT_EQ(lines.size(), 7);
    const char *shown[] = {"\"01.09.2015\"", "\"09.10.0987\"", "\"01.01.0001\"", "\"31.12.9999\"", "\"\""};
    for (int i = 0; i < 5; ++i) {
        // A plain split is enough here, as no value holds a semicolon; field 3 is BIRTHDAY.
        const QList<QByteArray> fields = lines[i + 1].split(';');
        EXPECT_EQ(fields.value(3), QByteArray(shown[i])) << i;
        if (dates[i].isValid()) {
            EXPECT_EQ(fields.value(3), '"' + dates[i].toString("dd.MM.yyyy").toLatin1() + '"');
        }
    }
}

TEST(ExportCsv, QuotesSeparatorsAndLineBreaksReadBackByPythonAndOurImport)
{
    RegisterFolder folder;
    // One name with quotes, one with the separator, and a plain one whose record gets the line
    // break in its memo.
    const QStringList names = {"Иванов \"Ваня\" Пётр", "Петров; Олег", "Сидоров Иван"};
    for (int i = 0; i < names.size(); ++i)
        folder.addPatient(i + 1, names.at(i));
    setMemo(folder, names.at(2), "первая строка\r\nвторая строка");
    const QString path = folder.file("People.csv");
    ScriptedPrompts prompts;
    ASSERT_TRUE(ExportTableToCsv(*folder.people, path, prompts).ok());

    const QByteArray bytes = readBytes(path);
    EXPECT_EQ(bytes.count("\r\n"), 5) << "heading, three records, the memo's own line break";
    EXPECT_TRUE(bytes.contains(cp1251::encode(u"\"Иванов \"\"Ваня\"\" Пётр\";")));

    const QList<QStringList> rows = readWithPython(path);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).size(), 14) << "13 fields and the empty one after the last \";\"";
    EXPECT_EQ(rows.at(0).last(), "");
    for (int i = 0; i < names.size(); ++i) {
        ASSERT_EQ(rows.at(i + 1).size(), 14);
        EXPECT_EQ(rows.at(i + 1).at(1), names.at(i));
    }
    EXPECT_EQ(rows.at(3).at(11), "первая строка\r\nвторая строка");

    // Our own import, with a pattern matching the exported columns.
    RegisterFolder copy;
    const QString pattern = copy.file("IMPORT.PTN");
    writeCp1251(pattern,
                "IDX;FIO;SEX;BIRTHDAY\r\n(\\d{2})\\.(\\d{2})\\.(\\d{4})\r\n(\\d{4})-(\\d{2})-(\\d{2})\r\n\r\n");
    // The pattern names only the first four columns; the ten fields after them are no obstacle to
    // the import.
    const Result<ImportOutcome> imported = importPupilList(*copy.people, path, pattern, QDateTime::currentDateTime());
    ASSERT_TRUE(imported.ok()) << imported.message().toStdString();
    EXPECT_FALSE(imported->failure.has_value());
    EXPECT_EQ(imported->imported, 3);
    EXPECT_EQ(imported->rejected, 1) << "the heading";
    QStringList importedNames;
    for (const QStringList &row : copy.rows({"FIO"}))
        importedNames << row.front();
    EXPECT_EQ(importedNames, names);
}

TEST(ExportCsv, WriteFailureIsReportedInItsOwnBox)
{
    RegisterFolder folder;
    for (int i = 1; i <= 3; ++i)
        folder.addPatient(i, QString("Пациент номер %1").arg(i));
    ScriptedPrompts prompts;
    // On Linux /dev/full can be opened, but writing to it fails as if the disk were full. The
    // error goes into a box, and the call itself still returns success.
    ASSERT_TRUE(ExportTableToCsv(*folder.people, "/dev/full", prompts).ok());
    ASSERT_EQ(prompts.shown.size(), 1);
    const ScriptedPrompts::Shown &box = prompts.shown.front();
    EXPECT_EQ(box.caption, "«Омбрелия»");
    EXPECT_EQ(box.icon, Prompts::Icon::None);
    EXPECT_FALSE(box.hadOwner);
    EXPECT_TRUE(box.text.startsWith("Исключение при экспорте —\nEWriteError -> ")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("/dev/full"));
}

TEST(ExportCsv, FileThatCannotBeCreatedIsRefused)
{
    RegisterFolder folder;
    ScriptedPrompts prompts;
    // The folder "нет" does not exist, and the function does not make it. Unlike a write error,
    // this comes back as the status with no box, for the caller to show.
    const QString path = folder.file("нет/People.csv");
    const Status status = ExportTableToCsv(*folder.people, path, prompts);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains(path)) << status.message().toStdString();
    EXPECT_TRUE(prompts.shown.isEmpty());
}

class ExportCommand : public ::testing::Test {
protected:
    RegisterFolder folder;
    ScriptedPrompts prompts;
    QStringList statuses;

    Status run(const QString &programDir)
    {
        return exportRegister(*folder.people, programDir, prompts, nullptr,
                              [this](const QString &text) { statuses << text; });
    }
};

TEST_F(ExportCommand, ExportsEveryRecordAndSwitchesTheFilterBackOn)
{
    folder.addPatient(1, "Абрамов Иван");
    folder.addPatient(2, "Борисов Пётр");
    ASSERT_TRUE(folder.people->setFilter("IDX=2").ok());
    folder.people->setFiltered(true);

    ASSERT_TRUE(run(folder.programDir()).ok());
    ASSERT_TRUE(run(folder.programDir()).ok()) << "a second export replaces the file";

    const QString file = folder.file("Exported/People.csv");
    EXPECT_EQ(readWithPython(file).size(), 3) << "heading and both records despite the filter";
    EXPECT_TRUE(folder.people->isFiltered());
    // One record visible again: the filter expression survived both exports, not just its switch.
    EXPECT_EQ(folder.people->exactCount(), 1);
    EXPECT_EQ(statuses,
              (QStringList{"Экспорт базы пациентов...", "Выполнено.", "Экспорт базы пациентов...", "Выполнено."}));
    // In Qt's permission flags 0x0070 covers the group and 0x0007 all others, so the masked value
    // must be zero.
    EXPECT_EQ(QFile::permissions(folder.file("Exported")) & 0x0077, 0) << "owner-only folder";
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown.front().caption, "Тальвис");
    EXPECT_EQ(prompts.shown.front().text,
              "Завершен экспорт данных базы в формате CSV в " + QDir::cleanPath(folder.programDir()) + "/Exported");
}

TEST_F(ExportCommand, FailureStillSwitchesTheFilterBackOnAndSkipsTheFinalMessage)
{
    folder.addPatient(1, "Абрамов Иван");
    ASSERT_TRUE(folder.people->setFilter("IDX=1").ok());
    folder.people->setFiltered(true);
    // "Exported" is a plain file: neither the folder nor the CSV can be made.
    writeCp1251(folder.file("Exported"), "");
    const Status status = run(folder.programDir());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains("Exported")) << status.message().toStdString();
    EXPECT_TRUE(folder.people->isFiltered());
    // The closing status text comes even after a failure. The error is left in the returned
    // status, and no box is shown here.
    EXPECT_EQ(statuses.last(), "Выполнено.");
    EXPECT_TRUE(prompts.shown.isEmpty());
}

} // namespace
