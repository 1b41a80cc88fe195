#include "app/Program.h"

#include "app/MainAssembly.h"
#include "exchange/restore/Restore.h"
#include "platform/DateFormat.h"
#include "register/AppTables.h"
#include "register/RegisterAhead.h"
#include "shell/DataFolderLock.h"
#include "shell/InstanceGuard.h"
#include "shell/StartupConfig.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QLocale>

namespace talvis {

namespace {

// Stands in for a key that holds no values.
class NoSystemSettings final : public SystemSettings {
public:
    std::optional<QVariant> value(const QString &) const override { return std::nullopt; }
};

const SystemSettings &noSettings()
{
    static const NoSystemSettings none;
    return none;
}

} // namespace

QString Program::debugWarningText()
{
    return QStringLiteral("Внимание! Вы работаете в режиме отладки!\n"
                          "За любые неисправности, появившиеся в этом режиме, АО ОРНЕ ответственности не несёт!\n"
                          "Чтобы запустить программу в рабочем режиме, запустите её без ключа /debug.");
}

Program::Program(StartupEnvironment environment, Clock &clock, Prompts &prompts)
    : env_(std::move(environment)), clock_(clock), prompts_(prompts)
{
}

Program::~Program()
{
    window_.reset();
    guard_.reset();
}

std::optional<int> Program::fail(const QString &message)
{
    prompts_.error(window_.get(), message);
    return 1;
}

std::optional<int> Program::start(bool showWindow)
{
    // The program's formats are the Russian locale's, not the system's: grids,
    // wizard, card, report and export agree on every machine.
    dates::useRussianFormats();
    const AppFormatSettings formats = AppFormatSettings::fromLocale(QLocale());

    const bool debugMode = startup::debugSwitchGiven(env_.arguments);
    if (debugMode) {
        prompts_.message(nullptr, debugCaption(), debugWarningText(), Prompts::Icon::Warning);
        if (Status logged = startup::appendDebugLogHeader(env_.workingDir, clock_.now(), formats); !logged)
            return fail(logged.message());
    }

    const SystemSettings &settings = env_.systemSettings ? *env_.systemSettings : noSettings();
    Result<AppPaths> paths =
        startup::prepareFolders(settings, {env_.programDir, env_.workingDir, env_.shippedDirs}, debugMode);
    if (!paths)
        return fail(paths.message());

    // The lock lives in the tables' folder, so that folder must exist before
    // the tables open (they would create it, unlocked, a moment later).
    if (Status folder = ensureTableFolder(paths->tableFolder()); !folder)
        return fail(folder.message());
    guard_ = std::make_unique<InstanceGuard>(paths->tableFolder(), env_.systemLockDir);
    switch (guard_->acquire()) {
    case InstanceGuard::Outcome::Acquired:
        break;
    case InstanceGuard::Outcome::HeldByAnother:
        prompts_.message(nullptr, Prompts::appCaption(), alreadyRunningText(), Prompts::Icon::Warning);
        return 0;
    case InstanceGuard::Outcome::DataFolderBusy:
        // Another writer (a talvis-tool command, a copy on another machine)
        // has the tables: opening them now would mix two writers' records.
        prompts_.message(nullptr, Prompts::appCaption(),
                         DataFolderLock::busyText(paths->tableFolder(), guard_->holder()), Prompts::Icon::Warning);
        return 1;
    }

    // A restore from an archive cut short (a crash, a power cut) is finished
    // or undone before the tables open, so they open one whole folder.
    if (const QString restored = exchange::finishInterruptedRestore(paths->tableFolder()); !restored.isEmpty())
        prompts_.message(nullptr, Prompts::appCaption(), restored, Prompts::Icon::Information);

    // The register's first reading, above all the check of every record's
    // memo reference, goes on beside the window's construction; the tables'
    // open below ends it, and a damaged register is refused there as before.
    const std::shared_ptr<const void> registerAhead = openRegisterAhead(paths->tableFolder());

    // No application display name: the desktop would append it to every
    // caption (" — Тальвис"), and the main window's caption is exact.
    context_.reset(new AppContext{paths.value(), formats, clock_, prompts_, settings, nullptr, nullptr, QString()});
    context_->userSettingsFile =
        env_.userSettingsFile.isEmpty() ? WindowPlacement::defaultFile() : env_.userSettingsFile;
    window_ = std::make_unique<MainWindow>();
    assemble(*window_, *context_);
    if (env_.afterAssembly)
        env_.afterAssembly(*window_, *context_);
    MainWindowState &state = *context_->window;

    if (state.hooks.openTables) {
        if (Status opened = state.hooks.openTables(); !opened) {
            const QString message = opened.message();
            window_.reset();
            return fail(message);
        }
    }
    if (Status created = state.formCreate(); !created)
        prompts_.error(window_.get(), created.message());
    auto *placement = new WindowPlacement(*window_, *window_->splMain, env_.userSettingsFile);
    placement->restore(QSize(MainWindow::kDesignWidth, MainWindow::kDesignHeight), window_->wantedSize(),
                       [window = window_.get()] { return window->measurementPanelWidth(); });
    if (showWindow)
        window_->show();
    return std::nullopt;
}

} // namespace talvis
