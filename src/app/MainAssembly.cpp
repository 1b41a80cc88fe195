#include "app/MainAssembly.h"

#include "app/AppContext.h"
#include "caliper/ExtraPorts.h"
#include "caliper/ui/CaliperPanel.h"
#include "caliper/ui/RecordsController.h"
#include "cards/PatientListHook.h"
#include "cards/ui/PatientCommandsController.h"
#include "exchange/ui/ExchangeController.h"
#include "exchange/ui/ExitController.h"
#include "exchange/ui/RestoreController.h"
#include "platform/ui/FirstPaint.h"
#include "register/PatientFilters.h"
#include "register/ui/RegisterController.h"
#include "reports/ui/ReportController.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/ShellController.h"

#include <QLabel>
#include <QTimer>

namespace talvis {

namespace {

// The patient commands see the working list through the register.
class WorkingListForCards final : public QObject, public cards::PatientListHook {
public:
    WorkingListForCards(RegisterController &list, AppContext &context) : QObject(&list), list_(list), context_(context)
    {
    }
    std::optional<qint64> currentIdx() const override { return list_.logic().currentIdx(); }
    void selectCurrentPatient() override { list_.selectNow(); }
    Status narrowMeasurementsTo(qint64 idx) override
    {
        // Left as it is when already there: a new filter moves the cursor.
        dbf::Table &measurements = *context_.tables->dbf_cal;
        const QString filter = filters::patientFilter(idx);
        return measurements.filter() == filter ? Status::success() : measurements.setFilter(filter);
    }
    bool rebuildAndSelect(qint64 idx) override { return list_.rebuildAndSelect(idx); }
    void removeCurrentRow() override { list_.removeCurrentRow(); }
    void showStatus(const QString &text) override { context_.window->showStatus(text); }
    void refreshSummary() override
    {
        if (list_.onSummaryRefresh)
            list_.onSummaryRefresh();
    }

private:
    RegisterController &list_;
    AppContext &context_;
};

// The window destroys what it adopts first, in the reverse order of adoption.
template <typename Controller>
Controller *adopt(MainWindow &window, Controller *controller)
{
    window.adoptController(controller);
    return controller;
}

// Controllers that work on the tables; created once the tables are open.
void assembleTableControllers(MainWindow &window, AppContext &context, CaliperPanel *caliper)
{
    AppTables &t = *context.tables;
    MainWindowState &state = *context.window;

    // ---- register: working list, filters, quick search ----------------------
    auto *list = adopt(window, new RegisterController(window, context.clock, context.prompts, state, *t.pdb, *t.rdb,
                                                      *t.dbPeople, *t.dbf_cal));

    // ---- cards: patient card PatientCardDialog and the patient commands ----------------
    auto *listHook = new WorkingListForCards(*list, context);
    auto *commands = adopt(window, new cards::PatientCommandsController(window, context.prompts, context.clock,
                                                                        *t.dbPeople, *t.dbf_cal, *listHook));
    list->onEditRequested = [commands] { commands->rdbgrDblClick(); };
    list->onDeleteRequested = [commands] { commands->rdbgrDeleteKey(); };

    // ---- caliper: wizard MeasurementWizard, measurement records --------------------------
    if (caliper) {
        auto *records = adopt(window, installMeasurementRecords(
                                          window, context.clock, context.prompts, t, list->currentPatient(),
                                          [list] { list->selectNow(); }, caliper->link(), caliper->state(),
                                          context.userSettingsFile));
        list->onSummaryRefresh = [records] { records->records().refreshSummary(); };
    }

    // ---- reports: printing the measurement report -----------------------------
    adopt(window, new ReportController(window, list->currentPatient(), *t.dbf_cal, context.prompts, context.clock,
                                       [list] { list->selectNow(); }));

    // ---- exchange: import, export, index repair --------------------------------
    exchange::ExchangeController::Context exchange{&window,
                                                   t.dbPeople.get(),
                                                   &context.prompts,
                                                   &context.clock,
                                                   context.paths.programDir,
                                                   [&state](const QString &text) { state.showStatus(text); },
                                                   context.paths.shippedDirs};
    adopt(window, new exchange::ExchangeController(std::move(exchange), &window));
    adopt(window, new IndexRepairController(window, context.paths));
    adopt(window, new RestoreController(window, context.clock, context.prompts, context.paths, state, context.tables));
}

} // namespace

void assemble(MainWindow &window, AppContext &context)
{
    // ---- shell: status bar, 100 ms timer, wheel, close ----------------------
    auto *shell = adopt(window, new ShellController(window, context.clock));
    context.window = &shell->state();

    // ---- caliper: port and settings file (the first creation step) -----------
    adopt(window, installCaliperPanel(window, context.clock, context.prompts, context.paths, context.window,
                                      readExtraPorts(context.systemSettings)));

    // ---- exchange: backup at exit ---------------------------------------------
    adopt(window,
          new ExitController(window, context.clock, context.prompts, context.paths, *context.window, context.tables));

    // ---- register: the tables, opened while the window is created ------------
    context.window->hooks.openTables = [&window, &context]() -> Status {
        // The list's first order is built once the window is painted: on two
        // cores its workers would take the processor from the first paint.
        auto opened = openAppTables(context.paths.tableFolder(), context.paths.programDir, false);
        if (!opened)
            return opened.status();
        context.tables = std::move(opened).value();
        // The caliper panel as it is now (a test may have put another in).
        CaliperPanel *caliper = window.findChild<CaliperPanel *>();
        assembleTableControllers(window, context, caliper);
        afterFirstPaint(window, [&context] {
            if (context.tables)
                context.tables->prepareListOrder();
        });
        return {};
    };

    window.statTimer->start();
}

} // namespace talvis
