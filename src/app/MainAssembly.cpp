#include "app/MainAssembly.h"

#include "caliper/ExtraPorts.h"
#include "caliper/ui/CaliperPanel.h"
#include "caliper/ui/RecordsController.h"
#include "cards/PatientListHook.h"
#include "cards/ui/PatientCommandsController.h"
#include "exchange/ui/ExchangeController.h"
#include "exchange/ui/ExitController.h"
#include "exchange/ui/RestoreController.h"
#include "register/PatientFilters.h"
#include "register/ui/RegisterController.h"
#include "reports/ui/ReportController.h"
#include "app/AppContext.h"
#include "shell/ui/ShellController.h"
#include "shell/ui/MainWindow.h"

#include <QLabel>
#include <QTimer>

namespace talvis {

namespace {

// The patient commands see the working list through the register.
class WorkingListForCards final : public QObject, public cards::PatientListHook {
public:
    WorkingListForCards(RegisterController &list, AppContext &context)
        : QObject(&list), list_(list), context_(context) {}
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

// Every non-widget child that work() adds to the window is a controller the
// window must destroy first.
template <typename Work>
void adoptingControllers(MainWindow &window, Work work)
{
    const QObjectList before = window.children();
    work();
    for (QObject *child : window.children()) {
        if (!child->isWidgetType() && !before.contains(child))
            window.adoptController(child);
    }
}

// Controllers that work on the tables; created once the tables are open.
void assembleTableControllers(MainWindow &window, AppContext &context, CaliperPanel *caliper)
{
    AppTables &t = *context.tables;

    // ---- register: working list, filters, quick search ----------------------
    auto *list = new RegisterController(window, context, *t.pdb, *t.rdb, *t.dbPeople, *t.dbf_cal);

    // ---- cards: patient card PatientCardDialog and the patient commands ----------------
    auto *listHook = new WorkingListForCards(*list, context);
    auto *commands = new cards::PatientCommandsController(window, context.prompts, context.clock, *t.dbPeople,
                                                          *t.dbf_cal, *listHook);
    list->onEditRequested = [commands] { commands->rdbgrDblClick(); };
    list->onDeleteRequested = [commands] { commands->rdbgrDeleteKey(); };

    // ---- caliper: wizard MeasurementWizard, measurement records --------------------------
    if (caliper) {
        auto *records = installMeasurementRecords(window, context, t, caliper->link(), caliper->state());
        list->onSummaryRefresh = [records] { records->records().refreshSummary(); };
    }

    // ---- reports: printing the measurement report -----------------------------
    new ReportController(window, *t.rdb, *t.dbPeople, *t.dbf_cal, context.prompts, context.clock,
                         [list] { list->selectNow(); });

    // ---- exchange: import, export, index repair --------------------------------
    new exchange::ExchangeController(window, context);
    new IndexRepairController(window, context);
    new RestoreController(window, context);
}

} // namespace

void assemble(MainWindow &window, AppContext &context)
{
    adoptingControllers(window, [&] {
        // ---- shell: status bar, 100 ms timer, wheel, close ----------------------
        new ShellController(window, context);

        // ---- caliper: port and settings file (the first creation step) -----------
        installCaliperPanel(window, context, readExtraPorts(context.systemSettings));

        // ---- exchange: backup at exit ---------------------------------------------
        new ExitController(window, context);
    });

    // ---- register: the tables, opened while the window is created ------------
    context.window->hooks.openTables = [&window, &context]() -> Status {
        auto opened = openAppTables(context.paths.tableFolder(), context.paths.programDir);
        if (!opened)
            return opened.status();
        context.tables = std::move(opened).value();
        // The caliper panel as it is now (a test may have put another in).
        CaliperPanel *caliper = window.findChild<CaliperPanel *>();
        adoptingControllers(window, [&] { assembleTableControllers(window, context, caliper); });
        return {};
    };

    window.statTimer->start();
}

} // namespace talvis
