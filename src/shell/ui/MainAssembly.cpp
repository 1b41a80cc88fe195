#include "shell/ui/MainAssembly.h"

#include "exchange/ui/ExitController.h"
#include "register/ui/RegisterController.h"
#include "reports/ui/ReportController.h"
#include "shell/AppContext.h"
#include "shell/ui/ShellController.h"
#include "shell/ui/Tfrm.h"

#include <QTimer>

namespace talvis {

namespace {

// Controllers that work on the tables; created once the tables are open.
void assembleTableControllers(Tfrm &window, AppContext &context)
{
    AppTables &t = *context.tables;

    // ---- register: working list, filters, quick search ----------------------
    auto *registerList = new RegisterController(window, context, *t.pdb, *t.rdb, *t.dbPeople, *t.dbf_cal);

    // ---- cards: patient card TfmAddRec and the patient commands ----------------

    // ---- caliper: wizard TfmStat, measurement records --------------------------

    // ---- reports: printing the measurement report -----------------------------
    new ReportController(window, *t.rdb, *t.dbPeople, *t.dbf_cal, context.prompts, context.clock,
                         [registerList] { registerList->selectNow(); });

    // ---- exchange: import, export, index repair --------------------------------
    new IndexRepairController(window, context);
}

} // namespace

void assemble(Tfrm &window, AppContext &context)
{
    // ---- shell: status bar, 100 ms timer, wheel, close ----------------------
    new ShellController(window, context);

    // ---- register: the tables, opened while the window is created ------------
    context.window->hooks.openTables = [&window, &context]() -> Status {
        auto opened = openAppTables(context.paths.tableFolder(), context.paths.programDir);
        if (!opened)
            return opened.status();
        context.tables = std::move(opened).value();
        assembleTableControllers(window, context);
        return {};
    };

    // ---- caliper: port, settings file ----------------------------------------

    // ---- exchange: backup at exit ---------------------------------------------
    new ExitController(window, context);

    window.statTimer->start();
}

} // namespace talvis
