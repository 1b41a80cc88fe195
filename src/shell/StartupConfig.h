#pragma once

#include "platform/Status.h"
#include "platform/SystemSettings.h"
#include "shell/AppFormatSettings.h"
#include "shell/AppPaths.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace talvis {

namespace startup {

inline constexpr char kDebugSwitch[] = "/debug";
inline constexpr char kDeviceLog[] = "Caliper.log";
inline constexpr char kSettingsFile[] = "caliper.ini";
inline constexpr char kDeliverySettingsFile[] = "Postavka.ini";
inline constexpr char kDataValue[] = "Data";
inline constexpr char kBackupValue[] = "BackupTo";
inline constexpr char kLegacyIniValue[] = "LegacyIniFile";

// Only the first argument counts, compared without regard to letter case.
bool debugSwitchGiven(const QStringList &argumentsAfterProgram);

// The folder rule: the value as given with "\" appended when it ends in no
// separator; fallback when the value is absent or empty.
QString folderValue(const std::optional<QString> &value, const QString &fallback);

// Reads the data and backup folders from the system settings. Fails,
// naming the value and the type expected, when a value has the wrong type.
Result<AppPaths> readFolders(const SystemSettings &settings, const QString &programDir, const QString &workingDir,
                             bool debugMode);
// Reads the settings-file mode and forms the two settings-file names.
Status readSettingsFileMode(const SystemSettings &settings, AppPaths &paths);
// Both of the above (the program creates the data folder in between).
Result<AppPaths> readConfig(const SystemSettings &settings, const QString &programDir, const QString &workingDir,
                            bool debugMode);

// The folders a start works from.
struct StartFolders {
    QString programDir;      // the tables' base folder
    QString workingDir;      // every other file's base folder
    QStringList shippedDirs; // where the shipped read-only files are (AppPaths::shippedDirs)
};

// The folders of a program file in binaryDir on Linux: program and working
// folder are both the user's folder of the program (userfolder::path()),
// created private when missing.
Result<StartFolders> userStartFolders(const QString &binaryDir);

// The start-up values from the system settings, with the data folder created
// between reading the folders and the settings-file mode. The program and the
// command-line tool both start through here.
Result<AppPaths> prepareFolders(const SystemSettings &settings, const StartFolders &folders, bool debugMode);

// Creates the data folder, one level deep and readable by its owner only,
// resolved against the working folder; succeeds when it exists already.
Status createDataFolder(const AppPaths &paths);

// The bytes the debug start appends to the device log: two line ends, the
// header line with the short date and long time, two more line ends.
QString debugLogHeader(const QDateTime &now, const AppFormatSettings &formats);
Status appendDebugLogHeader(const QString &workingDir, const QDateTime &now, const AppFormatSettings &formats);

} // namespace startup
} // namespace talvis
