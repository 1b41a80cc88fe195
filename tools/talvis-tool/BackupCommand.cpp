/*
 * Runs the program's exit sequence from the command line. runBackupCommand checks that the data
 * folder exists, fills in the three folders and hands them to ExitBackup along with two adapters:
 * StreamPrompts turns message boxes into lines on err, StreamView writes status texts to out. The
 * archive's path is printed last, and only when the outcome is Archived.
 */
#include "BackupCommand.h"

#include "exchange/ExitBackup.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "register/AppTables.h"
#include "shell/AppPaths.h"
#include "shell/settings/SettingsFile.h"

#include <QDir>

using namespace talvis;

namespace {

// Boxes of the exit sequence become lines on the error stream.
class StreamPrompts final : public Prompts {
public:
    explicit StreamPrompts(QTextStream &err) : err_(err) {}
    void message(QWidget *, const QString &, const QString &text, Icon) override
    {
        err_ << "talvis-tool: " << text << '\n';
        ++messages;
    }
    // There is nobody to answer here, so a question gets no, a file choice an empty name and a
    // print dialog a refusal.
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    bool printDialog(QWidget *, QPrinter &) override { return false; }
    int messages = 0;

private:
    QTextStream &err_;
};

class StreamView final : public exchange::ExitBackupView {
public:
    explicit StreamView(QTextStream &out) : out_(out) {}
    void closeTables() override {}
    void showStatus(const QString &text) override { out_ << text << '\n'; }
    void disableInput() override {}

private:
    QTextStream &out_;
};

} // namespace

int runBackupCommand(const AppPaths &paths, QTextStream &out, QTextStream &err)
{
    const QString dataFolder = paths.tableFolder();
    // Tested before ExitBackup is built, so a wrong setting ends with code 1 and no work on the
    // folders.
    if (!QDir(dataFolder).exists()) {
        err << "talvis-tool: нет папки данных «" << dataFolder << "»\n";
        return 1;
    }
    StreamPrompts prompts(err);
    StreamView view(out);
    exchange::ExitBackup backup(systemClock(), prompts, view);
    exchange::ExitFolders folders;
    folders.dataFolder = dataFolder;
    folders.backupFolder = paths.inWorkingDir(paths.backupDir);
    folders.measurementFolder = measurementFolderOf(paths.programDir);
    // Without a keepBackups setting the value passed is 0.
    backup.setKeepArchives(SettingsFile::fromAppPaths(paths).read({}).keepBackups.value_or(0));
    const auto outcome = backup.run(folders);
    if (outcome != exchange::ExitBackup::Outcome::Archived)
        return 1;
    out << backup.archivePath() << '\n';
    return 0;
}
