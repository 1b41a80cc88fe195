/*
 * Checks the steps that turn system settings and command line arguments into the program's
 * folders, settings file names and debug log. Most tests feed readConfig from a map in memory, and
 * one reads a real configuration file to cover its syntax. The resulting AppPaths keeps folder
 * names as configured, with a closing separator, and resolves them to full paths only on request,
 * against the program or the working folder. The remaining tests create the data folder and append
 * debug headers in temporary folders.
 */
#include "shell/StartupConfig.h"
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

using namespace talvis;

namespace {

// Stands in for the configuration file. Names must match exactly here, whereas the file-backed
// settings tested further down ignore letter case.
class MapSettings final : public SystemSettings {
public:
    QMap<QString, QVariant> values;
    std::optional<QVariant> value(const QString &name) const override
    {
        // QMap::value returns a default QVariant for an unknown name, so contains() is asked
        // first. An absent value then becomes nullopt and stays distinct from one that is present
        // but empty.
        if (values.contains(name))
            return values.value(name);
        return std::nullopt;
    }
};

// Uses the same file name on each call, so a second call in one folder replaces the first content.
// The file is closed on return, before the caller opens the path. EXPECT is used because ASSERT
// cannot leave a function that returns a value.
QString writeIni(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(QStringLiteral("Caliper.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

} // namespace

TEST(StartupConfig, FolderAndSettingsFileRules)
{
    // A folder name without a closing separator gets a backslash, so /srv/arch becomes
    // "/srv/arch\", while one that ends in a slash, such as D:/Med/, stays as it is. Empty and
    // absent values both give the defaults. The settings files normally sit in the data folder; in
    // legacy mode their names stand alone, even when Data is set to Base. Legacy mode is on for
    // "1", the number 7 and the hexadecimal "0x1", and off for "0".
    const struct {
        const char *name;
        QMap<QString, QVariant> values;
        const char *dataDir, *backupDir, *settingsFile, *deliveryFile;
        bool legacy;
    } cases[] = {
        {"no values at all", {}, "Data\\", "Backup\\", "Data\\caliper.ini", "Data\\Postavka.ini", false},
        {"no trailing separator",
         {{"Data", QStringLiteral("D:\\Med")}},
         "D:\\Med\\",
         "Backup\\",
         "D:\\Med\\caliper.ini",
         "D:\\Med\\Postavka.ini",
         false},
        {"trailing slash kept",
         {{"Data", QStringLiteral("D:/Med/")}},
         "D:/Med/",
         "Backup\\",
         "D:/Med/caliper.ini",
         "D:/Med/Postavka.ini",
         false},
        {"empty value",
         {{"Data", QString()}, {"BackupTo", QString()}},
         "Data\\",
         "Backup\\",
         "Data\\caliper.ini",
         "Data\\Postavka.ini",
         false},
        {"backup folder",
         {{"BackupTo", QStringLiteral("/srv/arch")}},
         "Data\\",
         "/srv/arch\\",
         "Data\\caliper.ini",
         "Data\\Postavka.ini",
         false},
        {"legacy settings files",
         {{"LegacyIniFile", QStringLiteral("1")}, {"Data", QStringLiteral("Base")}},
         "Base\\",
         "Backup\\",
         "caliper.ini",
         "Postavka.ini",
         true},
        {"legacy off",
         {{"LegacyIniFile", QStringLiteral("0")}},
         "Data\\",
         "Backup\\",
         "Data\\caliper.ini",
         "Data\\Postavka.ini",
         false},
        {"legacy as a number", {{"LegacyIniFile", 7}}, "Data\\", "Backup\\", "caliper.ini", "Postavka.ini", true},
        {"legacy in hex",
         {{"LegacyIniFile", QStringLiteral("0x1")}},
         "Data\\",
         "Backup\\",
         "caliper.ini",
         "Postavka.ini",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MapSettings settings;
        settings.values = c.values;
        Result<AppPaths> paths =
            startup::readConfig(settings, QStringLiteral("/opt/talvis"), QStringLiteral("/home/nurse"), false);
        ASSERT_TRUE(paths.ok()) << paths.message().toStdString();
        // The text is compared as configured, with its mix of slashes; nothing is resolved at this
        // stage.
        EXPECT_EQ(paths->dataDir, QString::fromUtf8(c.dataDir));
        EXPECT_EQ(paths->backupDir, QString::fromUtf8(c.backupDir));
        EXPECT_EQ(paths->settingsFileName, QString::fromUtf8(c.settingsFile));
        EXPECT_EQ(paths->deliverySettingsFileName, QString::fromUtf8(c.deliveryFile));
        EXPECT_EQ(paths->legacyIniFileMode, c.legacy);
        EXPECT_EQ(paths->programDir, QStringLiteral("/opt/talvis"));
        EXPECT_EQ(paths->workingDir, QStringLiteral("/home/nurse"));
    }
}

// The two bases differ on purpose. The default "Data\" gives /opt/talvis/Data for the tables,
// below the program folder, but "Data\caliper.ini" gives /home/nurse/Data/caliper.ini, below the
// working folder. Backslashes turn into slashes on the way.
TEST(StartupConfig, RelativeFoldersResolveAgainstTheirOwnBase)
{
    MapSettings settings;
    Result<AppPaths> paths =
        startup::readConfig(settings, QStringLiteral("/opt/talvis"), QStringLiteral("/home/nurse"), false);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(paths->tableFolder(), QStringLiteral("/opt/talvis/Data"));
    EXPECT_EQ(paths->inWorkingDir(paths->settingsFileName), QStringLiteral("/home/nurse/Data/caliper.ini"));
    // An absolute folder ignores both bases, so the two functions now agree, and the separator
    // added at the end is gone from the results.
    settings.values.insert(QStringLiteral("Data"), QStringLiteral("/srv/med"));
    paths = startup::readConfig(settings, QStringLiteral("/opt/talvis"), QStringLiteral("/home/nurse"), false);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(paths->tableFolder(), QStringLiteral("/srv/med"));
    EXPECT_EQ(paths->inWorkingDir(paths->dataDir), QStringLiteral("/srv/med"));
}

// A value of the wrong type is refused and not converted: the number 5 does not become a folder
// called 5. The message must quote the value's name and say which type was expected, "строка" for
// text or "число" for a number. 99999999999 consists of digits only but is above 4294967295, the
// largest 32-bit number, and is refused like a word.
TEST(StartupConfig, ValueOfWrongTypeNamesValueAndExpectation)
{
    const struct {
        const char *value;
        QVariant content;
        const char *expected;
    } cases[] = {
        {"Data", QStringList{QStringLiteral("D:\\Med"), QStringLiteral("School")}, "строка"},
        {"BackupTo", 5, "строка"},
        {"LegacyIniFile", QStringLiteral("да"), "число"},
        {"LegacyIniFile", QStringLiteral("99999999999"), "число"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        MapSettings settings;
        settings.values.insert(QString::fromUtf8(c.value), c.content);
        Result<AppPaths> paths = startup::readConfig(settings, QStringLiteral("/p"), QStringLiteral("/w"), false);
        ASSERT_FALSE(paths.ok());
        EXPECT_TRUE(paths.message().contains(QStringLiteral("«%1»").arg(QString::fromUtf8(c.value))))
            << paths.message().toStdString();
        EXPECT_TRUE(paths.message().contains(QString::fromUtf8(c.expected))) << paths.message().toStdString();
    }
}

TEST(StartupConfig, ReadsTheSettingsFileFormat)
{
    QTemporaryDir dir;
    // Backslashes are escapes in this format: the README tells to double
    // them or use "/". Value names match whatever their letter case.
    const QString path = writeIni(dir, "data=\"D:\\\\Med\"\nBACKUPTO=/srv/backup/\nLegacyIniFile=1\n");
    QSettingsSystemSettings settings(path);
    Result<AppPaths> paths = startup::readConfig(settings, QStringLiteral("/p"), QStringLiteral("/w"), false);
    ASSERT_TRUE(paths.ok()) << paths.message().toStdString();
    // Four backslashes in the C++ literal are two in the file and one in the value, so D:\Med is
    // read and then gets its closing separator.
    EXPECT_EQ(paths->dataDir, QStringLiteral("D:\\Med\\"));
    EXPECT_EQ(paths->backupDir, QStringLiteral("/srv/backup/"));
    EXPECT_TRUE(paths->legacyIniFileMode);

    // A missing file is a key without values.
    QSettingsSystemSettings none(dir.filePath(QStringLiteral("absent.conf")));
    paths = startup::readConfig(none, QStringLiteral("/p"), QStringLiteral("/w"), false);
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(paths->dataDir, QStringLiteral("Data\\"));

    // An unquoted comma makes a list, which is no folder name.
    QSettingsSystemSettings listed(writeIni(dir, "Data=D:/Med, School\n"));
    paths = startup::readConfig(listed, QStringLiteral("/p"), QStringLiteral("/w"), false);
    EXPECT_FALSE(paths.ok());
}

// The switch must be the whole first argument, in any letter case. The list holds the arguments
// without the program's name, so /debug at index 0 counts and at index 1 does not.
TEST(StartupConfig, DebugSwitchIsTheFirstArgumentOnly)
{
    const struct {
        QStringList args;
        bool debug;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("/debug")}, true},
        {{QStringLiteral("/DEBUG")}, true},
        {{QStringLiteral("/Debug"), QStringLiteral("x")}, true},
        {{QStringLiteral("x"), QStringLiteral("/debug")}, false},
        {{QStringLiteral("/debugx")}, false},
        {{QStringLiteral("debug")}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(startup::debugSwitchGiven(c.args), c.debug) << c.args.join(u' ').toStdString();
    }
}

// Only workingDir and dataDir are filled in, which shows that the new folder is placed below the
// working folder. A second call on the same folder must succeed, as it happens at each later
// start.
TEST(StartupConfig, DataFolderIsCreatedOneLevelDeepAndPrivate)
{
    QTemporaryDir dir;
    AppPaths paths;
    paths.workingDir = dir.path();
    paths.dataDir = QStringLiteral("Data\\");
    ASSERT_TRUE(startup::createDataFolder(paths).ok());
    const QFileInfo created(dir.filePath(QStringLiteral("Data")));
    EXPECT_TRUE(created.isDir());
    // Masks out the owner's bits. None of the group's and others' read, write and execute bits may
    // be left.
    EXPECT_EQ(created.permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup
                     | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(startup::createDataFolder(paths).ok()) << "an existing folder is fine";

    // The parent does not exist here, and only the last level may be created. So the call fails
    // with the full path in its message, and the check at the end makes sure that no "missing"
    // folder was left behind.
    paths.dataDir = QStringLiteral("missing\\Data\\");
    Status status = startup::createDataFolder(paths);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains(QDir(dir.path()).filePath(QStringLiteral("missing/Data"))))
        << status.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST(StartupConfig, EachDebugStartAppendsOneHeader)
{
    QTemporaryDir dir;
    // Given explicitly, so that the expected bytes do not depend on the machine's regional
    // settings.
    AppFormatSettings formats{QLocale::c(), QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss")};
    const QDateTime first(QDate(2024, 3, 5), QTime(9, 7, 3));
    const QDateTime second(QDate(2024, 3, 6), QTime(14, 0, 0));
    ASSERT_TRUE(startup::appendDebugLogHeader(dir.path(), first, formats).ok());
    ASSERT_TRUE(startup::appendDebugLogHeader(dir.path(), second, formats).ok());

    QFile log(dir.filePath(QStringLiteral("Caliper.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The second header follows the first directly, which shows that the log is appended to and
    // not rewritten. H gives the hour without a leading zero, hence 9:07:03 beside 14:00:00, while
    // the date keeps both digits, as in 05.03.2024. Lines end in CR LF on every platform.
    EXPECT_EQ(log.readAll(),
              QByteArray("\r\n\r\n============== DEVICES INPUT LOG AT 05.03.2024 9:07:03 ==============\r\n\r\n"
                         "\r\n\r\n============== DEVICES INPUT LOG AT 06.03.2024 14:00:00 ==============\r\n\r\n"));
}

TEST(StartupConfig, UnwritableDebugLogIsAnError)
{
    QTemporaryDir dir;
    // A folder in the log's place cannot be opened for appending.
    QDir(dir.path()).mkdir(QStringLiteral("Caliper.log"));
    AppFormatSettings formats = AppFormatSettings::fromLocale(QLocale::c());
    // The current time will do, since no header text is compared; only the error and the file name
    // in it matter.
    Status status = startup::appendDebugLogHeader(dir.path(), QDateTime::currentDateTime(), formats);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.message().contains(QStringLiteral("Caliper.log"))) << status.message().toStdString();
}
