#pragma once

#include "platform/Status.h"

#include <QString>
#include <QStringList>

namespace talvis {

// Folders and file names fixed at start from the command line and the system
// settings. Folder values keep the form they were given in ("Data\") and
// always end with a separator; use paths::toLocal()/resolve() to open them.
struct AppPaths {
    QString programDir; // folder of the program file
    QString workingDir; // working folder at start
    QString dataDir = QStringLiteral("Data\\");
    QString backupDir = QStringLiteral("Backup\\");
    bool legacyIniFileMode = false;
    QString settingsFileName = QStringLiteral("Data\\caliper.ini");
    QString deliverySettingsFileName = QStringLiteral("Data\\Postavka.ini");
    bool debugMode = false;
    // Folders holding the read-only files the program ships ("Defaults/IMPORT.PTN"),
    // searched after the program's folder: beside the built program, or the
    // installed share/talvis.
    QStringList shippedDirs;

    // The data folder as the table files are opened: against the program's folder.
    QString tableFolder() const;
    // A folder value or file name as every other file operation opens it:
    // against the working folder ("Data\\caliper.ini" -> /work/dir/Data/caliper.ini).
    QString inWorkingDir(const QString &name) const;
};

// The user's own folder of the program. On Linux it stands for both the program's
// folder and the working folder, so the register, backups and settings live with
// the user, never in the build tree or beside an installed program.
namespace userfolder {

// $XDG_DATA_HOME/talvis; ~/.local/share/talvis when the variable is unset,
// empty or not absolute (as the XDG base directory rules say).
QString path();
// Creates folder (missing parents as usual) and makes it readable by its owner
// only: it holds personal data.
Status ensure(const QString &folder);
// Where the files shipped with a program in binaryDir are found: beside the
// built program, then in the installed share/talvis (binaryDir being bin/).
QStringList shippedFolders(const QString &binaryDir);
// The first existing file relativeName in folders, matching its folder names
// without regard to letter case; empty when none has it.
QString findShippedFile(const QStringList &folders, const QString &relativeName);

} // namespace userfolder

} // namespace talvis
