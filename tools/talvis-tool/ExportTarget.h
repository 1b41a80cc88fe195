#pragma once

#include "platform/Status.h"

#include <QString>
#include <QStringList>

namespace talvis::tool {

// Refuses an export target that is one of the table, memo or index files
// (.dbf, .dbt, .mdx) of the given data folders, however it is spelt: through
// a symbolic link, with "./" or "..", or with another letter case of a
// folder or the name (the measurement folder "data" is found whatever its
// case, and on Windows every name is). Writing the CSV there would replace
// the register itself.
Status checkExportTarget(const QString &target, const QStringList &dataFolders);

} // namespace talvis::tool
