/*
 * Turns the stored system settings into the folders and settings-file names a start works with.
 * The full path is prepareFolders(): readFolders() fills an AppPaths, createDataFolder() makes the
 * data folder it names, and readSettingsFileMode() then derives the two file names from its
 * dataDir. readConfig() does the same without creating the folder. The first failing step ends the
 * chain and its Status goes back to the caller.
 */
#include "shell/StartupConfig.h"

#include "platform/Cp1251.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace talvis {

namespace startup {

bool debugSwitchGiven(const QStringList &argumentsAfterProgram)
{
    return !argumentsAfterProgram.isEmpty() && argumentsAfterProgram.first().toLower() == QLatin1String(kDebugSwitch);
}

QString folderValue(const std::optional<QString> &value, const QString &fallback)
{
    // The fallback is returned untouched, so callers pass it with its separator already on.
    if (!value)
        return fallback;
    QString folder = *value;
    // An empty value must not gain a separator: it would become "\" and no longer select the
    // fallback. "Base" becomes "Base\", ready for a file name to be appended directly.
    if (!folder.isEmpty() && !paths::endsWithSeparator(folder))
        folder += u'\\';
    return folder.isEmpty() ? fallback : folder;
}

namespace {

Status wrongType(const QString &name, const QString &expected)
{
    return Status::failure(QStringLiteral("Значение «%1» системных настроек Тальвиса имеет неверный тип: ожидается %2.")
                               .arg(name, expected));
}

// A text value; the INI form turns an unquoted comma into a list, which is
// not a folder name.
Result<std::optional<QString>> textValue(const SystemSettings &settings, const QString &name)
{
    // An absent value is a success holding an empty optional; only a value of another type fails.
    const std::optional<QVariant> v = settings.value(name);
    if (!v)
        return std::optional<QString>();
    if (v->typeId() != QMetaType::QString)
        return wrongType(name, QStringLiteral("строка (имя папки; запятую внутри значения заключите в кавычки)"));
    return std::optional<QString>(v->toString());
}

Result<bool> flagValue(const SystemSettings &settings, const QString &name)
{
    const std::optional<QVariant> v = settings.value(name);
    if (!v)
        return false;
    bool ok = false;
    qlonglong number = 0;
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = v->toLongLong(&ok);
        break;
    case QMetaType::QString:
        // Base 0 lets the prefix choose the base: "10" is ten, "0x10" is 16 and "010" is octal 8.
        number = v->toString().trimmed().toLongLong(&ok, 0);
        break;
    default:
        break;
    }
    // Types not listed above leave ok false and fail here too, as do "-1" and "4294967296"; an
    // absent value has already returned false.
    if (!ok || number < 0 || number > 0xFFFFFFFFLL)
        return wrongType(name, QStringLiteral("32-разрядное число (0 — нет, иное — да)"));
    return number != 0;
}

} // namespace

Result<AppPaths> readFolders(const SystemSettings &settings, const QString &programDir, const QString &workingDir,
                             bool debugMode)
{
    AppPaths paths;
    paths.programDir = programDir;
    paths.workingDir = workingDir;
    paths.debugMode = debugMode;

    auto data = textValue(settings, QLatin1String(kDataValue));
    if (!data)
        return data.status();
    paths.dataDir = folderValue(data.value(), QStringLiteral("Data\\"));

    auto backup = textValue(settings, QLatin1String(kBackupValue));
    if (!backup)
        return backup.status();
    paths.backupDir = folderValue(backup.value(), QStringLiteral("Backup\\"));
    return paths;
}

// Needs paths.dataDir, so it runs after readFolders(). On failure paths is left unchanged.
Status readSettingsFileMode(const SystemSettings &settings, AppPaths &paths)
{
    auto legacy = flagValue(settings, QLatin1String(kLegacyIniValue));
    if (!legacy)
        return legacy.status();
    paths.legacyIniFileMode = legacy.value();
    // With the flag set the names are bare, such as "caliper.ini"; otherwise the default data
    // folder gives "Data\caliper.ini".
    const QString settingsFolder = paths.legacyIniFileMode ? QString() : paths.dataDir;
    paths.settingsFileName = settingsFolder + QLatin1String(kSettingsFile);
    paths.deliverySettingsFileName = settingsFolder + QLatin1String(kDeliverySettingsFile);
    return Status::success();
}

Result<AppPaths> readConfig(const SystemSettings &settings, const QString &programDir, const QString &workingDir,
                            bool debugMode)
{
    Result<AppPaths> paths = readFolders(settings, programDir, workingDir, debugMode);
    if (!paths)
        return paths;
    if (Status mode = readSettingsFileMode(settings, paths.value()); !mode)
        return mode;
    return paths;
}

Result<StartFolders> userStartFolders(const QString &binaryDir)
{
    const QString folder = userfolder::path();
    if (Status made = userfolder::ensure(folder); !made)
        return made;
    StartFolders folders;
    folders.programDir = folder;
    folders.workingDir = folder;
    folders.shippedDirs = userfolder::shippedFolders(binaryDir);
    return folders;
}

Result<AppPaths> prepareFolders(const SystemSettings &settings, const StartFolders &folders, bool debugMode)
{
    Result<AppPaths> paths = readFolders(settings, folders.programDir, folders.workingDir, debugMode);
    if (!paths)
        return paths;
    // readFolders() does not fill shippedDirs, so it is carried over here.
    paths.value().shippedDirs = folders.shippedDirs;
    if (Status created = createDataFolder(paths.value()); !created)
        return created;
    // A settings-file flag of the wrong type is therefore reported only after the data folder
    // exists.
    if (Status mode = readSettingsFileMode(settings, paths.value()); !mode)
        return mode;
    return paths;
}

Status createDataFolder(const AppPaths &paths)
{
    const QString folder = paths.inWorkingDir(paths.dataDir);
    // A folder already there keeps its permissions; a plain file of that name does not pass
    // isDir() and goes on to the creation attempt.
    if (QFileInfo(folder).isDir())
        return Status::success();
    QString reason;
    // The parameter called paths does not hide the namespace here: a name before "::" is looked up
    // only among namespaces, classes and enumerations.
    if (!paths::makePrivateFolder(folder, &reason))
        return Status::failure(QStringLiteral("Не удалось создать папку данных %1: %2.\nПрограмма будет закрыта.")
                                   .arg(QDir::toNativeSeparators(folder), reason));
    return Status::success();
}

QString debugLogHeader(const QDateTime &now, const AppFormatSettings &formats)
{
    return QStringLiteral("\r\n\r\n============== DEVICES INPUT LOG AT ") + formats.shortDate(now.date()) + u' '
           + formats.longTime(now.time()) + QStringLiteral(" ==============\r\n\r\n");
}

Status appendDebugLogHeader(const QString &workingDir, const QDateTime &now, const AppFormatSettings &formats)
{
    return cp1251::appendText(QDir(workingDir).filePath(QLatin1String(kDeviceLog)), debugLogHeader(now, formats));
}

} // namespace startup
} // namespace talvis
