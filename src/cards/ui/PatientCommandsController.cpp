#include "cards/ui/PatientCommandsController.h"
#include "platform/ui/Controls.h"
#include "shell/ui/MainWindowNames.h"

#include "cards/PatientCommands.h"
#include "cards/ui/PatientCardDialog.h"

#include <QPushButton>
#include <QWidget>

namespace talvis::cards {

PatientCommandsController::PatientCommandsController(QWidget &window, Prompts &prompts, const Clock &clock,
                                                     dbf::Table &people, dbf::Table &measurements,
                                                     PatientListHook &list)
    : QObject(&window)
{
    card_ = new PatientCardDialog(prompts, clock, &window);
    commands_ = std::make_unique<PatientCommands>(people, measurements, *card_, list, prompts, clock, &window);
    connect(&requireControl<QPushButton>(window, MainWindowNames::btPplAppend), &QPushButton::clicked, this,
            &PatientCommandsController::btPplAppendClick);
}

PatientCommandsController::~PatientCommandsController() = default;

// Failures have been shown by the commands themselves.
void PatientCommandsController::btPplAppendClick() { (void)commands_->add(); }
void PatientCommandsController::rdbgrDblClick() { (void)commands_->edit(); }
void PatientCommandsController::rdbgrDeleteKey() { (void)commands_->remove(); }

} // namespace talvis::cards
