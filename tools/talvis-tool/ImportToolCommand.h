#pragma once

#include <QDateTime>
#include <QStringList>

class QTextStream;

namespace talvis {
struct AppPaths;
}

namespace talvis::tool {

// talvis-tool import CSV [--pattern FILE]: the pupil-list import of the
// "Импорт" button on the data folder of paths, without questions. The pattern
// defaults to Defaults/IMPORT.PTN in the program's folder, else the shipped one. Returns the exit
// code: 0 done, 1 failed (the reason on err), 2 wrong arguments.
int runImportCommand(const QStringList &arguments, const AppPaths &paths, const QDateTime &now, QTextStream &out,
                     QTextStream &err);

} // namespace talvis::tool
