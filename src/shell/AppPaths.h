#pragma once

#include <QString>

namespace talvis {

// Folders and file names fixed at start from the command line and the system
// settings. Folder values keep the form they were given in ("Data\") and
// always end with a separator; use paths::toLocal()/resolve() to open them.
struct AppPaths {
    QString programDir;        // folder of the program file
    QString workingDir;        // working folder at start
    QString dataDir = QStringLiteral("Data\\");
    QString backupDir = QStringLiteral("Backup\\");
    bool legacyIniFileMode = false;
    QString settingsFileName = QStringLiteral("Data\\caliper.ini");
    QString deliverySettingsFileName = QStringLiteral("Data\\Postavka.ini");
    bool debugMode = false;

    // The data folder as the table files are opened: against the program's folder.
    QString tableFolder() const;
    // A folder value or file name as every other file operation opens it:
    // against the working folder ("Data\\caliper.ini" -> /work/dir/Data/caliper.ini).
    QString inWorkingDir(const QString &name) const;
};

} // namespace talvis
