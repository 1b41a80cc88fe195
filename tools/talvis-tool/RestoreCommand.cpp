/*
 * Lists the backup archives and puts one of them back. Both commands take the backup folder from
 * the same path setting. For a restore, restoreArchive does the work and calls back into
 * ToolRestoreView, which prints the status texts and test-opens the people table; the result then
 * supplies the closing lines.
 */
#include "RestoreCommand.h"

#include "exchange/restore/Restore.h"
#include "platform/Clock.h"
#include "platform/dbf/Table.h"
#include "register/AppTables.h"
#include "register/Tables.h"
#include "shell/AppPaths.h"

#include <QDir>

using namespace talvis;

namespace {

// The tool keeps no tables open; after the swap it opens the restored ones
// once to be sure they are whole.
class ToolRestoreView final : public exchange::RestoreView {
public:
    ToolRestoreView(QString dataFolder, QTextStream &out) : data_(std::move(dataFolder)), out_(out) {}
    void closeTables() override {}
    Status reopenTables() override
    {
        // Opened read-only and held by a local, so the table is released again on return and just
        // the status is passed back.
        auto people = dbf::Table::open(data_, tables::peopleDef(), dbf::Table::Access::ReadOnly, false);
        if (!people)
            return people.status();
        return {};
    }
    // Flushed at each text so that progress shows while the restore is still running.
    void showStatus(const QString &text) override { out_ << text << '\n' << Qt::flush; }

private:
    QString data_;
    QTextStream &out_;
};

} // namespace

int runBackupsCommand(const AppPaths &paths, QTextStream &out, QTextStream &)
{
    const QList<exchange::ArchiveInfo> list = exchange::listArchives(paths.inWorkingDir(paths.backupDir));
    for (const exchange::ArchiveInfo &a : list) {
        out << a.fileName << '\t' << a.moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) << '\t' << a.size;
        // A usable archive gives five columns, the last two being the counts; one with a problem
        // gives four, the text standing in place of both counts.
        if (a.problem.isEmpty())
            out << '\t' << a.patients << '\t' << a.measurements << '\n';
        else
            out << '\t' << a.problem << '\n';
    }
    // The stream buffers its text, so a write error may show only after the flush; the status is
    // read after it to reach the exit code.
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

int runRestoreCommand(const QStringList &arguments, const AppPaths &paths, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 1 || arguments.first().startsWith(u"--")) {
        err << "talvis-tool: использование: talvis-tool restore АРХИВ.zip\n";
        return 2;
    }
    exchange::RestoreFolders folders;
    folders.dataFolder = paths.tableFolder();
    folders.backupFolder = paths.inWorkingDir(paths.backupDir);
    folders.measurementFolder = measurementFolderOf(paths.programDir);
    ToolRestoreView view(folders.dataFolder, out);
    // A relative name is taken from the current folder, not the backup folder: x.zip given in /tmp
    // means /tmp/x.zip. An absolute path stays as it is.
    const Result<exchange::RestoreOutcome> done =
        exchange::restoreArchive(QDir::current().absoluteFilePath(arguments.first()), folders, systemClock(), view);
    if (!done) {
        err << "talvis-tool: " << done.message() << '\n';
        return 1;
    }
    out << "Текущие данные сохранены в архив " << QDir::toNativeSeparators(done->safetyArchive) << '\n';
    out << "Восстановлено: " << exchange::patientsText(done->restored.patients) << ", "
        << exchange::measurementsText(done->restored.measurements) << '\n';
    return 0;
}
