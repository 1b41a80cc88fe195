/*
 * Connects a button and a context-menu action to two outputs, paper and preview, that share one
 * path: composeSelected() lets the register catch up, gathers the inputs and returns the composed
 * page as bytes. A refusal is shown to the user there, so both callers just stop on an empty
 * result. Patient, table, prompts and clock are held by reference and must stay alive as long as
 * the slots can run.
 */
#include "reports/ui/ReportController.h"
#include "platform/ui/Controls.h"
#include "shell/ui/MainWindowNames.h"

#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "platform/Prompts.h"
#include "register/CurrentPatient.h"
#include "reports/ReportSource.h"
#include "reports/ui/ReportPrinter.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPrinter>
#include <QTableView>
#include <QWidget>

namespace talvis {

ReportController::ReportController(QWidget &window, const CurrentPatient &patient, dbf::Table &measurements,
                                   Prompts &prompts, Clock &clock, std::function<void()> selectPending)
    : QObject(&window),
      window_(window),
      patient_(patient),
      measurements_(measurements),
      prompts_(prompts),
      clock_(clock),
      selectPending_(std::move(selectPending))
{
    nameOffice_ = &requireControl<QLineEdit>(window, MainWindowNames::NameOffice);
    connect(&requireControl<QAbstractButton>(window, MainWindowNames::BitBtn1), &QAbstractButton::clicked, this,
            &ReportController::BitBtn1Click);
    auto &grid = requireControl<QTableView>(window, MainWindowNames::dbgrd_cal);
    auto *preview = new QAction(previewText(), &grid);
    preview->setObjectName(QStringLiteral("actReportPreview"));
    grid.addAction(preview);
    // With this policy the grid builds its context menu from its own actions, so addAction() is
    // all it takes to list the preview there.
    grid.setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(preview, &QAction::triggered, this, &ReportController::previewReport);
}

void ReportController::BitBtn1Click()
{
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier))
        previewReport();
    else
        printReport();
}

std::optional<QByteArray> ReportController::composeSelected()
{
    // Has to run before patient_.value() is read, or a row just moved to in the list could still
    // give the previous patient's report.
    if (selectPending_)
        selectPending_();
    const QString institution = nameOffice_ ? nameOffice_->text() : QString();
    Result<ReportInputs> report = gatherReport(patient_.value(), measurements_, institution, clock_.now());
    if (!report) {
        prompts_.notice(&window_, report.message());
        return std::nullopt;
    }
    return reportBytes(report.value());
}

void ReportController::printReport()
{
    const std::optional<QByteArray> page = composeSelected();
    if (!page)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Cancelling leaves before anything is drawn and before the locale formats are reloaded.
    if (!prompts_.printDialog(&window_, printer))
        return;
    printReportPage(*page, printer);
    // Choosing a printer made the system announce changed settings, after
    // which the program runs on the locale's date formats again.
    dates::reloadLocaleFormats();
}

void ReportController::previewReport()
{
    const std::optional<QByteArray> page = composeSelected();
    if (!page)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // page is captured by reference, so the callback may be called only until this method returns.
    prompts_.printPreview(&window_, printer, [&page](QPrinter &target) { printReportPage(*page, target); });
}

} // namespace talvis
