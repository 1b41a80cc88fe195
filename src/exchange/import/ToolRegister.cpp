/*
 * Opens the register's people table read-write, creating nothing itself when the data folder is
 * absent or held by another running instance: both cases come back as a failure text that names
 * the folder.
 */
#include "exchange/import/ToolRegister.h"

#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/AppPaths.h"
#include "shell/InstanceGuard.h"

#include <QDir>
#include <QFileInfo>

namespace talvis::exchange {

Result<std::unique_ptr<dbf::Table>> openRegisterForTool(const AppPaths &paths)
{
    const QString folder = paths.tableFolder();
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (!QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("Папка данных %1 не найдена.").arg(shown));
    // Tested before the open, because the table is opened for writing and two writers must not
    // share the folder.
    if (InstanceGuard::isHeldByAnother(folder))
        return Status::failure(
            QStringLiteral("Папка данных %1 занята запущенной программой Тальвис. Закройте программу и повторите.")
                .arg(shown));
    auto people = dbf::Table::open(folder, tables::peopleDef(), dbf::Table::Access::ReadWrite, true);
    if (!people)
        return people.status();
    people.value()->setCompareOptions(dbf::CompareOptions{true, false});
    return std::move(people.value());
}

} // namespace talvis::exchange
