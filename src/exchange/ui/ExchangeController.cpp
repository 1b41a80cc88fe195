/*
 * Joins two main-window buttons to the pupil-list import and the register export. The constructor
 * connects the clicks; each handler collects what the work needs from the shared context, calls it
 * and shows a failure through the prompts.
 */
#include "exchange/ui/ExchangeController.h"
#include "platform/ui/Controls.h"
#include "shell/ui/MainWindowNames.h"

#include "exchange/export/RegisterExport.h"
#include "exchange/import/ImportPattern.h"
#include "exchange/import/PupilImport.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "shell/ui/MainWindow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

namespace talvis::exchange {

// The context's pointers are not owned here and must stay valid as long as the controller. Without
// a main window nothing is connected.
ExchangeController::ExchangeController(Context context, QObject *parent) : QObject(parent), c_(std::move(context))
{
    // An empty function gets a do-nothing one, since calling an empty std::function throws.
    if (!c_.setStatus)
        c_.setStatus = [](const QString &) {};
    if (!c_.mainWindow)
        return;
    auto *import = &requireControl<QAbstractButton>(*c_.mainWindow, MainWindowNames::btImp);
    connect(import, &QAbstractButton::clicked, this, [this, import] { btImpClick(import); });
    auto *exportAll = &requireControl<QAbstractButton>(*c_.mainWindow, MainWindowNames::btExportAll);
    connect(exportAll, &QAbstractButton::clicked, this, [this, exportAll] { btExportAllClick(exportAll); });
}

void ExchangeController::btImpClick(QObject *)
{
    // Read once, so the question and the import use the same date even if midnight passes while a
    // dialog is open.
    const QDateTime now = c_.clock->now();
    if (!c_.prompts->confirm(c_.mainWindow, importQuestion(now.date())))
        return;
    const QString csvPath = c_.prompts->openFileName(c_.mainWindow, dlgImportTitle(), QString(), dlgImportFilter());
    if (csvPath.isEmpty())
        return;
    const Result<ImportOutcome> outcome =
        importPupilList(*c_.people, csvPath, patternFilePath(c_.programDir, c_.shippedDirs), now);
    if (!outcome) {
        c_.prompts->error(c_.mainWindow, outcome.message());
        return;
    }
    // The import can also return an outcome that carries a failure; its details then go to the
    // clipboard too.
    if (const auto &failure = outcome->failure) {
        c_.prompts->error(c_.mainWindow, failure->boxText());
        QGuiApplication::clipboard()->setText(failure->clipboardText());
    }
}

void ExchangeController::btExportAllClick(QObject *)
{
    const Status done = exportRegister(*c_.people, c_.programDir, *c_.prompts, c_.mainWindow, c_.setStatus);
    if (!done)
        c_.prompts->error(c_.mainWindow, done.message());
}

} // namespace talvis::exchange
