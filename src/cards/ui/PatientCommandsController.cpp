#include "cards/ui/PatientCommandsController.h"
#include "platform/ui/Controls.h"
#include "shell/ui/MainWindowNames.h"

#include "cards/PatientCommands.h"
#include "cards/ui/PatientCardDialog.h"

#include <QPushButton>
#include <QWidget>

namespace talvis::cards {

// The card as the commands see it: the dialog itself is made on the first
// run, with the question the commands have set by then.
class PatientCommandsController::CardOnFirstUse final : public PatientCardView {
public:
    explicit CardOnFirstUse(PatientCommandsController &owner) : owner_(owner) {}

    bool run(const QString &caption, PatientCardData &data) override
    {
        PatientCardDialog &card = owner_.card();
        // Lent for this run only: the question reaches into the commands,
        // which may go before the window that owns the card.
        card.otherInsuranceHolder = otherInsuranceHolder;
        const bool accepted = card.run(caption, data);
        card.otherInsuranceHolder = nullptr;
        return accepted;
    }

private:
    PatientCommandsController &owner_;
};

PatientCommandsController::PatientCommandsController(QWidget &window, Prompts &prompts, const Clock &clock,
                                                     dbf::Table &people, dbf::Table &measurements,
                                                     PatientListHook &list)
    : QObject(&window),
      window_(window),
      prompts_(prompts),
      clock_(clock),
      cardView_(std::make_unique<CardOnFirstUse>(*this))
{
    commands_ = std::make_unique<PatientCommands>(people, measurements, *cardView_, list, prompts, clock, &window);
    connect(&requireControl<QPushButton>(window, MainWindowNames::btPplAppend), &QPushButton::clicked, this,
            &PatientCommandsController::btPplAppendClick);
}

PatientCommandsController::~PatientCommandsController() = default;

PatientCardDialog &PatientCommandsController::card()
{
    if (!card_)
        card_ = new PatientCardDialog(prompts_, clock_, &window_);
    return *card_;
}

// Failures have been shown by the commands themselves.
void PatientCommandsController::btPplAppendClick() { (void)commands_->add(); }
void PatientCommandsController::rdbgrDblClick() { (void)commands_->edit(); }
void PatientCommandsController::rdbgrDeleteKey() { (void)commands_->remove(); }

} // namespace talvis::cards
