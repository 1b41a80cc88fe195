#include "ExchangeCommands.h"

#include "BackupCommand.h"

#include "exchange/export/ExportToolCommand.h"
#include "exchange/import/ImportToolCommand.h"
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
                              "  talvis-tool backup";

namespace {

QString programDir()
{
    const QString given = qEnvironmentVariable("TALVIS_PROGRAM_DIR");
    return given.isEmpty() ? QCoreApplication::applicationDirPath() : QDir(given).absolutePath();
}

} // namespace

std::optional<int> runExchangeCommand(const QString &command, const QStringList &arguments)
{
    if (command != u"import" && command != u"export" && command != u"backup")
        return std::nullopt;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QSettingsSystemSettings settings;
    Result<AppPaths> paths = startup::readConfig(settings, programDir(), QDir::currentPath(), false);
    if (!paths) {
        err << "talvis-tool: " << paths.message() << '\n';
        return 1;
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
    if (command == u"backup") {
        if (!arguments.isEmpty()) {
            err << "talvis-tool: команда backup не принимает аргументов\n";
            return 2;
        }
        return runBackupCommand(paths.value(), out, err);
    }
    if (command == u"import")
        return exchange::runImportCommand(arguments, paths.value(), systemClock().now(), out, err);
    return exchange::runExportCommand(arguments, paths.value(), out, err);
}
