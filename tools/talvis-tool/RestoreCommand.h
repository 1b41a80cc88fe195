#pragma once

#include <QStringList>
#include <QTextStream>

namespace talvis {
struct AppPaths;
}

// talvis-tool backups: the archives of the backup folder, newest first, one a
// line: file name, date and time, size in bytes, patients, measurements
// (tab-separated; an archive that cannot be restored says why instead).
int runBackupsCommand(const talvis::AppPaths &paths, QTextStream &out, QTextStream &err);

// talvis-tool restore ARCHIVE: checks the archive, saves the current data in
// a safety archive and puts the archive's data in place of the data folder.
// The caller holds the data folder's lock.
int runRestoreCommand(const QStringList &arguments, const talvis::AppPaths &paths, QTextStream &out, QTextStream &err);
