/*
 * Exports the register to a CSV file in a folder beside the program and keeps the status bar and
 * the table's filter in step. The work sits in a lambda, so that its early return on a folder
 * failure still passes through the restoring steps after it. The outcome is held until then and
 * decides whether the closing notice appears.
 */
#include "exchange/export/RegisterExport.h"

#include "exchange/export/ExportTableToCsv.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/dbf/Table.h"

#include <QDir>

namespace talvis::exchange {

QString exportFolder(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("Exported")); }

QString exportFilePath(const QString &programDir)
{
    return QDir(exportFolder(programDir)).filePath(QStringLiteral("People.csv"));
}

Status exportRegister(dbf::Table &people, const QString &programDir, Prompts &prompts, QWidget *owner,
                      const std::function<void(const QString &)> &setStatus)
{
    const auto run = [&]() -> Status {
        const QString folder = exportFolder(programDir);
        QString reason;
        // The folder holds personal data: owner-only access.
        if (!paths::makePrivateFolder(folder, &reason))
            return Status::failure(
                QStringLiteral("Не удалось создать папку %1: %2").arg(QDir::toNativeSeparators(folder), reason));
        // The export walks the records the table shows, so the filter must be off before it
        // starts.
        people.setFiltered(false);
        setStatus(QStringLiteral("Экспорт базы пациентов..."));
        return ExportTableToCsv(people, exportFilePath(programDir), prompts);
    };
    const Status done = run();
    // Needed on the folder failure too, where the filter was never switched off.
    people.setFiltered(true);
    setStatus(QStringLiteral("Выполнено."));
    if (done)
        prompts.notice(owner, QStringLiteral("Завершен экспорт данных базы в формате CSV в ")
                                  + QDir::toNativeSeparators(exportFolder(QDir::cleanPath(programDir))));
    return done;
}

} // namespace talvis::exchange
