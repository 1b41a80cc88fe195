/*
 * Checks where the program keeps its per-user folder, how that folder is created and closed to
 * others, and how files shipped with the program are looked up. Each test works inside its own
 * QTemporaryDir and points HOME or XDG_DATA_HOME there where the result depends on them. The
 * start-up test chains two steps: userStartFolders() yields the start folders, and
 * prepareFolders() turns these and the system settings into the final paths.
 */
#include "shell/AppPaths.h"
#include "shell/StartupConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace talvis;

namespace {

// Mask of all group and other bits. ANDed with a folder's permissions it must give an empty set
// when only the owner has access.
constexpr QFile::Permissions kNotOwner =
    QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // The name is kept as a bare pointer, so it must outlive the object; string literals do.
    ScopedEnv(const char *name, const QByteArray &value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        // The old value is read before it is overwritten. had_ is kept beside it because qgetenv()
        // returns an empty array both for an unset and for an empty variable.
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Creates an empty file together with its missing parent folders. A failed ASSERT leaves only this
// function, so the calling test runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(UserFolder, FollowsXdgDataHomeElseTheHomeFolder)
{
    QTemporaryDir home;
    const ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    const struct {
        const char *xdgDataHome;
        QString expected;
    } cases[] = {
        {"/srv/profiles/nurse/data", QStringLiteral("/srv/profiles/nurse/data/talvis")},
        {"/srv/profiles/nurse/data/", QStringLiteral("/srv/profiles/nurse/data/talvis")},
        {"", home.path() + QStringLiteral("/.local/share/talvis")},
        // A relative value is invalid by the XDG rules and is ignored.
        {"relative/data", home.path() + QStringLiteral("/.local/share/talvis")},
    };
    // Each pass replaces XDG_DATA_HOME and puts it back at the end of the pass. The first two
    // cases differ only in the trailing slash and must give the same path, without a doubled
    // separator.
    for (const auto &c : cases) {
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(userfolder::path(), c.expected) << c.xdgDataHome;
    }
    // The loop covers a variable that is set but empty; here it is missing altogether, and the
    // result must be the same.
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userfolder::path(), home.path() + QStringLiteral("/.local/share/talvis"));
}

TEST(UserFolder, IsCreatedWithItsParentsAndKeptPrivate)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("home/.local/share/talvis"));
    // None of home, .local or share exists yet, so one call has to make the whole chain.
    ASSERT_TRUE(userfolder::ensure(folder).ok());
    const QFileInfo created(folder);
    EXPECT_TRUE(created.isDir());
    EXPECT_EQ(created.permissions() & kNotOwner, QFile::Permissions());
    // Parents are ordinary folders: only the program's own folder is closed.
    EXPECT_NE(QFileInfo(dir.filePath(QStringLiteral("home/.local/share"))).permissions() & QFile::ExeOther,
              QFile::Permissions());

    // A folder made by hand, open to everybody, is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // Mode 0755 gives group and others read and execute, so the next check fails if ensure()
    // leaves the mode of an existing folder alone.
    ASSERT_TRUE(userfolder::ensure(folder).ok());
    EXPECT_EQ(QFileInfo(folder).permissions() & kNotOwner, QFile::Permissions());

    // Under a file nothing can be created: the message names the folder.
    touch(dir.filePath(QStringLiteral("plain-file")));
    const QString impossible = dir.filePath(QStringLiteral("plain-file/talvis"));
    // A path component that is a plain file makes creation fail for every user, root included,
    // which removing write permission would not do.
    const Status failed = userfolder::ensure(impossible);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().contains(impossible)) << failed.message().toStdString();
    EXPECT_TRUE(failed.message().startsWith(QStringLiteral("Не удалось создать папку программы")))
        << failed.message().toStdString();
}

TEST(UserFolder, ProgramAndWorkingFolderAreBothTheUserFolder)
{
    QTemporaryDir dir;
    const ScopedEnv xdg("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString binary = dir.filePath(QStringLiteral("usr/bin"));
    const Result<startup::StartFolders> folders = startup::userStartFolders(binary);
    ASSERT_TRUE(folders.ok()) << folders.message().toStdString();
    const QString expected = dir.filePath(QStringLiteral("data/talvis"));
    EXPECT_EQ(folders->programDir, expected);
    EXPECT_EQ(folders->workingDir, expected);
    // The order counts, since lookups take the first match: the binary's own folder, then
    // share/talvis next to bin, so usr/bin leads to usr/share/talvis.
    EXPECT_EQ(folders->shippedDirs, (QStringList{binary, dir.filePath(QStringLiteral("usr/share/talvis"))}));
    // Nothing before userStartFolders() made this folder, so that call must both create it and
    // close it.
    EXPECT_EQ(QFileInfo(expected).permissions() & kNotOwner, QFile::Permissions());

    // The same start-up as the program's: relative folders land in the user
    // folder, an absolute data folder from the system settings is used as it is.
    class Settings final : public SystemSettings {
    public:
        QString data;
        std::optional<QVariant> value(const QString &name) const override
        {
            // An empty data string is reported as a missing setting, which lets the first run
            // below use the default data folder.
            if (name == u"Data" && !data.isEmpty())
                return QVariant(data);
            return std::nullopt;
        }
    } settings;
    Result<AppPaths> paths = startup::prepareFolders(settings, folders.value(), false);
    ASSERT_TRUE(paths.ok()) << paths.message().toStdString();
    // cleanPath() drops trailing and doubled slashes, so only the location itself is compared.
    EXPECT_EQ(QDir::cleanPath(paths->tableFolder()).toStdString(), (expected + QStringLiteral("/Data")).toStdString());
    EXPECT_EQ(QDir::cleanPath(paths->inWorkingDir(paths->backupDir)).toStdString(),
              (expected + QStringLiteral("/Backup")).toStdString());
    EXPECT_EQ(paths->shippedDirs, folders->shippedDirs);
    EXPECT_TRUE(QFileInfo(expected + QStringLiteral("/Data")).isDir());
    EXPECT_EQ(QFileInfo(expected + QStringLiteral("/Data")).permissions() & kNotOwner, QFile::Permissions());

    // The settings object is changed between the two calls, so the second prepareFolders() sees an
    // absolute data folder that does not exist yet and has to be created.
    settings.data = dir.filePath(QStringLiteral("shared-register"));
    paths = startup::prepareFolders(settings, folders.value(), false);
    ASSERT_TRUE(paths.ok()) << paths.message().toStdString();
    EXPECT_EQ(QDir::cleanPath(paths->tableFolder()).toStdString(), settings.data.toStdString());
    EXPECT_TRUE(QFileInfo(settings.data).isDir());
    // The name is joined with a backslash, and the raw string is compared here, not a cleaned
    // path.
    EXPECT_EQ(paths->settingsFileName, settings.data + QStringLiteral("\\caliper.ini"));
}

TEST(UserFolder, ShippedFilesAreFoundInOrderWhateverTheFolderCase)
{
    QTemporaryDir dir;
    const QString build = dir.filePath(QStringLiteral("build/src"));
    const QString installed = dir.filePath(QStringLiteral("usr/share/talvis"));
    touch(installed + QStringLiteral("/Defaults/IMPORT.PTN"));
    touch(installed + QStringLiteral("/Defaults/example.csv"));
    // The build folder is listed first but does not exist yet, so the first lookups must pass over
    // it and reach the installed one.
    const QStringList folders{build, installed};

    EXPECT_EQ(userfolder::findShippedFile(folders, QStringLiteral("Defaults/IMPORT.PTN")),
              installed + QStringLiteral("/Defaults/IMPORT.PTN"));
    // A backslash in the requested name counts as a folder separator.
    EXPECT_EQ(userfolder::findShippedFile(folders, QStringLiteral("Defaults\\example.csv")),
              installed + QStringLiteral("/Defaults/example.csv"));
    EXPECT_EQ(userfolder::findShippedFile(folders, QStringLiteral("Defaults/missing.csv")), QString());

    // The copy beside the built program comes first; "defaults" finds "Defaults".
    touch(build + QStringLiteral("/defaults/IMPORT.PTN"));
    EXPECT_EQ(userfolder::findShippedFile(folders, QStringLiteral("Defaults/IMPORT.PTN")),
              build + QStringLiteral("/defaults/IMPORT.PTN"));
    // A folder of the file's name is not the file.
    QDir().mkpath(build + QStringLiteral("/Defaults/example.csv"));
    // The build folder now holds a directory called example.csv, so the search must go on to the
    // installed file instead of stopping at the first name that matches.
    EXPECT_EQ(userfolder::findShippedFile(folders, QStringLiteral("Defaults/example.csv")),
              installed + QStringLiteral("/Defaults/example.csv"));
}
