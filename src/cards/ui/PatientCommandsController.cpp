#include "cards/ui/PatientCommandsController.h"

#include "cards/PatientCommands.h"
#include "cards/ui/TfmAddRec.h"

#include <QPushButton>
#include <QWidget>

namespace talvis::cards {

PatientCommandsController::PatientCommandsController(QWidget &window, Prompts &prompts, const Clock &clock,
                                                     dbf::Table &people, dbf::Table &measurements,
                                                     PatientListHook &list)
    : QObject(&window)
{
    card_ = new TfmAddRec(prompts, clock, &window);
    commands_ = std::make_unique<PatientCommands>(people, measurements, *card_, list, prompts, clock, &window);
    if (auto *append = window.findChild<QPushButton *>(QStringLiteral("btPplAppend")))
        connect(append, &QPushButton::clicked, this, &PatientCommandsController::btPplAppendClick);
}

PatientCommandsController::~PatientCommandsController() = default;

// A command that is still showing its card or question is not started again
// (a second Enter or click queued behind a modal box).
void PatientCommandsController::btPplAppendClick()
{
    if (running_)
        return;
    running_ = true;
    (void)commands_->add();
    running_ = false;
}

void PatientCommandsController::rdbgrDblClick()
{
    if (running_)
        return;
    running_ = true;
    (void)commands_->edit();
    running_ = false;
}

void PatientCommandsController::rdbgrDeleteKey()
{
    if (running_)
        return;
    running_ = true;
    (void)commands_->remove();
    running_ = false;
}

} // namespace talvis::cards
