#include "platform/dbf/OpenAhead.h"

#include "platform/Paths.h"
#include "platform/dbf/TableStore.h"

#include <QDir>

namespace talvis::dbf {

std::shared_ptr<const void> openAhead(const QString &folder, const TableDef &def)
{
    // The path as Table::open() makes it, so that open finds this store.
    return TableStore::openAhead(QDir(paths::toLocal(folder)).filePath(def.fileName));
}

} // namespace talvis::dbf
