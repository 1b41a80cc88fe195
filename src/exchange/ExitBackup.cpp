#include "exchange/ExitBackup.h"

#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/dbf/Table.h"
#include "shell/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace talvis::exchange {

ExitBackup::ExitBackup(const Clock &clock, Prompts &prompts, ExitBackupView &view, QWidget *owner)
    : prompts_(prompts), view_(view), owner_(owner), writer_(clock)
{
}

void ExitBackup::deleteIndexFiles(const QString &folder)
{
    const QDir dir(folder);
    // Name filters match without regard to case: "PATIENTS.MDX" goes too.
    const QStringList names = dir.entryList({QStringLiteral("*.mdx")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(dir.filePath(name));
}

ExitBackup::Outcome ExitBackup::run(const ExitFolders &folders)
{
    archivePath_.clear();
    // The index files of the data folder go right after the close: the
    // tables there put their records on disk but write no index file (nor
    // build the tags for one) only for it to be deleted.
    dbf::Table::leaveIndexFilesUnwritten(folders.dataFolder);
    view_.closeTables();
    deleteIndexFiles(folders.dataFolder);

    const QString backupFolder = QDir::cleanPath(folders.backupFolder);
    if (!QFileInfo(backupFolder).isDir())
        (void)paths::makePrivateFolder(backupFolder);
    if (!QFileInfo(backupFolder).isDir()) {
        prompts_.warning(owner_, noBackupFolderText());
        return Outcome::NoBackupFolder;
    }

    view_.showStatus(archivingText());
    view_.disableInput();

    // The measurement table may lie outside the data folder; its files go
    // into the same archive under their folder's name (the writer skips a
    // folder that is the data folder or inside it).
    QStringList extra;
    if (!folders.measurementFolder.isEmpty())
        extra.append(folders.measurementFolder);
    // The lock says who works on the folder now; restored with an archive it
    // would only name a process long gone.
    const QString lock = QDir(folders.dataFolder).filePath(QLatin1String(DataFolderLock::kLockName));
    writer_.setLeftOut({lock, lock + QStringLiteral(".rmlock")});
    const Result<QString> archive = writer_.write(backupFolder, folders.dataFolder, extra);
    if (!archive) {
        prompts_.warning(owner_, archive.message());
        return Outcome::ArchiveFailed;
    }
    archivePath_ = archive.value();
    // Old archives go only now that a new one is whole on the disk.
    const QStringList kept = BackupWriter::pruneArchives(backupFolder, keep_, archivePath_);
    if (!kept.isEmpty())
        prompts_.warning(owner_, kept.join(u'\n'));
    return Outcome::Archived;
}

} // namespace talvis::exchange
