#include "ToolRegister.h"

#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/AppPaths.h"
#include "shell/DataFolderLock.h"

#include <QDir>
#include <QFileInfo>

namespace talvis::tool {

Result<std::unique_ptr<dbf::Table>> openRegisterForTool(const AppPaths &paths)
{
    const QString folder = paths.tableFolder();
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (!QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("Папка данных %1 не найдена.").arg(shown));
    // The tool's commands take the folder's lock before they come here; a
    // caller without it still never writes beside another writer.
    if (!DataFolderLock::isHeldHere(folder))
        if (const QString holder = DataFolderLock::holderOf(folder); !holder.isEmpty())
            return Status::failure(DataFolderLock::busyText(folder, holder));
    auto people = dbf::Table::open(folder, tables::peopleDef(), dbf::Table::Access::ReadWrite, true);
    if (!people)
        return people.status();
    people.value()->setCompareOptions(dbf::CompareOptions{true, false});
    return std::move(people.value());
}

} // namespace talvis::tool
