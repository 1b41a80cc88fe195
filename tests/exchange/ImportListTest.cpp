// Pupil lists as spreadsheets save them: UTF-8 with or without a byte-order
// mark beside Windows-1251, stray quotes, characters the tables cannot hold,
// lists that cannot be read; and the IDX a new pupil gets in a register with
// deleted patients.
#include "ExchangeFixtures.h"

#include "exchange/import/ImportError.h"
#include "exchange/import/ImportPattern.h"
#include "exchange/import/PupilImport.h"
#include "exchange/import/PupilListReader.h"
#include "shell/AppPaths.h"
#include "talvis-tool/ImportToolCommand.h"

#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace talvis;
using namespace talvis::exchange;
using namespace talvis::tool;
using talvis::test::RegisterFolder;
using talvis::test::writeCp1251;

namespace {

// The key line is followed by three lines for date expressions. 15.09.2013 fits the first and
// 2014-11-23 the second; the third is empty, but its line has to be there.
const QString kPattern = QStringLiteral("FIO;SEX;BIRTHDAY;ADDRESS\r\n(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n"
                                        "(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n");
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 30));
const QByteArray kBom("\xEF\xBB\xBF");

// Writes the bytes as they are, where writeCp1251 encodes a text. Old content is dropped, which
// the tests that write the same path several times rely on. A failed ASSERT leaves this function,
// but the test that called it goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every line of a list as the reader hands it out, and the encoding it chose.
struct ReadBack {
    // Value-initialised, so it is defined even when the list could not be opened.
    PupilListReader::Encoding encoding{};
    QStringList lines;
};

ReadBack readAll(const QString &path)
{
    ReadBack out;
    auto reader = PupilListReader::open(path);
    EXPECT_TRUE(reader.ok()) << reader.message().toStdString();
    if (!reader.ok())
        return out;
    // Asked before the first line is read: the reader settles the encoding when it opens the list,
    // not while lines come in.
    out.encoding = reader.value()->encoding();
    QString line;
    while (reader.value()->readLine(line))
        out.lines << line;
    // readLine returning false does not say by itself whether the list ended or broke off, so the
    // error is checked once the loop is over.
    EXPECT_TRUE(reader.value()->error().isEmpty());
    EXPECT_EQ(reader.value()->linesRead(), out.lines.size());
    return out;
}

TEST(PupilListReader, DecidesTheEncodingFromTheWholeFile)
{
    using Enc = PupilListReader::Encoding;
    const QByteArray russianUtf8 = QStringLiteral("Ёлкина Алёна;ж").toUtf8();
    const QByteArray russian1251 = cp1251::encode(u"Ёлкина Алёна;ж");
    // A file is taken as UTF-8 if all its bytes are valid UTF-8 and some are not ASCII; one bad
    // sequence anywhere makes the whole file Windows-1251. In the long case even the first line,
    // good UTF-8 by itself, is therefore expected garbled, as cp1251::decode of its bytes. Plain
    // ASCII reads the same either way and is reported as Windows-1251 unless a mark stands before
    // it. An empty file has no lines, while a single line end makes one empty line.
    const struct {
        const char *name;
        QByteArray bytes;
        Enc encoding;
        QStringList lines;
    } cases[] = {
        {"Windows-1251 Russian", russian1251, Enc::Windows1251, {"Ёлкина Алёна;ж"}},
        {"UTF-8 Russian", russianUtf8, Enc::Utf8, {"Ёлкина Алёна;ж"}},
        {"UTF-8 with a mark, the mark dropped", kBom + russianUtf8, Enc::Utf8, {"Ёлкина Алёна;ж"}},
        {"a mark before plain ASCII", kBom + "Ivanov;m", Enc::Utf8, {"Ivanov;m"}},
        {"plain ASCII", "Ivanov;m\r\nPetrov;m", Enc::Windows1251, {"Ivanov;m", "Petrov;m"}},
        {"UTF-8 until a Windows-1251 line late in the file",
         russianUtf8 + "\r\n" + QByteArray(200000, 'a') + "\r\n" + russian1251,
         Enc::Windows1251,
         {cp1251::decode(russianUtf8), QString(200000, u'a'), "Ёлкина Алёна;ж"}},
        {"an overlong form is not UTF-8", "\xC0\x80 a", Enc::Windows1251, {cp1251::decode("\xC0\x80 a")}},
        {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", Enc::Windows1251, {cp1251::decode("\xED\xA0\x80")}},
        {"a sequence cut at the end is not UTF-8",
         russianUtf8 + "\xD0",
         Enc::Windows1251,
         {cp1251::decode(russianUtf8 + "\xD0")}},
        {"beyond U+10FFFF is not UTF-8", "\xF4\x90\x80\x80", Enc::Windows1251, {cp1251::decode("\xF4\x90\x80\x80")}},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", Enc::Utf8, {QString::fromUtf8("\xF0\x9F\x98\x80")}},
        {"CR, LF and CR LF ends, an empty line kept", "a\rb\nc\r\n\r\nd", Enc::Windows1251, {"a", "b", "c", "", "d"}},
        {"empty file", "", Enc::Windows1251, {}},
        {"one line end only", "\r\n", Enc::Windows1251, {""}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath("list.csv");
        writeBytes(path, c.bytes);
        const ReadBack got = readAll(path);
        EXPECT_EQ(got.encoding, c.encoding) << c.name;
        EXPECT_EQ(got.lines, c.lines) << c.name;
    }
}

TEST(PupilListReader, LinesAcrossReadPiecesStayWhole)
{
    // The reader takes the file in 64 KiB pieces: a CR LF, a UTF-8 letter and
    // a line may be cut by a piece's end; each is put together again.
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    // With shift 0 there are 65535 x, so the CR is the last byte of the first piece and the LF the
    // first byte of the second. With shift -2 the line end takes bytes 65533 and 65534, and the
    // first ё starts at 65535 with its second byte in the next piece. The second line takes 80000
    // bytes, more than one piece, whatever the shift.
    for (qsizetype shift : {-2, -1, 0, 1, 2}) {
        QByteArray bytes = QByteArray(65536 + shift - 1, 'x') + "\r\n";
        QString expectedSecond;
        for (int i = 0; i < 40000; ++i)
            expectedSecond += QStringLiteral("ё");
        // The last line has no line end and still has to be handed out.
        bytes += expectedSecond.toUtf8() + "\r\nконец";
        writeBytes(path, bytes);
        const ReadBack got = readAll(path);
        EXPECT_EQ(got.encoding, PupilListReader::Encoding::Utf8) << shift;
        ASSERT_EQ(got.lines.size(), 3) << shift;
        EXPECT_EQ(got.lines.at(0).size(), 65536 + shift - 1) << shift;
        EXPECT_EQ(got.lines.at(1), expectedSecond) << shift;
        EXPECT_EQ(got.lines.at(2), "конец") << shift;
    }
}

TEST(PupilListReader, EveryLineEndFoundWhereverItFalls)
{
    // Lines of every ending, short and longer than the stretch searched at a
    // time, one after another in any order: each ends at its own first CR or
    // LF, never at a later one of the other kind.
    const QByteArray ends[] = {"\r", "\n", "\r\n"};
    // The lengths next to 1024 put the line end just before, at and just after that distance; 2048
    // and 5000 go well beyond it. Three endings, seven lengths and three following endings make 63
    // pairs of lines and over 100000 bytes, so the file also runs past one 64 KiB piece.
    const qsizetype lengths[] = {1, 1022, 1023, 1024, 1025, 2048, 5000};
    QByteArray bytes;
    QStringList expected;
    int n = 0;
    for (const QByteArray &end : ends)
        for (qsizetype length : lengths)
            for (const QByteArray &next : ends) {
                // The letter changes from one long line to the next, so a line cut or joined in
                // the wrong place shows in the comparison. Text also stands between any two line
                // ends: a CR directly followed by the LF of the next line would be read as a
                // single CR LF.
                const QByteArray line = QByteArray(length, char('a' + n++ % 26));
                bytes += line + end + "x" + next;
                expected << QString::fromLatin1(line) << "x";
            }
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    writeBytes(path, bytes);
    EXPECT_EQ(readAll(path).lines, expected);
}

TEST(PupilListReader, MissingOrUnreadableListIsRefusedWithItsName)
{
    QTemporaryDir dir;
    // The second path is a folder: it exists, but has to be refused just like the missing file.
    for (const QString &path : {dir.filePath("нет.csv"), dir.path()}) {
        auto reader = PupilListReader::open(path);
        ASSERT_FALSE(reader.ok()) << path.toStdString();
        EXPECT_TRUE(reader.message().contains(QDir::toNativeSeparators(path))) << reader.message().toStdString();
    }
}

TEST(PupilListReader, CharactersOutsideWindows1251)
{
    // A genuine question mark is accepted, so it must not be confused with the one that encoders
    // often put in place of a letter they cannot hold. The emoji takes two UTF-16 units in a
    // QString, yet it is reported as one code point, at the position of its first unit, 3.
    const struct {
        QString text;
        std::optional<char32_t> codePoint;
        qsizetype position;
    } cases[] = {
        {"Ёлкина «Алёна» №5 – €", std::nullopt, 0},
        {"Ли Ян ?", std::nullopt, 0},
        {"Öztürk", U'Ö', 0},
        {"Ким 金", U'金', 4},
        {QString::fromUtf8("Ли \xF0\x9F\x98\x80"), U'\U0001F600', 3},
    };
    for (const auto &c : cases) {
        const auto got = firstCharacterOutsideCp1251(c.text);
        // Fatal on a mismatch, because the lines below read c.codePoint, which has a value just
        // when got has one.
        ASSERT_EQ(got.has_value(), c.codePoint.has_value()) << c.text.toStdString();
        if (got) {
            EXPECT_EQ(got->codePoint, *c.codePoint) << c.text.toStdString();
            EXPECT_EQ(got->position, c.position) << c.text.toStdString();
        }
    }
}

class ImportList : public ::testing::Test {
protected:
    RegisterFolder folder;

    QString csvPath() const { return folder.file(QStringLiteral("list.csv")); }
    QString patternPath() const { return folder.file(QStringLiteral("IMPORT.PTN")); }

    // The list is written as raw bytes so that the test chooses its encoding; the pattern goes out
    // in Windows-1251. Both files lie in the fixture's folder even when target is another one. A
    // refused import is recorded and an empty outcome returned, so the caller's checks still run.
    ImportOutcome runBytes(RegisterFolder &target, const QByteArray &csv, const QString &pattern = kPattern)
    {
        writeCp1251(patternPath(), pattern);
        writeBytes(csvPath(), csv);
        Result<ImportOutcome> result = importPupilList(*target.people, csvPath(), patternPath(), kNow);
        EXPECT_TRUE(result.ok()) << result.message().toStdString();
        return result.ok() ? result.value() : ImportOutcome{};
    }
};

TEST_F(ImportList, Utf8ListsWithAndWithoutMarkImportTheSameRecordsAsTheirWindows1251Twin)
{
    // Girls are told by "ж": read as Windows-1251, a UTF-8 "Ж" is two other
    // letters and every girl would be stored as a boy.
    const QString list = QStringLiteral("Фамилия Имя;Пол;Дата;Адрес\r\n"
                                        "Ёлкина Алёна Сергеевна;Ж;15.09.2013;г. Орёл, пер. «Садовый», 3\r\n"
                                        "Семёнов Артём;муж;2014-11-23;\"ул. Ленина; д. 12\"\r\n"
                                        "Иванова Мария;жен;07.05.2014;№ 5 – кв. 7\r\n");
    const QStringList fields = {"IDX", "FIO", "SEX", "BIRTHDAY", "ADDRESS", "LASTLOG"};
    // The Windows-1251 import sets the standard. Its first row is checked against literal values,
    // and the UTF-8 runs must then give the same rows, field by field. The signs used in the list,
    // such as « and №, exist in Windows-1251, so both encodings can carry it.
    RegisterFolder twin;
    const ImportOutcome base = runBytes(twin, cp1251::encode(list));
    ASSERT_FALSE(base.failure.has_value());
    EXPECT_EQ(base.encoding, "Windows-1251");
    const QList<QStringList> expected = twin.rows(fields);
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(expected.at(0),
              (QStringList{"1", "Ёлкина Алёна Сергеевна", "ж", "15.09.2013", "г. Орёл, пер. «Садовый», 3", "0"}));

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", list.toUtf8()},
        {"UTF-8 with a byte-order mark", kBom + list.toUtf8()},
        {"UTF-8, LF line ends", list.toUtf8().replace("\r\n", "\n")},
    };
    for (const auto &c : cases) {
        RegisterFolder fresh;
        const ImportOutcome got = runBytes(fresh, c.bytes);
        EXPECT_FALSE(got.failure.has_value()) << c.name;
        EXPECT_EQ(got.encoding, "UTF-8") << c.name;
        EXPECT_EQ(got.imported, base.imported) << c.name;
        EXPECT_EQ(got.rejected, base.rejected) << c.name;
        // The heading and three pupils make 4 lines. Neither the mark nor the kind of line end
        // changes the count.
        EXPECT_EQ(got.linesRead, 4) << c.name;
        EXPECT_EQ(fresh.rows(fields), expected) << c.name;
    }
}

TEST_F(ImportList, CharacterWindows1251CannotHoldStopsOnItsLineAndKeepsEarlierRows)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QString shown; // how the message names the character
    } cases[] = {
        {"a Turkish letter",
         QStringLiteral("Иванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;01.02.2014\r\n"
                        "Öztürk Ayşe;ж;01.02.2014\r\nСидоров Иван;м;01.02.2014\r\n")
             .toUtf8(),
         QStringLiteral("символ «Ö» (U+00D6)")},
        {"an emoji after a mark",
         kBom
             + QStringLiteral("Иванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;01.02.2014\r\n"
                              "Ким 😀;ж;01.02.2014\r\n")
                   .toUtf8(),
         QStringLiteral("символ «😀» (U+1F600)")},
        {"bytes that are not UTF-8 after a mark",
         kBom + QStringLiteral("Иванов Пётр;м;01.02.2014\r\nПетрова Анна;ж;01.02.2014\r\n").toUtf8()
             + cp1251::encode(u"Ким Ли;ж;01.02.2014\r\n"),
         QStringLiteral("не читаются как UTF-8")},
    };
    for (const auto &c : cases) {
        RegisterFolder fresh;
        const ImportOutcome got = runBytes(fresh, c.bytes);
        ASSERT_TRUE(got.failure.has_value()) << c.name;
        EXPECT_EQ(got.failure->error.typeName, importerrors::kEncoding) << c.name;
        const QString &message = got.failure->error.message;
        // The number is part of the expected start of the message, so an error reported for a
        // neighbouring line would not pass.
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Строка 2 файла %1").arg(QDir::toNativeSeparators(QFileInfo(csvPath()).absoluteFilePath()))))
            << c.name << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.shown)) << c.name << ": " << message.toStdString();
        EXPECT_EQ(got.imported, 2) << c.name;
        QStringList names;
        for (const QStringList &row : fresh.rows({"FIO"}))
            names << row.front();
        EXPECT_EQ(names, (QStringList{"Иванов Пётр", "Петрова Анна"})) << c.name;
        // Raised before the record is split, as the quote error: the box shows the previous record.
        EXPECT_TRUE(got.failure->clipboardText().contains("\"Петрова Анна;ж;01.02.2014\"")) << c.name;
    }
}

TEST_F(ImportList, RecordLimitFollowsTheWidestTextField)
{
    // ADDRESS and RUPASSUED hold 80 characters: 40 line breaks of two characters each.
    EXPECT_EQ(maxRecordLines(folder.people->layout()), 41);

    // An address of n lines has 3n - 2 characters: one digit per line and two characters per
    // break. Two lines give 4 characters, which fit the field; 41 lines give 121, of which the
    // table keeps the first 80.
    const auto addressOfLines = [](int lines) {
        QStringList parts;
        for (int i = 1; i <= lines; ++i)
            parts << QString::number(i % 10);
        return parts.join(QStringLiteral("\r\n"));
    };
    // 41 lines is the longest record still accepted. The second pupil adds one line to the count
    // and shows that reading goes on correctly after the closing quote.
    for (int lines : {2, 41}) {
        RegisterFolder fresh;
        const ImportOutcome got = runBytes(
            fresh, cp1251::encode(QStringLiteral("Иванов Пётр;м;01.02.2014;\"%1\"\r\nПетрова Анна;ж;01.02.2014\r\n")
                                      .arg(addressOfLines(lines))));
        EXPECT_FALSE(got.failure.has_value()) << lines << " lines";
        EXPECT_EQ(got.imported, 2) << lines << " lines";
        EXPECT_EQ(got.linesRead, lines + 1) << lines << " lines";
        EXPECT_EQ(fresh.rows({"ADDRESS"}).front().front(), addressOfLines(lines).left(80)) << lines << " lines";
    }
    // One line more is refused, although the quote is closed at the end of that very line. The
    // import ends there, so the second pupil is not imported either, even though that record is in
    // order.
    RegisterFolder fresh;
    const ImportOutcome got = runBytes(
        fresh, cp1251::encode(QStringLiteral("Иванов Пётр;м;01.02.2014;\"%1\"\r\nПетрова Анна;ж;01.02.2014\r\n")
                                  .arg(addressOfLines(42))));
    ASSERT_TRUE(got.failure.has_value());
    EXPECT_EQ(got.failure->error.typeName, importerrors::kQuotes);
    EXPECT_TRUE(got.failure->error.message.startsWith("Кавычка, открытая в строке 0 файла "))
        << got.failure->error.message.toStdString();
    EXPECT_EQ(got.imported, 0);
}

TEST_F(ImportList, StrayQuoteStopsOnTheLineWhereItOpenedInsteadOfSwallowingPupils)
{
    // 1 000 pupils; two apostrophes typed as double quotes, on lines 20 and
    // 1 000, used to make one record of the 981 lines between them.
    QString list;
    for (int i = 1; i <= 1000; ++i) {
        const QString surname = (i == 20 || i == 1000) ? QStringLiteral("О\"Нил") : QStringLiteral("Ученик");
        list += QStringLiteral("%1 Пётр %2;м;01.02.2014;ул. Мира\r\n").arg(surname).arg(i);
    }
    const ImportOutcome got = runBytes(folder, cp1251::encode(list));
    ASSERT_TRUE(got.failure.has_value());
    EXPECT_EQ(got.failure->error.typeName, importerrors::kQuotes);
    const QString path = QDir::toNativeSeparators(QFileInfo(csvPath()).absoluteFilePath());
    EXPECT_TRUE(got.failure->error.message.startsWith(
        QStringLiteral("Кавычка, открытая в строке 19 файла %1, не закрыта").arg(path)))
        << got.failure->error.message.toStdString();
    EXPECT_EQ(got.imported, 19) << "the pupils before the quote stay";
    EXPECT_EQ(got.rejected, 0);
    // The limit is 41 lines, so 42 are read from the quote on, and the import stops after 61 of
    // the 1000 lines, long before the second quote.
    EXPECT_EQ(got.linesRead, 19 + 42) << "the record is given up one line past the limit";
    EXPECT_EQ(folder.rows({"FIO"}).size(), 19);
}

TEST_F(ImportList, NewIdxNeverReusesADeletedPatientsIdx)
{
    // IDX 5 belonged to a patient who was removed; his measurements still
    // carry it. Physical count + 1 and the largest live IDX + 1 would both
    // hand it out again on the third pupil.
    folder.addPatient(1, "Первый Пациент");
    folder.addPatient(5, "Удалённый Пациент");
    // Deleting marks the record but leaves it in the table: the first new pupil gets LASTLOG 2,
    // and the IDX of the deleted patient still counts when the next one is chosen.
    ASSERT_TRUE(folder.people->last());
    ASSERT_TRUE(folder.people->deleteRecord().ok());
    QString list;
    for (int i = 1; i <= 4; ++i)
        list += QStringLiteral("Ученица Анна %1;ж;01.02.2014\r\n").arg(i);
    const ImportOutcome got = runBytes(folder, cp1251::encode(list));
    ASSERT_FALSE(got.failure.has_value());
    // The first row is the patient who stayed and has no LASTLOG. The new pupils go on from 6, one
    // past the deleted 5, and their LASTLOG from 2, the number of physical records before the
    // first of them.
    EXPECT_EQ(folder.rows({"IDX", "LASTLOG"}),
              (QList<QStringList>{{"1", ""}, {"6", "2"}, {"7", "3"}, {"8", "4"}, {"9", "5"}}));
}

// talvis-tool import on a data folder that has no register yet.
class ImportToolList : public ::testing::Test {
protected:
    QTemporaryDir root;
    AppPaths paths;

    // Data exists but is empty, so a file found in it later was made by the command.
    void SetUp() override
    {
        paths.programDir = root.path();
        paths.workingDir = root.path();
        QDir().mkpath(root.filePath("Data"));
        writeCp1251(root.filePath("Defaults/IMPORT.PTN"), kPattern);
    }

    // Calls the command inside this process, with strings in place of the standard streams, and
    // returns its exit code. Output is handed back just for the pointers that are given.
    int run(const QStringList &arguments, QString *out = nullptr, QString *err = nullptr)
    {
        QString o, e;
        QTextStream outStream(&o), errStream(&e);
        const int code = runImportCommand(arguments, paths, kNow, outStream, errStream);
        outStream.flush();
        errStream.flush();
        if (out)
            *out = o;
        if (err)
            *err = e;
        return code;
    }
};

// For Data to stay empty, the list and the pattern have to be found readable before the register's
// tables are created. The exit code is 1, and the error text names the file that was refused.
TEST_F(ImportToolList, ListOrPatternThatCannotBeReadCreatesNoTable)
{
    writeCp1251(root.filePath("list.csv"), "Иванов Пётр;м;01.02.2014\r\n");
    const struct {
        const char *name;
        QStringList arguments;
        QString named; // in the message
    } cases[] = {
        {"missing list", {root.filePath("нет.csv")}, "нет.csv"},
        {"a folder given as the list", {root.filePath("Defaults")}, "Defaults"},
        {"missing pattern", {root.filePath("list.csv"), "--pattern", root.filePath("нет.ptn")}, "нет.ptn"},
    };
    // The cases share one root folder, so a table left behind by one would also be found by those
    // after it.
    for (const auto &c : cases) {
        QString err;
        EXPECT_EQ(run(c.arguments, nullptr, &err), 1) << c.name;
        EXPECT_TRUE(err.contains(c.named)) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(QDir(root.filePath("Data")).entryList(QDir::Files).isEmpty())
            << c.name << ": " << QDir(root.filePath("Data")).entryList(QDir::Files).join(' ').toStdString();
    }
}

// The file has 4 lines but 3 records, because the name of the second pupil runs over two lines.
// The heading is the one record skipped, and the summary has to give the number of lines, not of
// records.
TEST_F(ImportToolList, SummaryCountsTheLinesOfTheFileRead)
{
    writeBytes(root.filePath("list.csv"),
               kBom
                   + QStringLiteral("ФИО;Пол;Дата\r\nИванов Пётр;м;01.02.2014\r\n\"Петрова\r\nАнна\";ж;01.02.2014\r\n")
                         .toUtf8());
    QString out;
    EXPECT_EQ(run({root.filePath("list.csv")}, &out), 0);
    EXPECT_EQ(out, "Импортировано пациентов: 2, пропущено записей: 1, прочитано строк файла: 4 (UTF-8)\n");
}

} // namespace

namespace {

// The same three faults through the real talvis-tool, as a school office
// runs it: a fresh program folder per list, no system settings.
struct ToolProgram {
    QTemporaryDir root;

    // The xdg folder stays empty. import() points XDG_CONFIG_DIRS at it, which keeps the machine's
    // own settings out of the run.
    ToolProgram()
    {
        QDir().mkpath(root.filePath("xdg"));
        QDir().mkpath(data());
        writeCp1251(root.filePath("program/Defaults/IMPORT.PTN"), kPattern);
    }
    QString data() const { return root.filePath("program/Data"); }

    // Exit code, standard output and error of talvis-tool import on list bytes.
    std::tuple<int, QString, QString> import(const QByteArray &list)
    {
        writeBytes(root.filePath("list.csv"), list);
        QProcess tool;
        // The rest of the environment is inherited; the two variables inserted lead the tool to
        // this program folder and to the empty settings folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALVIS_PROGRAM_DIR", root.filePath("program"));
        env.insert("XDG_CONFIG_DIRS", root.filePath("xdg"));
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(root.path());
        tool.start(QStringLiteral(TALVIS_BINARY_DIR "/tools/talvis-tool"), {"import", root.filePath("list.csv")});
        // Waits up to 60000 ms, one minute. A timeout is recorded as a failed expectation, and the
        // exit code and output are still collected afterwards.
        EXPECT_TRUE(tool.waitForFinished(60000));
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }

    // Meant to be called after import() has returned, when the tool's process is done with the
    // table. Deleted records do not appear: the last check below expects IDX 1 and 6 to 9, without
    // 5. If the table cannot be opened, the failure is recorded and the result is empty.
    QList<QStringList> rows(const QStringList &fields) const
    {
        QList<QStringList> out;
        auto opened = dbf::Table::open(data(), tables::peopleDef(), dbf::Table::Access::ReadOnly);
        EXPECT_TRUE(opened.ok()) << opened.message().toStdString();
        if (!opened.ok())
            return out;
        for (bool more = opened.value()->first(); more; more = opened.value()->next()) {
            QStringList row;
            for (const QString &field : fields)
                row << opened.value()->displayText(field);
            out << row;
        }
        return out;
    }
};

TEST(ImportThroughTheTool, Utf8TwinsStrayQuoteAndDeletedIdx)
{
    const QString list = QStringLiteral("Ёлкина Алёна;Ж;15.09.2013;г. Орёл\r\nСемёнов Артём;м;2014-11-23;\r\n");
    const QStringList fields = {"IDX", "FIO", "SEX", "BIRTHDAY", "ADDRESS"};
    ToolProgram twin;
    auto [code, out, err] = twin.import(cp1251::encode(list));
    ASSERT_EQ(code, 0) << err.toStdString();
    const QList<QStringList> expected = twin.rows(fields);
    ASSERT_EQ(expected.size(), 2);
    // The list has a capital Ж, and ж here shows that it was recognised. Without this check, two
    // tables that were wrong in the same way would pass the comparison below.
    EXPECT_EQ(expected.front().at(2), "ж");
    for (const QByteArray &bytes : {list.toUtf8(), kBom + list.toUtf8()}) {
        // A program folder of its own for each encoding, so the table starts empty and IDX begins
        // at 1 again, as in the twin.
        ToolProgram utf8;
        std::tie(code, out, err) = utf8.import(bytes);
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_EQ(out, "Импортировано пациентов: 2, пропущено записей: 0, прочитано строк файла: 2 (UTF-8)\n");
        EXPECT_EQ(utf8.rows(fields), expected);
    }

    ToolProgram stray;
    QString pupils;
    for (int i = 1; i <= 100; ++i)
        pupils += QStringLiteral("%1 Пётр %2;м;01.02.2014\r\n").arg(i == 7 || i == 100 ? "О\"Нил" : "Ученик").arg(i);
    std::tie(code, out, err) = stray.import(cp1251::encode(pupils));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(out.startsWith("Импортировано пациентов: 6, пропущено записей: 0, прочитано строк файла: 48 "))
        << out.toStdString();
    EXPECT_TRUE(err.contains("EParserError -> Кавычка, открытая в строке 6 файла ")) << err.toStdString();
    EXPECT_EQ(stray.rows({"FIO"}).size(), 6);

    ToolProgram deleted;
    {
        // The table is opened inside a block of its own, so this process lets go of it before the
        // tool opens it from another one.
        auto opened = dbf::Table::open(deleted.data(), tables::peopleDef());
        ASSERT_TRUE(opened.ok()) << opened.message().toStdString();
        for (int idx : {1, 5}) {
            ASSERT_TRUE(opened.value()->append().ok());
            ASSERT_TRUE(opened.value()->setInteger("IDX", idx).ok());
            ASSERT_TRUE(opened.value()->setText("FIO", QStringLiteral("Пациент %1").arg(idx)).ok());
            ASSERT_TRUE(opened.value()->post().ok());
        }
        ASSERT_TRUE(opened.value()->deleteRecord().ok()); // IDX 5, the current record
    }
    // section() keeps the first four pupils and drops the line end after the last of them, which
    // is put back here. They all come before the quote of pupil 7, so the exit code is 0, and they
    // get IDX 6 to 9, past the deleted 5.
    std::tie(code, out, err) = deleted.import(cp1251::encode(pupils.section("\r\n", 0, 3) + "\r\n"));
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(deleted.rows({"IDX"}), (QList<QStringList>{{"1"}, {"6"}, {"7"}, {"8"}, {"9"}}));
}

} // namespace
