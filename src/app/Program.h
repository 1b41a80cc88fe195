#pragma once

#include "app/AppContext.h"

#include <QDir>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

namespace talvis {

class InstanceGuard;
class SystemSettings;
class MainWindow;

// What the start-up takes from the process and the machine.
struct StartupEnvironment {
    QStringList arguments;                          // command-line arguments after the program name
    QString programDir;                             // the program's folder (on Linux the user's folder of the program)
    QString workingDir;                             // the working folder (the same on Linux)
    QStringList shippedDirs;                        // where the shipped files are (AppPaths::shippedDirs)
    const SystemSettings *systemSettings = nullptr; // null: no settings key
    QString systemLockDir = QDir::tempPath();
    // The user's own settings (window size, position, splitter); empty for
    // the platform's place (WindowPlacement::defaultFile()).
    QString userSettingsFile;
    // Runs after the controllers are assembled and before the tables open,
    // so a caller (a test, a tool) can add or replace hooks.
    std::function<void(MainWindow &, AppContext &)> afterAssembly;
};

// The program's start: start-up values, debug switch and log, data folder,
// single-instance guard, then the main window with its controllers, the
// tables and the creation steps. Tests run it with a temporary folder, a fake
// clock and scripted message boxes.
class Program {
public:
    Program(StartupEnvironment environment, Clock &clock, Prompts &prompts);
    ~Program();

    // Runs the start-up up to the shown main window. Returns the exit code
    // when the start ended early (0 for a refused second copy, 1 for an
    // error already reported to the user); nothing when the window is up.
    std::optional<int> start(bool showWindow = true);

    MainWindow *mainWindow() const { return window_.get(); }
    AppContext *context() const { return context_.get(); }

    static QString applicationTitle() { return QStringLiteral("Тальвис"); }
    static QString alreadyRunningText() { return QStringLiteral("Программа уже запущена!"); }
    static QString debugCaption() { return QStringLiteral("Тальвис - ОТЛАДКА"); }
    static QString debugWarningText();

private:
    std::optional<int> fail(const QString &message);

    StartupEnvironment env_;
    Clock &clock_;
    Prompts &prompts_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<InstanceGuard> guard_; // released after the window is gone
    std::unique_ptr<MainWindow> window_;
};

} // namespace talvis
