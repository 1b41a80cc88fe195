#pragma once

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/SystemSettings.h"
#include "register/AppTables.h"
#include "shell/AppFormatSettings.h"
#include "shell/AppPaths.h"
#include "shell/MainWindowState.h"

#include <memory>

namespace talvis {

// Everything the subsystem controllers share: the start-up values, the
// clock, the message boxes and the main window's state (ShowStatus, the
// pending selection and lookup, the window's hooks). Built once by the
// program (or by a test harness) and handed to assemble().
struct AppContext {
    AppPaths paths;
    AppFormatSettings formats;
    Clock &clock;
    Prompts &prompts;
    // The machine's settings the program started with (read only; tests
    // give their own, so no window test reads the machine's).
    const SystemSettings &systemSettings;
    // Set by the shell's part of the assembly, before any other subsystem's.
    MainWindowState *window = nullptr;
    // The program's tables, open from the window's creation to its close.
    std::unique_ptr<AppTables> tables;
    // The user's own settings file (window placement, what the main window
    // shows); never in the data folder, which may be shared.
    QString userSettingsFile;
};

} // namespace talvis
