#include "exchange/import/PupilImport.h"

#include "exchange/import/CsvSplitter.h"
#include "exchange/import/ImportPattern.h"
#include "exchange/import/ImportRules.h"
#include "exchange/import/PupilAppender.h"
#include "platform/Cp1251.h"
#include "platform/DateFormat.h"

#include <QDir>
#include <QFileInfo>

namespace talvis::exchange {

namespace {

const QString kBoxHead = QStringLiteral("Исключение при импорте на строке\n\"%1\" —\n%2 -> %3");
const QString kBoxTail = QStringLiteral("\n\nСообщение помещено в буфер обмена.");

} // namespace

QString ImportFailure::clipboardText() const
{
    return kBoxHead.arg(joinFieldsForDisplay(lastFields), error.typeName, error.message);
}

QString ImportFailure::boxText() const
{
    return clipboardText() + kBoxTail;
}

QString importQuestion(const QDate &today)
{
    return QStringLiteral("Начать импорт на активную дату (") + dates::format(today) + QStringLiteral(")?");
}

Result<ImportOutcome> importPupilList(dbf::Table &people, const QString &csvPath,
                                      const QString &patternPath, const QDateTime &now)
{
    Result<QStringList> lines = cp1251::readLines(csvPath);
    if (!lines)
        return lines.status();
    Result<ImportPattern> pattern = ImportPattern::load(patternPath);
    if (!pattern)
        return pattern.status();

    const QString fullCsvPath = QDir::toNativeSeparators(QFileInfo(csvPath).absoluteFilePath());
    const ImportRules rules(pattern.value(), now.date());
    PupilAppender appender(people);
    ImportOutcome outcome;
    QStringList fields;
    ImportedPupil pupil;

    const QStringList &csv = lines.value();
    const qsizetype count = csv.size();
    qsizetype index = 0;
    while (index < count) {
        const qsizetype firstLine = index;
        QString record = csv.at(index);
        qsizetype quotes = countQuotes(record);
        bool unbalanced = false;
        while (quotes % 2 != 0) {
            if (++index >= count) {
                unbalanced = true;
                break;
            }
            record += QStringLiteral("\r\n");
            record += csv.at(index);
            quotes += countQuotes(csv.at(index));
        }
        if (unbalanced) {
            // Raised before the record is split: the message shows the previous record.
            outcome.failure = ImportFailure{
                fields,
                {importerrors::kQuotes,
                 QStringLiteral("Неверное число кавычек в строке %1 файла %2!").arg(firstLine).arg(fullCsvPath)}};
            break;
        }
        fields = splitCsvRecord(record);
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
        ++index;
    }
    if (Status finished = appender.finish(); !finished && !outcome.failure)
        outcome.failure = ImportFailure{fields, {importerrors::kTable, finished.message()}};
    return outcome;
}

} // namespace talvis::exchange
