#pragma once

#include <QStringList>

class QTextStream;

namespace talvis {
struct AppPaths;
}

namespace talvis::tool {

// talvis-tool export [FILE]: the register of the data folder of paths as CSV,
// like the "Экспорт" button; FILE defaults to Exported/People.csv in the
// program's folder. Returns the exit code: 0 done, 1 failed (the reason on
// err), 2 wrong arguments.
int runExportCommand(const QStringList &arguments, const AppPaths &paths, QTextStream &out, QTextStream &err);

} // namespace talvis::tool
