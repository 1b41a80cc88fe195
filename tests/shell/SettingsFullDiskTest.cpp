// Saving the settings on a full disk, or into a folder that has become
// read-only: the error box's message, and the settings saved before stay
// as they were, whole.
#include "shell/settings/SettingsFile.h"
#include "support/ScratchMount.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvis;

namespace {

// A file that cannot be opened gives an empty array.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Saves once while there is room, fills the disk, tries a larger save and then compares both the
// bytes and the values read back with the first save.
TEST(SettingsFullDisk, FailedSaveKeepsThePreviousSettings)
{
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    // Declared after dir and therefore destroyed before it, ahead of the removal of the temporary
    // folder.
    test::ScratchMount mount;
    // Mounting needs rights that many machines do not give, so a refusal skips the test and does
    // not fail it.
    if (!mount.mountTinyDisk(disk, 64))
        GTEST_SKIP() << "mounting a tiny disk is not permitted here";
    // Both paths lie on the small disk, so that the save runs out of room there and not in the
    // ordinary temporary folder.
    const SettingsFile file(disk + "/Talvis.ini", disk + "/Postavka.ini");
    ASSERT_TRUE(file.write(QStringLiteral("Школа №5"), QStringLiteral("ttyUSB0"), true).ok());
    const QByteArray saved = contents(file.settingsPath());

    ASSERT_TRUE(mount.fillLeaving(0));
    // The letter takes one byte in Windows-1251, so the new text needs more than 8000 bytes, far
    // beyond the old content.
    const Status failed = file.write(QStringLiteral("Гимназия ") + QString(8000, u'ж'), QStringLiteral("ttyS0"), false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), SettingsFile::writeFailedMessage());
    EXPECT_EQ(failed.message(), QStringLiteral("Сбой при сохранении файла настроек!"));
    EXPECT_EQ(contents(file.settingsPath()), saved);
    const SavedSettings read = file.read({QStringLiteral("ttyUSB0")});
    EXPECT_EQ(read.error, QString());
    EXPECT_EQ(read.nameOffice, QStringLiteral("Школа №5"));
    EXPECT_EQ(read.caliperPort, QStringLiteral("ttyUSB0"));
    EXPECT_TRUE(read.openCaliperPort);

    // With room again, the same object must save normally: the failed attempt may leave nothing
    // behind that blocks a later one.
    mount.unfill();
    ASSERT_TRUE(file.write(QStringLiteral("Лицей"), QStringLiteral("ttyS0"), false).ok());
    EXPECT_EQ(file.read({}).nameOffice, QStringLiteral("Лицей"));
}

TEST(SettingsFullDisk, ReadOnlyFolderGivesTheSameMessage)
{
    QTemporaryDir dir;
    const SettingsFile file(dir.filePath("Talvis.ini"), dir.filePath("Postavka.ini"));
    ASSERT_TRUE(file.write(QStringLiteral("Школа"), QStringLiteral("ttyUSB0"), false).ok());
    const QByteArray saved = contents(file.settingsPath());
    test::ScratchMount mount;
    // The first save has to come before this call. A read-only mount also stops root, whom
    // permission bits would not.
    if (!mount.makeReadOnly(dir.path()))
        GTEST_SKIP() << "a read-only bind mount is not permitted here";
    const Status failed = file.write(QStringLiteral("Другая"), QStringLiteral("ttyS0"), true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), QStringLiteral("Сбой при сохранении файла настроек!"));
    EXPECT_EQ(contents(file.settingsPath()), saved);
}
