#pragma once

#include "caliper/CaliperState.h"
#include "caliper/MeasuredPatient.h"
#include "caliper/WizardLogic.h"

#include <QDialog>

#include <array>

class QDateEdit;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace talvis {

class Clock;
class Prompts;

// The measurement wizard fmStat: a welcome page, one page per fold site and a
// conclusion page. Created once and kept for the whole run; closing only hides
// it. Its state lives in caliper::WizardLogic; this window shows that state and
// forwards its events there. The caliper link hands values in through
// FoldReceiver.
class MeasurementWizard : public QDialog, public FoldReceiver {
    Q_OBJECT

public:
    MeasurementWizard(const Clock &clock, CaliperState &caliper, PatientProvider patient, QWidget *parent = nullptr);
    ~MeasurementWizard() override;

    caliper::WizardLogic &logic() { return logic_; }
    // The boxes the wizard shows (the refusal to save) go through these.
    void setPrompts(Prompts *prompts) { prompts_ = prompts; }
    float FatPercent() const { return logic_.fatPercent(); }
    int StableTicks() const { return logic_.stableTicks(); }

    // FoldReceiver
    bool isShown() const override { return isVisible(); }
    int activePage() const override { return logic_.activePage(); }
    void deliverFold(int page, const QString &text) override;

    // What the buttons and the timer do.
    void showPage(int page) { logic_.pgcChange(page); }
    void stepForward() { logic_.stepForward(); }
    void goNext() { logic_.nextClicked(); }
    void goBack() { logic_.backClicked(); }
    void goToConclusion() { logic_.lastClicked(); }
    // Saves only when every site of the sex has its fold.
    void saveAndClose();
    void recalculate() { logic_.edt1Change(); }
    void advanceTimerFired() { logic_.onTick(); }

    // Controls, by their design names.
    QStackedWidget *JvWizard1 = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblSubtitle = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnLast = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnFinish = nullptr;
    QPushButton *btnCancel = nullptr;
    QLabel *lblFormula = nullptr;
    std::array<QLineEdit *, 4> ed{}; // ed_1..ed_4
    std::array<QSpinBox *, 5> edt{}; // edt1..edt5
    QDateEdit *edtDate = nullptr;
    QLabel *lbl_proz = nullptr;
    QLabel *lbl_zakl = nullptr;
    QTimer *TimeStep = nullptr;
    std::array<QLabel *, caliper::WizardLogic::PictureCount> gif{};
    std::array<QMovie *, caliper::WizardLogic::PictureCount> movie{};

    // The objectName of the control showing one of the logic's items.
    static QString itemName(caliper::WizardLogic::Item item);

    // Key filter of edtDate: arrows left/right and the main keyboard's digits pass.
    static bool edtDateKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildWelcomePage(QWidget *page);
    void buildStepPage(QWidget *page, int step);
    void buildConclusionPage(QWidget *page);
    void syncFromLogic();
    void onPicture(caliper::WizardLogic::Picture p, caliper::WizardLogic::PictureEvent e);

    void markMissingFolds();

    caliper::WizardLogic logic_;
    Prompts *prompts_ = nullptr;
    bool syncing_ = false;
};

} // namespace talvis
