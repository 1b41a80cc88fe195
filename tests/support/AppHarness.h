#pragma once

#include "app/AppContext.h"
#include "app/Program.h"
#include "shell/ui/MainWindow.h"
#include "support/FakeClock.h"
#include "support/ScriptedPrompts.h"

#include <QTemporaryDir>

#include <memory>

namespace talvis::test {

// The whole window set, built as the program builds it, on a temporary
// folder that is program folder, working folder and home of a temporary
// system-settings file at once. The clock is fake and message boxes are
// scripted; the 100 ms timer is stopped, so ticks happen only through tick().
//
//   AppHarness app;
//   app.window().btFind->click();
//   app.tick(11);                    // 1.1 s of timer ticks
//   EXPECT_EQ(app.prompts.messageTexts(), ...);
class AppHarness {
public:
    struct Options {
        // Lines of the system settings file (as QSettings INI lines), for
        // example "Data=\"D:/Med/\"" or "LegacyIniFile=1".
        QStringList systemSettings;
        QStringList arguments;
        // Runs after the controllers are assembled, before the tables open.
        std::function<void(MainWindow &, AppContext &)> afterAssembly;
        bool show = false;
        // Where the files shipped with the program are (none by default).
        QStringList shippedDirs;
        // The user's settings file (window placement); empty for one in the
        // temporary folder, so no test touches the real home.
        QString userSettingsFile;
    };

    AppHarness();
    explicit AppHarness(Options options);
    ~AppHarness();

    FakeClock clock;
    ScriptedPrompts prompts;

    // False when the start ended early; exitCode() tells how.
    bool started() const { return !exitCode_.has_value(); }
    int exitCode() const { return exitCode_.value_or(-1); }

    MainWindow &window() const { return *program_->mainWindow(); }
    AppContext &context() const { return *program_->context(); }
    MainWindowState &state() const { return *context().window; }

    QString folder() const { return dir_.path(); }
    // The data folder as the tables open it.
    QString dataFolder() const { return context().paths.tableFolder(); }
    QString systemSettingsFile() const;

    // n ticks of the 100 ms timer, the clock moving 100 ms before each.
    void tick(int n = 1);

    template <typename T>
    T *find(const QString &name) const
    {
        return window().findChild<T *>(name);
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<SystemSettings> settings_;
    std::unique_ptr<Program> program_;
    std::optional<int> exitCode_;
};

} // namespace talvis::test
