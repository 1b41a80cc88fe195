/*
 * Writes the register to a CSV file in a fixed order: arguments, target path, check of that path,
 * opening the table, writing. Each step reports its failure on err and ends the run, so the
 * register is opened only for a target that passed the check.
 */
#include "ExportToolCommand.h"

#include "ExportTarget.h"
#include "ToolRegister.h"

#include "exchange/export/ExportTableToCsv.h"
#include "exchange/export/RegisterExport.h"
#include "platform/Paths.h"
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "shell/AppPaths.h"

#include <QDir>
#include <QTextStream>

namespace talvis::tool {

using namespace talvis::exchange;

int runExportCommand(const QStringList &arguments, const AppPaths &paths, QTextStream &out, QTextStream &err)
{
    if (arguments.size() > 1 || (!arguments.isEmpty() && arguments.front().startsWith(QStringLiteral("--")))) {
        err << "Использование: talvis-tool export [ФАЙЛ.csv]\n";
        return 2;
    }
    // value(0) is empty when there are no arguments, so a missing and an empty file name both lead
    // to the default file, whose folder is made first.
    QString file = arguments.value(0);
    if (file.isEmpty()) {
        const QString folder = exportFolder(paths.programDir);
        QString reason;
        if (!paths::makePrivateFolder(folder, &reason)) {
            err << "Не удалось создать папку " << QDir::toNativeSeparators(folder) << ": " << reason << '\n';
            return 1;
        }
        file = exportFilePath(paths.programDir);
    }

    if (Status allowed = checkExportTarget(file, {paths.tableFolder(), measurementFolderOf(paths.programDir)});
        !allowed) {
        err << allowed.message() << '\n';
        return 1;
    }
    auto people = openRegisterForTool(paths);
    if (!people) {
        err << people.message() << '\n';
        return 1;
    }
    const Result<CsvWriteOutcome> written = writeTableToCsv(*people.value(), file);
    // Failure comes in two forms, an error in the Result or an errorType inside the outcome. Both
    // are ruled out before the record count is reported as a success.
    if (!written) {
        err << written.message() << '\n';
        return 1;
    }
    if (written->errorType) {
        err << exportFailureText(*written->errorType, written->errorMessage) << '\n';
        return 1;
    }
    out << "Экспортировано пациентов: " << written->records << " в файл " << QDir::toNativeSeparators(file) << '\n';
    return 0;
}

} // namespace talvis::tool
