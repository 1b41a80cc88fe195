/*
 * Runs one import from start to finish and words its messages. Physical lines come from the
 * reader, are joined into a record while a quote is open, then split into fields, turned into a
 * pupil by the rules and appended if accepted. The first failure stops the loop, and rows appended
 * before it stay. The field list outlives each pass of the loop, because a failure shows the
 * record last split. The overload taking paths only opens the list, loads the pattern and hands
 * both on.
 */
#include "exchange/import/PupilImport.h"

#include "exchange/import/CsvSplitter.h"
#include "exchange/import/ImportPattern.h"
#include "exchange/import/ImportRules.h"
#include "exchange/import/PupilAppender.h"
#include "exchange/import/PupilListReader.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"
#include "platform/dbf/Table.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace talvis::exchange {

namespace {

const QString kBoxHead = QStringLiteral("Исключение при импорте на строке\n\"%1\" —\n%2 -> %3");
const QString kBoxTail = QStringLiteral("\n\nСообщение помещено в буфер обмена.");

} // namespace

QString ImportFailure::clipboardText() const
{
    // One arg call fills all three places in a single pass, so a "%2" inside the imported fields
    // is shown as it stands and not replaced.
    return kBoxHead.arg(joinFieldsForDisplay(lastFields), error.typeName, error.message);
}

QString ImportFailure::boxText() const { return clipboardText() + kBoxTail; }

QString importQuestion(const QDate &today)
{
    return QStringLiteral("Начать импорт на активную дату (") + dates::format(today) + QStringLiteral(")?");
}

qsizetype maxRecordLines(const dbf::RecordLayout &layout)
{
    int widest = 0;
    for (const dbf::FieldLayout &field : layout.fields)
        if (field.type == dbf::FieldType::Character)
            widest = std::max(widest, field.length);
    // The 1 is the line the record starts on, the rest its possible line breaks: a widest field of
    // 100 gives 51 lines. Without a text field the limit is 1, so no record may go on to a second
    // line.
    return 1 + widest / 2;
}

namespace {

// The character as the error names it.
QString characterName(char32_t codePoint)
{
    // Decoding UTF-8 puts U+FFFD in place of bytes it cannot read, so showing the character itself
    // would tell the user nothing.
    if (codePoint == 0xFFFD)
        return QStringLiteral("байты, которые не читаются как UTF-8, нельзя сохранить");
    const QString hex = QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0');
    return QStringLiteral("символ «%1» (U+%2) нельзя сохранить в кодировке Windows-1251")
        .arg(QString::fromUcs4(&codePoint, 1), hex);
}

} // namespace

ImportOutcome importPupilList(dbf::Table &people, PupilListReader &list, const ImportPattern &pattern,
                              const QDateTime &now)
{
    // The rules keep a reference to the pattern, which must therefore outlive them.
    const ImportRules rules(pattern, now.date());
    const qsizetype maxLines = maxRecordLines(people.layout());
    const bool checkCharacters = list.encoding() == PupilListReader::Encoding::Utf8;
    // The appender opens its write batch here. Failures below leave the loop with break instead of
    // returning, so that finish() is still reached.
    PupilAppender appender(people);
    ImportOutcome outcome;
    outcome.encoding = list.encodingName();
    QStringList fields;
    ImportedPupil pupil;
    QString line;

    // The next physical line; a failure (read error, a character the tables
    // cannot hold) is raised before the record is split, so the message shows
    // the previous record, as the quote error does.
    const auto nextLine = [&]() -> bool {
        if (!list.readLine(line)) {
            // False alone also means a normal end of the list; only a set failure tells the two
            // apart.
            if (!list.error().isEmpty())
                outcome.failure = ImportFailure{fields, {importerrors::kRead, list.error()}};
            return false;
        }
        if (checkCharacters) {
            if (const auto outside = firstCharacterOutsideCp1251(line)) {
                outcome.failure = ImportFailure{
                    fields,
                    {importerrors::kEncoding,
                     QStringLiteral("Строка %1 файла %2, позиция %3: %4. "
                                    "Предыдущие записи импортированы.")
                         .arg(QString::number(list.linesRead() - 1), list.shownPath(),
                              QString::number(outside->position + 1), characterName(outside->codePoint))}};
                return false;
            }
        }
        return true;
    };

    while (!outcome.failure && nextLine()) {
        const qint64 firstLine = list.linesRead() - 1;
        QString record = line;
        qsizetype quotes = countQuotes(record);
        // An odd count means a quoted field is still open. A doubled quote inside a field adds two
        // and leaves the parity alone.
        while (quotes % 2 != 0) {
            if (!nextLine()) {
                // A read or encoding failure set by nextLine is the real cause and must not be
                // replaced by the quote message.
                if (!outcome.failure)
                    outcome.failure = ImportFailure{
                        fields,
                        {importerrors::kQuotes, QStringLiteral("Неверное число кавычек в строке %1 файла %2!")
                                                    .arg(firstLine)
                                                    .arg(list.shownPath())}};
                break;
            }
            // The difference is the number of lines in this record so far: 1 after its first line.
            // With a limit of 51, reading the 52nd ends the import.
            if (list.linesRead() - firstLine > maxLines) {
                outcome.failure = ImportFailure{
                    fields,
                    {importerrors::kQuotes,
                     QStringLiteral("Кавычка, открытая в строке %1 файла %2, не закрыта и в следующих строках "
                                    "(предел записи — строк: %3): столько не вмещает ни одно поле. "
                                    "Проверьте кавычки в этой строке.")
                         .arg(QString::number(firstLine), list.shownPath(), QString::number(maxLines))}};
                break;
            }
            // Always CR LF, whatever ended the line in the list, which is the two characters per
            // break that maxRecordLines counts on.
            record += QStringLiteral("\r\n");
            record += line;
            quotes += countQuotes(line);
        }
        if (outcome.failure)
            break;
        // The pupil read from the record before shares its texts with the
        // fields; let go of first, the split writes over their room.
        pupil = ImportedPupil{};
        // From here on a failure shows this record; until now fields held the one before.
        splitCsvRecordInto(record, fields);
        if (auto error = rules.read(fields, pupil)) {
            outcome.failure = ImportFailure{fields, *error};
            break;
        }
        if (ImportRules::accepts(pupil)) {
            if (Status added = appender.append(pupil); !added) {
                outcome.failure = ImportFailure{fields, {importerrors::kTable, added.message()}};
                break;
            }
            ++outcome.imported;
        } else {
            ++outcome.rejected;
        }
    }
    outcome.linesRead = list.linesRead();
    // Runs after a failure too, since the rows already appended still have to be flushed. Its own
    // error is reported only if nothing failed earlier.
    if (Status finished = appender.finish(); !finished && !outcome.failure)
        outcome.failure = ImportFailure{fields, {importerrors::kTable, finished.message()}};
    return outcome;
}

Result<ImportOutcome> importPupilList(dbf::Table &people, const QString &csvPath, const QString &patternPath,
                                      const QDateTime &now)
{
    Result<std::unique_ptr<PupilListReader>> list = PupilListReader::open(csvPath);
    if (!list)
        return list.status();
    // Loaded before the import starts, so a bad pattern leaves the table untouched.
    Result<ImportPattern> pattern = ImportPattern::load(patternPath);
    if (!pattern)
        return pattern.status();
    return importPupilList(people, *list.value(), pattern.value(), now);
}

} // namespace talvis::exchange
