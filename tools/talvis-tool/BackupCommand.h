#pragma once

#include <QTextStream>

namespace talvis {
struct AppPaths;
}

// talvis-tool backup: the work the program does when its window closes (index
// files of the data folder deleted, a dated archive of the data written to the
// backup folder), for scripts and for a machine whose program was not closed
// normally. The caller holds the data folder's lock, so the archive never
// catches a table half-written by another writer.
int runBackupCommand(const talvis::AppPaths &paths, QTextStream &out, QTextStream &err);
