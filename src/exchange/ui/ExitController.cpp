#include "exchange/ui/ExitController.h"

#include "exchange/IndexRepair.h"
#include "app/AppContext.h"
#include "shell/ui/MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace talvis {

ExitController::ExitController(MainWindow &window, AppContext &context)
    : QObject(&window), window_(window), context_(context)
{
    context.window->hooks.formClose = [this] { FormClose(); };
}

void ExitController::FormClose()
{
    if (done_)
        return;
    done_ = true;
    exchange::ExitBackup backup(context_.clock, context_.prompts, *this, &window_);
    exchange::ExitFolders folders;
    // The index files go from the folder the tables really use.
    folders.dataFolder = context_.paths.tableFolder();
    folders.backupFolder = context_.paths.inWorkingDir(context_.paths.backupDir);
    folders.measurementFolder =
        context_.tables ? context_.tables->measurementFolder : measurementFolderOf(context_.paths.programDir);
    backup.setKeepArchives(window_.edKeepBackups->value());
    backup.run(folders);
}

void ExitController::closeTables()
{
    if (context_.tables)
        context_.tables->close();
}

void ExitController::showStatus(const QString &text)
{
    context_.window->showStatus(text);
    // The archive is written right after; let the text reach the screen first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ExitController::disableInput()
{
    window_.setEnabled(false);
}

namespace {

// Our tables keep their indexes in memory, so they stay open while the files
// go; the files are written again at the next change or the next opening.
class TablesStayOpen final : public exchange::IndexUsers {
public:
    void closeTables() override {}
    Status reopenTables() override { return {}; }
};

} // namespace

IndexRepairController::IndexRepairController(MainWindow &window, AppContext &context)
    : QObject(&window), window_(window), context_(context)
{
    connect(window.btFixIndices, &QPushButton::clicked, this, &IndexRepairController::btFixIndicesClick);
}

void IndexRepairController::btFixIndicesClick()
{
    TablesStayOpen tables;
    window_.statPanel0->setText(exchange::IndexRepair::run(context_.paths.tableFolder(), tables));
}

} // namespace talvis
