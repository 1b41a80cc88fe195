#include "exchange/ui/ExitController.h"

#include "exchange/IndexRepair.h"
#include "platform/Prompts.h"
#include "register/AppTables.h"
#include "shell/AppPaths.h"
#include "shell/MainWindowState.h"
#include "shell/ui/MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace talvis {

ExitController::ExitController(MainWindow &window, Clock &clock, Prompts &prompts, const AppPaths &paths,
                               MainWindowState &state, std::unique_ptr<AppTables> &tables)
    : QObject(&window), window_(window), clock_(clock), prompts_(prompts), paths_(paths), state_(state), tables_(tables)
{
    state.hooks.formClose = [this] { FormClose(); };
}

void ExitController::FormClose()
{
    if (done_)
        return;
    done_ = true;
    exchange::ExitBackup backup(clock_, prompts_, *this, &window_);
    exchange::ExitFolders folders;
    // The index files go from the folder the tables really use.
    folders.dataFolder = paths_.tableFolder();
    folders.backupFolder = paths_.inWorkingDir(paths_.backupDir);
    folders.measurementFolder = tables_ ? tables_->measurementFolder : measurementFolderOf(paths_.programDir);
    backup.setKeepArchives(window_.edKeepBackups->value());
    backup.run(folders);
}

void ExitController::closeTables()
{
    if (tables_)
        tables_->close();
}

void ExitController::showStatus(const QString &text)
{
    state_.showStatus(text);
    // The archive is written right after; let the text reach the screen first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ExitController::disableInput() { window_.setEnabled(false); }

namespace {

// Our tables keep their indexes in memory, so they stay open while the files
// go; the files are written again at the next change or the next opening.
class TablesStayOpen final : public exchange::IndexUsers {
public:
    void closeTables() override {}
    Status reopenTables() override { return {}; }
};

} // namespace

IndexRepairController::IndexRepairController(MainWindow &window, const AppPaths &paths)
    : QObject(&window), window_(window), paths_(paths)
{
    connect(window.btFixIndices, &QPushButton::clicked, this, &IndexRepairController::btFixIndicesClick);
}

void IndexRepairController::btFixIndicesClick()
{
    TablesStayOpen tables;
    window_.statPanel0->setText(exchange::IndexRepair::run(paths_.tableFolder(), tables));
}

} // namespace talvis
