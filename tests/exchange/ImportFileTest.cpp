/*
 * Runs importPupilList on short and long CSV lists and compares the people table and the returned
 * ImportOutcome with what is expected. The fixture's run() writes a pattern and a list to disk,
 * imports them at a fixed time and reads the rows back. Two kinds of trouble are kept apart: a
 * file that cannot be read makes the Result itself fail, while a fault in the pattern's lines or
 * in a record gives a good Result whose outcome carries a failure, with the rows before it kept.
 * The tests at the end cover where the pattern file is looked for.
 */
#include "ExchangeFixtures.h"

#include "exchange/import/ImportPattern.h"
#include "exchange/import/PupilImport.h"

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using talvis::test::RegisterFolder;
using talvis::test::writeCp1251;

namespace {

// Each line is one date expression with a group per date part: 1.2.2014 fits the first, 2014-2-1
// the second. The third line is empty, but together with the key line it makes up the four lines a
// pattern needs; the three-line case in WholeFiles ends in EListError.
const QString kDates = QStringLiteral("(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n");
const QString kPattern = QStringLiteral("FIO;SEX;BIRTHDAY;ADDRESS\r\n") + kDates;
// Fixed so that a value taken from the current time can be compared:
// RowValuesTruncationAndIssueDates expects 14.03.2026 as an issue date.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30));

// outcome keeps its default state if the import was refused, while names is read from the table in
// either case.
struct Imported {
    ImportOutcome outcome;
    QStringList names; // FIO of the rows in the table afterwards
};

class ImportFile : public ::testing::Test {
protected:
    RegisterFolder folder;

    QString csvPath() const { return folder.file(QStringLiteral("list.csv")); }
    QString patternPath() const { return folder.file(QStringLiteral("Defaults/IMPORT.PTN")); }

    Imported run(const QString &pattern, const QString &csv) { return run(folder, pattern, csv); }

    // Both files are written anew for a call and lie in the fixture's folder; target supplies just
    // the table. A refused import is recorded with EXPECT_TRUE and the method goes on, because
    // ASSERT_TRUE cannot be used in a function that returns a value.
    Imported run(RegisterFolder &target, const QString &pattern, const QString &csv)
    {
        writeCp1251(patternPath(), pattern);
        writeCp1251(csvPath(), csv);
        Result<ImportOutcome> result = importPupilList(*target.people, csvPath(), patternPath(), kNow);
        EXPECT_TRUE(result.ok()) << result.message().toStdString();
        Imported out;
        if (result.ok())
            out.outcome = result.value();
        // Lists the whole table, so rows that stood there before the import would show up too.
        for (const QStringList &row : target.rows({"FIO"}))
            out.names << row.front();
        return out;
    }
};

struct FileCase {
    const char *name;
    QString pattern;
    QString csv;
    QStringList names;
    QString errorType; // empty: the import ran to its end
};

// Passing over a record and failing on it are different things. The heading is rejected and the
// import goes on, but 31.02.2014 fits the first expression without being a day of the calendar, so
// it ends the import and the good third record is not reached. A pattern without SEX or BIRTHDAY
// is no failure, it just imports nothing. Empty expressions matter when a date key is present:
// with BIRTHDAY they give ERegExprError, with FIO;SEX alone no error.
TEST_F(ImportFile, WholeFiles)
{
    const QList<FileCase> cases = {
        {"heading line is rejected, the rest imported",
         kPattern,
         "ФИО;Пол;Дата рождения;Адрес\r\nИванов Пётр;м;01.02.2014;\r\nПетрова Анна;ж;2013-12-31;\r\n",
         {"Иванов Пётр", "Петрова Анна"},
         ""},
        {"no SEX key imports nothing", "FIO;BIRTHDAY\r\n" + kDates, "Иванов Пётр;01.02.2014\r\n", {}, ""},
        {"no BIRTHDAY key imports nothing", "FIO;SEX\r\n" + kDates, "Иванов Пётр;м\r\n", {}, ""},
        {"quoted field spanning lines is one record, the next starts after it",
         kPattern,
         "\"Иванов\r\nПётр\";м;01.02.2014;\"ул. Мира;\r\n5\"\r\nСидоров Иван;м;01.02.2014;\r\n",
         {"Иванов\r\nПётр", "Сидоров Иван"},
         ""},
        {"quoted field with separator stays whole",
         kPattern,
         "\"Иванов; Пётр\";м;01.02.2014\r\n",
         {"Иванов; Пётр"},
         ""},
        {"empty lines are records without fields",
         kPattern,
         "\r\n\r\nИванов Пётр;м;01.02.2014\r\n\r\n",
         {"Иванов Пётр"},
         ""},
        {"last line without a line end", kPattern, "Иванов Пётр;м;01.02.2014", {"Иванов Пётр"}, ""},
        {"three-line pattern imports nothing",
         "FIO;SEX;BIRTHDAY\r\n(\\d+)\r\n(\\d+)",
         "Иванов Пётр;м;01.02.2014\r\n",
         {},
         "EListError"},
        {"impossible birthday ends the import",
         kPattern,
         "Иванов Пётр;м;01.02.2014\r\nСидоров Иван;м;31.02.2014\r\nКозлов Олег;м;01.02.2014\r\n",
         {"Иванов Пётр"},
         "EConvertError"},
        {"empty date expression with a date key",
         "FIO;SEX;BIRTHDAY\r\n\r\n\r\n\r\n",
         "Иванов Пётр;м;01.02.2014\r\n",
         {},
         "ERegExprError"},
        {"empty date expressions without a date key", "FIO;SEX\r\n\r\n\r\n\r\n", "Иванов Пётр;м\r\n", {}, ""},
    };
    for (const FileCase &c : cases) {
        // A new table for the case, so that names holds the rows of this case alone.
        RegisterFolder fresh;
        const Imported got = run(fresh, c.pattern, c.csv);
        EXPECT_EQ(got.names, c.names) << c.name;
        // In Qt a null QString equals an empty one, so a case with an empty errorType passes when
        // there is no failure.
        EXPECT_EQ(got.outcome.failure ? got.outcome.failure->error.typeName : QString(), c.errorType) << c.name;
    }
}

TEST_F(ImportFile, QuoteErrorKeepsEarlierRowsAndNamesLineAndPath)
{
    const Imported got = run(kPattern, "Иванов Пётр;м;01.02.2014;\"ул. \"\"Мира\"\"; 5\"\r\n"
                                       "Петрова Анна;ж;01.02.2014\r\n"
                                       "\"Сидоров;м;01.02.2014\r\nеще строка\r\n");
    EXPECT_EQ(got.names, (QStringList{"Иванов Пётр", "Петрова Анна"}));
    ASSERT_TRUE(got.outcome.failure.has_value());
    const ImportFailure &failure = *got.outcome.failure;
    EXPECT_EQ(failure.error.typeName, "EParserError");
    const QString path = QFileInfo(csvPath()).absoluteFilePath();
    EXPECT_EQ(failure.error.message, QStringLiteral("Неверное число кавычек в строке 2 файла %1!").arg(path));
    // The previous record is the one shown.
    const QString head = QStringLiteral("Исключение при импорте на строке\n\"Петрова Анна;ж;01.02.2014\" —\n"
                                        "EParserError -> Неверное число кавычек в строке 2 файла %1!")
                             .arg(path);
    EXPECT_EQ(failure.clipboardText(), head);
    // The box shows the clipboard text and adds a sentence saying that it has been copied there.
    EXPECT_EQ(failure.boxText(), head + "\n\nСообщение помещено в буфер обмена.");
}

// With no record before the failing one there are no fields to show, so the message has an empty
// pair of quotes in their place.
TEST_F(ImportFile, QuoteErrorOnFirstRecordShowsNoFields)
{
    const Imported got = run(kPattern, "\"Иванов;м;01.02.2014\r\n");
    ASSERT_TRUE(got.outcome.failure.has_value());
    EXPECT_TRUE(got.outcome.failure->error.message.contains("строке 0 файла"));
    EXPECT_TRUE(got.outcome.failure->clipboardText().startsWith("Исключение при импорте на строке\n\"\" —\n"));
}

// The record has already been split when its date fails, so the message shows this record and not
// the previous one. Fields that hold a quote or a separator are quoted again, with inner quotes
// doubled, while м and the date stay bare. The message then puts its own pair of quotes around the
// whole record, which is why two stand together at either end.
TEST_F(ImportFile, RecordWithQuotesIsShownRequotedInErrors)
{
    const Imported got = run(kPattern, "\"Ким \"\"Ли\"\"\";м;31.02.2014;\"а;б\"\r\n");
    ASSERT_TRUE(got.outcome.failure.has_value());
    EXPECT_TRUE(got.outcome.failure->clipboardText().contains("\n\"\"Ким \"\"Ли\"\"\";м;31.02.2014;\"а;б\"\" —\n"))
        << got.outcome.failure->clipboardText().toStdString();
}

// LASTLOG is the number of records in the table before the new one, so it starts at 0 where IDX
// starts at 1.
TEST_F(ImportFile, IdxAndLastlogOnEmptyTable)
{
    run(kPattern, "Иванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;01.02.2014\r\n");
    EXPECT_EQ(folder.rows({"IDX", "LASTLOG"}), (QList<QStringList>{{"1", "0"}, {"2", "1"}}));
}

// The live patients have IDX 10 and 3 and the deleted one 4, so the pupils get 11 and 12. LASTLOG
// counts physical records: three stand there before the first pupil, the deleted one among them,
// which gives 3 and then 4.
TEST_F(ImportFile, IdxFollowsLargestIdxAndCountsDeletedRecords)
{
    folder.addPatient(10, "Первый Пациент");
    folder.addPatient(3, "Второй Пациент");
    folder.addPatient(4, "Удалённый Пациент");
    // deleteRecord works on the current record, so the table is first moved to the patient added
    // last.
    ASSERT_TRUE(folder.people->last());
    ASSERT_TRUE(folder.people->deleteRecord().ok());
    run(kPattern, "Иванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;01.02.2014\r\n");
    const QList<QStringList> rows = folder.rows({"IDX", "LASTLOG"});
    ASSERT_EQ(rows.size(), 4);
    // rows() leaves the deleted record out: rows 0 and 1 are the two live patients, and the
    // imported pupils follow.
    EXPECT_EQ(rows.at(2), (QStringList{"11", "3"}));
    EXPECT_EQ(rows.at(3), (QStringList{"12", "4"}));

    // The largest live IDX is 2 here, which alone would lead to 3, the number of the deleted
    // patient. The pupil has to get 4, and LASTLOG 3 counts the deleted record again.
    RegisterFolder second;
    second.addPatient(1, "Первый Пациент");
    second.addPatient(2, "Второй Пациент");
    second.addPatient(3, "Третий Пациент");
    ASSERT_TRUE(second.people->last());
    ASSERT_TRUE(second.people->deleteRecord().ok());
    writeCp1251(patternPath(), kPattern);
    writeCp1251(csvPath(), "Иванов Пётр;м;01.02.2014\r\n");
    ASSERT_TRUE(importPupilList(*second.people, csvPath(), patternPath(), kNow).ok());
    EXPECT_EQ(second.rows({"IDX", "LASTLOG"}).last(), (QStringList{"4", "3"}))
        << "physical count + 1 beats the largest live IDX + 1";
}

TEST_F(ImportFile, RowValuesTruncationAndIssueDates)
{
    const QString pattern =
        QStringLiteral("F;I;O;SEX;BIRTHDAY;ADDRESS;ADDRESS;ADDRESS;INSURANCE;ID;ID_ISSUEDBY\r\n") + kDates;
    run(pattern, "Ли;Ян;;ЖЕН;2014-02-01;г. Орёл;;ул. Мира 5;123456789012345;4510123456789;\r\n");
    const QList<QStringList> rows = folder.rows(
        {"FIO", "SEX", "BIRTHDAY", "ADDRESS", "INSURANCE", "RUPASSPORT", "RUPASSUED", "RUPASSUEDD", "INFO"});
    ASSERT_EQ(rows.size(), 1);
    // The pattern has ID but no ID_ISSUED column, so RUPASSUEDD gets the day of kNow.
    EXPECT_EQ(rows.front(), (QStringList{"Ли Ян", "ж", "01.02.2014", "г. Орёл, ул. Мира 5", "12345678901", "4510123456",
                                         "", "14.03.2026", ""}));
    EXPECT_EQ(rows.front().at(0), "Ли Ян") << "trailing blanks are cut by the table";

    // An issue date that fits no expression neither rejects the record nor ends the import: the
    // pupil is stored with 11.11.1111 in its place.
    RegisterFolder unreadable;
    writeCp1251(patternPath(), QStringLiteral("FIO;SEX;BIRTHDAY;ID_ISSUED\r\n") + kDates);
    writeCp1251(csvPath(), "Иванов Пётр;м;01.02.2014;не знаю\r\n");
    ASSERT_TRUE(importPupilList(*unreadable.people, csvPath(), patternPath(), kNow).ok());
    EXPECT_EQ(unreadable.rows({"RUPASSUEDD"}), (QList<QStringList>{{"11.11.1111"}}));
}

// Both refusals come as a Result that is not ok and names the file. An empty pattern file belongs
// here, unlike a pattern with too few lines, which WholeFiles meets as a failure inside the
// outcome.
TEST_F(ImportFile, FilesThatCannotBeReadImportNothing)
{
    writeCp1251(patternPath(), kPattern);
    const QString missing = folder.file("нет.csv");
    const Result<ImportOutcome> noCsv = importPupilList(*folder.people, missing, patternPath(), kNow);
    ASSERT_FALSE(noCsv.ok());
    EXPECT_TRUE(noCsv.message().contains(missing)) << noCsv.message().toStdString();

    writeCp1251(csvPath(), "Иванов Пётр;м;01.02.2014\r\n");
    writeCp1251(patternPath(), "");
    const Result<ImportOutcome> emptyPattern = importPupilList(*folder.people, csvPath(), patternPath(), kNow);
    ASSERT_FALSE(emptyPattern.ok());
    EXPECT_TRUE(emptyPattern.message().contains("IMPORT.PTN")) << emptyPattern.message().toStdString();
    EXPECT_EQ(folder.rows({"FIO"}).size(), 0);
}

namespace {

// A list long enough to be read on a second thread, and there well ahead of
// the records being appended.
constexpr int kLongList = 9000;

// Padded to four digits, so 5 gives Ученик Номер 0005; the last index, 8999, still fits.
QString longListPupil(int i) { return QStringLiteral("Ученик Номер %1").arg(i, 4, 10, QChar(u'0')); }

// The address carries the index unpadded: 5 gives ул. Мира, 5. The line has no quotes and no
// semicolon inside a field, so it is one record, and the tests below may split it at the
// semicolons.
QString longListLine(int i) { return longListPupil(i) + QStringLiteral(";м;01.02.2014;ул. Мира, %1\r\n").arg(i); }

} // namespace

TEST_F(ImportFile, TableErrorEndsTheImport)
{
    // Names of two letters are rejected, not appended: the table first
    // refuses the record after them, among the first records of the list or
    // deep in it, where the lines are read ahead.
    for (const int rejectedFirst : {0, 5000}) {
        RegisterFolder readOnly;
        // The list can still be parsed and short names rejected without write access; the error
        // comes with the first record that is to be appended.
        readOnly.reopen(dbf::Table::Access::ReadOnly);
        QString csv;
        for (int i = 0; i < kLongList; ++i)
            csv += i < rejectedFirst ? QStringLiteral("Ян;м;01.02.2014\r\n") : longListLine(i);
        const Imported got = run(readOnly, kPattern, csv);
        ASSERT_TRUE(got.outcome.failure.has_value()) << rejectedFirst;
        EXPECT_EQ(got.outcome.failure->error.typeName, "ETableError") << rejectedFirst;
        EXPECT_TRUE(got.names.isEmpty()) << rejectedFirst;
        EXPECT_EQ(got.outcome.imported, 0) << rejectedFirst;
        EXPECT_EQ(got.outcome.rejected, rejectedFirst);
        // The record the table refused, not one the reading had got to meanwhile.
        EXPECT_EQ(got.outcome.linesRead, rejectedFirst + 1);
        // For 5000 rejected lines these are the fields of Ученик Номер 5000, the first name long
        // enough to reach the table.
        EXPECT_EQ(got.outcome.failure->lastFields, (QStringList{longListPupil(rejectedFirst), "м", "01.02.2014",
                                                                QStringLiteral("ул. Мира, %1").arg(rejectedFirst)}));
    }
}

// An error deep in a long list ends the import at its own record: every
// record before it is in the table in the list's order, none after it, and
// the failure names its line and the fields its message shows.
TEST_F(ImportFile, ErrorInALongListEndsTheImportAtItsRecord)
{
    struct DeepCase {
        const char *name;
        int at; // the record replaced by the bad line
        QString badLine;
        QString errorType;
        qint64 linesRead;
        int fieldsOf; // the record whose fields the failure shows; -1 none, kLongList the bad one
    };
    // An open quote is followed for at most this many lines. One more is read before the record is
    // given up, so a quote at index 2500 leaves linesRead at 2500 + limit + 1.
    const qint64 limit = maxRecordLines(folder.people->layout());
    const QString badDate = QStringLiteral("Сидоров Иван;м;31.02.2014\r\n");
    // The lines after this one hold no quotes, so nothing closes it.
    const QString strayQuote = QStringLiteral("\"Сидоров Иван;м;01.02.2014\r\n");
    // A bad date is found after the split, so the record's own fields are shown and linesRead is
    // its index plus 1. A stray quote is found before the split, so the previous record's fields
    // are shown: those of 2499 for a quote at 2500, none for a quote at 0. On the last line the
    // file ends before the limit is reached, and linesRead is the length of the list.
    const QList<DeepCase> cases = {
        {"impossible birthday on the first record", 0, badDate, "EConvertError", 1, kLongList},
        {"impossible birthday among the first records", 2500, badDate, "EConvertError", 2501, kLongList},
        {"impossible birthday deep in the list", 6000, badDate, "EConvertError", 6001, kLongList},
        {"impossible birthday on the last record", kLongList - 1, badDate, "EConvertError", kLongList, kLongList},
        {"stray quote on the first record", 0, strayQuote, "EParserError", limit + 1, -1},
        {"stray quote among the first records", 2500, strayQuote, "EParserError", 2500 + limit + 1, 2499},
        {"stray quote deep in the list", 6000, strayQuote, "EParserError", 6000 + limit + 1, 5999},
        {"stray quote on the last line", kLongList - 1, strayQuote, "EParserError", kLongList, kLongList - 2},
    };
    for (const DeepCase &c : cases) {
        QString csv;
        for (int i = 0; i < kLongList; ++i)
            csv += i == c.at ? c.badLine : longListLine(i);
        RegisterFolder fresh;
        const Imported got = run(fresh, kPattern, csv);
        ASSERT_TRUE(got.outcome.failure.has_value()) << c.name;
        const ImportFailure &failure = *got.outcome.failure;
        EXPECT_EQ(failure.error.typeName, c.errorType) << c.name;
        // The records before the bad one are good and take one line each, so its index is also the
        // number of pupils imported.
        EXPECT_EQ(got.outcome.imported, c.at) << c.name;
        EXPECT_EQ(got.outcome.linesRead, c.linesRead) << c.name;
        QStringList expectedNames;
        for (int i = 0; i < c.at; ++i)
            expectedNames << longListPupil(i);
        EXPECT_EQ(got.names, expectedNames) << c.name;
        // chopped(2) takes off the CR LF before the split.
        const QStringList expectedFields = c.fieldsOf < 0            ? QStringList()
                                           : c.fieldsOf == kLongList ? c.badLine.chopped(2).split(u';')
                                                                     : longListLine(c.fieldsOf).chopped(2).split(u';');
        EXPECT_EQ(failure.lastFields, expectedFields) << c.name;
        // The line named is the one where the quote opened, counted from 0, although reading has
        // gone further. The text checked is the part shared by the message for a quote open at the
        // end of the file and the one for a record past the limit.
        if (c.errorType == "EParserError") {
            EXPECT_TRUE(failure.error.message.contains(QStringLiteral("строке %1 файла").arg(c.at)))
                << c.name << ": " << failure.error.message.toStdString();
        }
    }
}

// Both files come from the source tree, so editing either of them can change the rows expected
// here.
TEST_F(ImportFile, ShippedPatternReadsShippedExample)
{
    const QString source = QStringLiteral(TALVIS_SOURCE_DIR "/assets/Defaults/");
    const Result<ImportOutcome> result =
        importPupilList(*folder.people, source + "example.csv", source + "IMPORT.PTN", kNow);
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    EXPECT_FALSE(result->failure.has_value());
    EXPECT_EQ(folder.rows({"FIO", "SEX", "BIRTHDAY", "ADDRESS"}),
              (QList<QStringList>{
                  {"Иванова Мария Петровна", "ж", "07.05.2014", "г. Орёл, ул. Мира, 5"},
                  {"Семёнов Артём Ильич", "м", "23.11.2014", "г. Орёл, ул. Ленина; д. 12"},
                  {"Ли Ян", "м", "01.02.2014", "г. Орёл"},
                  {"Ёлкина Алёна Сергеевна", "ж", "15.09.2013", "г. Орёл, пер. \"Садовый\", 3"},
              }));
}

// No pattern file exists in the folder, and its path is returned all the same. The working folder
// is neither used for the path nor changed.
TEST(ImportPatternFile, IsFoundInTheProgramFolderWhateverTheWorkingFolder)
{
    QTemporaryDir program;
    QDir().mkpath(program.filePath("Defaults"));
    const QString before = QDir::currentPath();
    EXPECT_EQ(patternFilePath(program.path()), program.filePath("Defaults/IMPORT.PTN"));
    EXPECT_EQ(QDir::currentPath(), before);
}

} // namespace

namespace {

// The user's own pattern wins; without it the shipped one serves; without
// either the user's path is named, so the error says where to put one.
TEST(ImportPatternFile, UserCopyFirstThenTheShippedOne)
{
    // The files are put in place from the least preferred to the most preferred, so each new one
    // has to take over from the one before: the second shipped folder, then the first, then the
    // user's.
    QTemporaryDir dir;
    const QString user = dir.filePath("talvis");
    const QStringList shipped{dir.filePath("build/src"), dir.filePath("usr/share/talvis")};
    QDir().mkpath(user);
    EXPECT_EQ(patternFilePath(user, shipped), user + "/Defaults/IMPORT.PTN");

    // An empty file will do, because the choice depends on the file being there and not on its
    // content. A failed ASSERT_TRUE leaves the lambda but not the test.
    const auto place = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    place(dir.filePath("usr/share/talvis/Defaults/IMPORT.PTN"));
    // build/src is first in the list but has no pattern yet, so it is passed over.
    EXPECT_EQ(patternFilePath(user, shipped), dir.filePath("usr/share/talvis/Defaults/IMPORT.PTN"));
    place(dir.filePath("build/src/Defaults/IMPORT.PTN"));
    EXPECT_EQ(patternFilePath(user, shipped), dir.filePath("build/src/Defaults/IMPORT.PTN"));
    place(user + "/Defaults/IMPORT.PTN");
    EXPECT_EQ(patternFilePath(user, shipped), user + "/Defaults/IMPORT.PTN");
}

} // namespace
