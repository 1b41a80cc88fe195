#include "ExchangeCommands.h"

#include "BackupCommand.h"
#include "ExportToolCommand.h"
#include "ImportToolCommand.h"
#include "RestoreCommand.h"

#include "exchange/restore/Restore.h"
#include "platform/Clock.h"
#include "shell/DataFolderLock.h"
#include "shell/StartupConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

using namespace talvis;

const char kExchangeUsage[] = "  talvis-tool import ФАЙЛ.csv [--pattern ФАЙЛ_ШАБЛОНА]\n"
                              "  talvis-tool export [ФАЙЛ.csv]\n"
                              "  talvis-tool backup\n"
                              "  talvis-tool backups\n"
                              "  talvis-tool restore АРХИВ.zip";

namespace {

// The folders the tool works on: the program's, from the same start-up code.
// TALVIS_PROGRAM_DIR names another program folder (with the working folder
// the current one), as tests and scripts on a copied register need.
Result<startup::StartFolders> startFolders()
{
    const QString given = qEnvironmentVariable("TALVIS_PROGRAM_DIR");
    if (given.isEmpty())
        return startup::userStartFolders(QCoreApplication::applicationDirPath());
    startup::StartFolders folders;
    folders.programDir = QDir(given).absolutePath();
    folders.workingDir = QDir::currentPath();
    folders.shippedDirs = userfolder::shippedFolders(QCoreApplication::applicationDirPath());
    return folders;
}

} // namespace

std::optional<int> runExchangeCommand(const QString &command, const QStringList &arguments)
{
    if (command != u"import" && command != u"export" && command != u"backup" && command != u"backups"
        && command != u"restore")
        return std::nullopt;
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (command == u"backup" && !arguments.isEmpty()) {
        err << "talvis-tool: команда backup не принимает аргументов\n";
        return 2;
    }
    if (command == u"import" && arguments.isEmpty()) {
        err << "talvis-tool: не указан файл списка\n" << kExchangeUsage << '\n';
        return 2;
    }
    const QSettingsSystemSettings settings;
    // The data folder is created as at the program's start, so the tool works
    // on a machine where the program has never run.
    Result<startup::StartFolders> folders = startFolders();
    if (!folders) {
        err << "talvis-tool: " << folders.message() << '\n';
        return 1;
    }
    // An archive of a folder that was never there helps nobody: backup only reads.
    Result<AppPaths> paths = command == u"backup" || command == u"backups"
                                 ? startup::readConfig(settings, folders->programDir, folders->workingDir, false)
                                 : startup::prepareFolders(settings, folders.value(), false);
    if (!paths) {
        err << "talvis-tool: " << paths.message() << '\n';
        return 1;
    }
    // Listing reads the archives only; it needs no lock.
    if (command == u"backups") {
        if (!arguments.isEmpty()) {
            err << "talvis-tool: команда backups не принимает аргументов\n";
            return 2;
        }
        return runBackupsCommand(paths.value(), out, err);
    }
    // A writing command holds the data folder from before its tables open
    // until it ends, their last byte synced: no second writer meanwhile, and
    // the program does not start on the folder. (A missing folder is
    // reported by the command itself.)
    const QString dataFolder = paths->tableFolder();
    DataFolderLock lock(dataFolder);
    if (QFileInfo(dataFolder).isDir())
        if (Status held = lock.acquire(); !held) {
            err << "talvis-tool: " << held.message() << '\n';
            return 1;
        }
    // A restore cut short is finished or undone before anything else
    // touches the folder.
    if (QFileInfo(dataFolder).isDir())
        if (const QString finished = exchange::finishInterruptedRestore(dataFolder); !finished.isEmpty())
            err << "talvis-tool: " << finished << '\n' << Qt::flush;
    if (command == u"restore")
        return runRestoreCommand(arguments, paths.value(), out, err);
    if (command == u"backup")
        return runBackupCommand(paths.value(), out, err);
    if (command == u"import")
        return tool::runImportCommand(arguments, paths.value(), systemClock().now(), out, err);
    return tool::runExportCommand(arguments, paths.value(), out, err);
}
