#include "shell/ui/MainAssembly.h"

#include "shell/AppContext.h"
#include "shell/ui/ShellController.h"
#include "shell/ui/Tfrm.h"

#include <QTimer>

namespace talvis {

void assemble(Tfrm &window, AppContext &context)
{
    // ---- shell: status bar, 100 ms timer, wheel, close ----------------------
    new ShellController(window, context);

    // ---- register: working list, filters, quick search, tables ---------------
    // The tables open through register/AppTables.h: set
    // context.window->hooks.openTables (run before the creation steps; a
    // failure ends the start), selectCurrentPatient, lookupTimed, mouseWheel
    // and changeViewInterface here.

    // ---- cards: patient card TfmAddRec and the patient commands ----------------

    // ---- caliper: port, settings file, wizard TfmStat, measurement records ----
    // context.window->hooks.readSettingsFile is the first creation step.

    // ---- reports: printing the measurement report -----------------------------

    // ---- exchange: backup at exit, import, export, index repair ---------------
    // context.window->hooks.formClose runs when the window closes.

    window.statTimer->start();
}

} // namespace talvis
