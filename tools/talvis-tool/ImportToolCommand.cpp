/*
 * Imports a pupil list into the register without asking anything. The arguments are sorted into a
 * list path and a pattern path, both files are opened, then the register, and importPupilList does
 * the work on all three. Wrong arguments end with 2, failures with 1.
 */
#include "ImportToolCommand.h"

#include "ToolRegister.h"

#include "exchange/import/ImportPattern.h"
#include "exchange/import/PupilImport.h"
#include "exchange/import/PupilListReader.h"
#include "platform/dbf/Table.h"
#include "shell/AppPaths.h"

#include <QTextStream>

namespace talvis::tool {

using namespace talvis::exchange;

namespace {
const QString kUsage = QStringLiteral("Использование: talvis-tool import ФАЙЛ.csv [--pattern ФАЙЛ_ШАБЛОНА]");
} // namespace

int runImportCommand(const QStringList &arguments, const AppPaths &paths, const QDateTime &now, QTextStream &out,
                     QTextStream &err)
{
    QString csvPath;
    // Set before the loop so that --pattern can replace it; if the option is repeated, the last
    // one counts.
    QString patternPath = patternFilePath(paths.programDir, paths.shippedDirs);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QStringLiteral("--pattern")) {
            // Steps onto the option's value, so the loop does not take it for the list. For "a.csv
            // --pattern p.ptn", i goes from 1 to 2 here and p.ptn becomes the pattern.
            if (++i >= arguments.size()) {
                err << "Не указан файл шаблона после --pattern.\n" << kUsage << '\n';
                return 2;
            }
            patternPath = arguments.at(i);
        } else if (csvPath.isEmpty() && !argument.startsWith(QStringLiteral("--"))) {
            csvPath = argument;
        } else {
            err << "Лишний или неизвестный аргумент: " << argument << '\n' << kUsage << '\n';
            return 2;
        }
    }
    // Reached with no list when, for example, only --pattern and its value were given.
    if (csvPath.isEmpty()) {
        err << kUsage << '\n';
        return 2;
    }

    // The list and the pattern are opened first: one that cannot be read
    // must not leave a new empty register behind.
    Result<std::unique_ptr<PupilListReader>> list = PupilListReader::open(csvPath);
    if (!list) {
        err << list.message() << '\n';
        return 1;
    }
    const Result<ImportPattern> pattern = ImportPattern::load(patternPath);
    if (!pattern) {
        err << pattern.message() << '\n';
        return 1;
    }
    auto people = openRegisterForTool(paths);
    if (!people) {
        err << people.message() << '\n';
        return 1;
    }
    const ImportOutcome outcome = importPupilList(*people.value(), *list.value(), pattern.value(), now);
    // The counts are printed before the failure is looked at, so a run that ends with 1 still
    // shows how many records were imported and rejected.
    out << "Импортировано пациентов: " << outcome.imported << ", пропущено записей: " << outcome.rejected
        << ", прочитано строк файла: " << outcome.linesRead << " (" << outcome.encoding << ")\n";
    if (outcome.failure) {
        err << outcome.failure->clipboardText() << '\n';
        return 1;
    }
    return 0;
}

} // namespace talvis::tool
