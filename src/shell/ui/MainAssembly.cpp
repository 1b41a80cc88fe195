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

    // ---- cards: patient card TfmAddRec and the patient commands ----------------

    // ---- caliper: port, settings file, wizard TfmStat, measurement records ----

    // ---- reports: printing the measurement report -----------------------------

    // ---- exchange: backup at exit, import, export, index repair ---------------

    window.statTimer->start();
}

} // namespace talvis
