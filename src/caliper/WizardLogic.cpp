/*
 * Leads a fold measurement through its pages, keeps each step's text in line with its fold slot,
 * and works out the fat estimate again when a slot or the date changes. A step's text goes to its
 * slot, then edt1Change writes the slots back to the steps; the setters' early returns on an
 * unchanged value end that loop. Next and back stop all pictures, start the target's, let
 * pgcChange decide visibility, and change the page last. The sex is asked of the patient provider
 * at each use, so routes and slot pairs follow the current patient.
 */
#include "caliper/WizardLogic.h"

#include "platform/Clock.h"

#include <QStringList>

namespace talvis::caliper {

namespace {

using P = WizardLogic::Picture;

// Picture started when moving forward from page i (index), per sex.
constexpr int kNone = -1;
// Indexed by the page being left, so the entry belongs to the page after it: leaving page 0 starts
// SuprailiacM for step 1.
constexpr int kForwardMen[] = {P::SuprailiacM, P::AbdominalM, P::ChestM, P::MidaxillaryM, kNone, kNone};
// Entry 3 is kNone because a woman's step 3 leads straight to the conclusion.
constexpr int kForwardWomen[] = {P::TricepF, P::SuprailiacF, P::AbdominalF, kNone, kNone, kNone};
// Picture started when going back from page i, per sex.
constexpr int kBackMen[] = {kNone, kNone, P::SuprailiacM, P::AbdominalM, P::ChestM, P::MidaxillaryM};
// Entry 5 holds the picture of step 3, since a woman's way back from the conclusion skips page 4.
constexpr int kBackWomen[] = {kNone, kNone, P::TricepF, P::SuprailiacF, kNone, P::AbdominalF};

} // namespace

int WizardLogic::pairedSlot(Sex sex, int step)
{
    if (sex == Sex::Male)
        return step;
    // Step 4 has a slot although no woman's fold is taken there: edt1Change walks all four steps
    // for either sex. The step must be 1 to 4; step 1 reads women[0] and gives slot 5.
    static constexpr int women[] = {5, 1, 2, 4};
    return women[step - 1];
}

QList<int> WizardLogic::measuredSlots(Sex sex)
{
    return sex == Sex::Male ? QList<int>{1, 2, 3, 4} : QList<int>{1, 2, 5};
}

QString WizardLogic::siteName(int slot)
{
    static const char16_t *const names[] = {
        u"талия (диагональная складка на боку)",
        u"живот (вертикальная складка на животе)",
        u"грудь (диагональная складка на груди)",
        u"подмышка (вертикальная складка в подмышечной впадине)",
        u"трицепс (вертикальная складка на задней поверхности плеча)",
    };
    return QString::fromUtf16(names[slot - 1]);
}

QList<int> WizardLogic::missingSlots() const
{
    QList<int> missing;
    for (int slot : measuredSlots(sex())) {
        // Only the sex's own slots are looked at, so a woman's empty slots 3 and 4 hold up neither
        // the estimate nor the save.
        if (slots_.at(slot - 1) == 0)
            missing.append(slot);
    }
    return missing;
}

std::optional<QString> WizardLogic::saveRefusal() const
{
    const QList<int> missing = missingSlots();
    if (missing.isEmpty())
        return std::nullopt;
    QStringList sites;
    for (int slot : missing)
        sites.append(siteName(slot));
    if (missing.size() == 1)
        return QStringLiteral("Не измерена складка: %1.\nВведите её толщину в миллиметрах или вернитесь к шагу "
                              "замера; без неё процент жира не вычислить.")
            .arg(sites.first());
    return QStringLiteral("Не измерены складки: %1.\nВведите их толщину в миллиметрах или вернитесь к шагам "
                          "замера; без них процент жира не вычислить.")
        .arg(sites.join(QStringLiteral("; ")));
}

// The clock and the caliper state are kept by reference and must outlive the wizard.
WizardLogic::WizardLogic(const Clock &clock, CaliperState &caliper, PatientProvider patient)
    : clock_(clock), caliper_(caliper), patient_(std::move(patient)), date_(clock.now().date())
{
}

void WizardLogic::changed()
{
    if (onChanged)
        onChanged();
}

void WizardLogic::picture(Picture p, PictureEvent e)
{
    if (onPicture)
        onPicture(p, e);
}

QDate WizardLogic::today() const { return clock_.now().date(); }

Sex WizardLogic::sex() const { return sexFromField(patient_().sex); }

void WizardLogic::setStepText(int step, const QString &text)
{
    // Ends the mirroring loop. Typing " 12" into an empty step 1 makes its slot 12, edt1Change
    // rewrites the step as "12", and that nested call finds the slot already at 12 and stops.
    if (steps_.at(step - 1) == text)
        return;
    steps_.at(step - 1) = text;
    changed();
    setSlotText(pairedSlot(sex(), step), text);
}

void WizardLogic::setSlotValue(int slot, qint64 value)
{
    if (slots_.at(slot - 1) == value)
        return;
    // Stored before edt1Change runs, because the estimate reads slots_ and the nested calls must
    // find the new value to return early.
    slots_.at(slot - 1) = value;
    changed();
    edt1Change();
}

void WizardLogic::setSlotText(int slot, const QString &text)
{
    // toLongLong gives 0 for an empty text, which is how a slot reads it.
    setSlotValue(slot, text.trimmed().toLongLong());
}

void WizardLogic::setDate(const QDate &date)
{
    if (date_ == date)
        return;
    date_ = date;
    changed();
    edt1Change();
}

// Moves the page alone. Visibility is pgcChange's work, so the step handlers call that first.
void WizardLogic::setActivePage(int page)
{
    if (page_ == page)
        return;
    page_ = page;
    changed();
}

// The value stands until the next edt1Change, which replaces it together with the captions.
void WizardLogic::setFatPercent(float value)
{
    fatPercent_ = value;
    changed();
}

void WizardLogic::setCaptions(const QString &percent, const QString &conclusion)
{
    percentCaption_ = percent;
    conclusionCaption_ = conclusion;
    changed();
}

void WizardLogic::edt1Change()
{
    const Sex s = sex();
    // A slot of 0 holds no fold: its step keeps waiting for the caliper.
    for (int step = 1; step <= 4; ++step) {
        const qint64 fold = slots_.at(pairedSlot(s, step) - 1);
        setStepText(step, fold == 0 ? QString() : QString::number(fold));
    }

    if (!missingSlots().isEmpty()) {
        // A sum with a fold missing gives a percentage that looks real and is not.
        fatPercent_ = 0;
        percentCaption_ = QStringLiteral("-");
        conclusionCaption_ = QStringLiteral("Не все складки измерены");
        changed();
        return;
    }
    const Patient patient = patient_();
    const FatEstimate estimate = estimateFat(patient.sex, patient.birthday, date_, slots_);
    fatPercent_ = static_cast<float>(estimate.percent);
    percentCaption_ = estimate.percentCaption;
    conclusionCaption_ = estimate.conclusion;
    changed();
}

void WizardLogic::show(Item item, bool on) { visible_.insert(item, on); }

// Sets only the items of the given page and leaves earlier decisions in place. On steps 1 to 3 it
// sets the items of both sexes, so the other sex's picture and caption are hidden explicitly.
void WizardLogic::pgcChange(int page)
{
    const bool man = sex() == Sex::Male;
    auto site = [&](Picture p, bool on) {
        show({ItemKind::SitePicture, p}, on);
        show({ItemKind::SiteCaption, p}, on);
    };
    auto both = [&](Picture men, Picture women) {
        site(men, man);
        site(women, !man);
    };
    auto slot = [&](int n, bool on) {
        show({ItemKind::SlotField, n}, on);
        show({ItemKind::SlotCaption, n}, on);
    };
    switch (page) {
    case 1:
        both(SuprailiacM, TricepF);
        break;
    case 2:
        both(AbdominalM, SuprailiacF);
        break;
    case 3:
        both(ChestM, AbdominalF);
        break;
    case 4:
        // A woman never stays on page 4; only the man's items matter here.
        site(MidaxillaryM, man);
        break;
    case kConclusionPage:
        for (int n : {1, 2})
            slot(n, true);
        for (int n : {3, 4})
            slot(n, man);
        slot(5, !man);
        break;
    default:
        break;
    }
    changed();
}

// Every picture gets a Stopped event, even one that was not running; with rewind its Rewound event
// comes first and its rewind count grows by one.
void WizardLogic::stopAll(bool rewind)
{
    for (int p = 0; p < PictureCount; ++p) {
        if (rewind) {
            ++rewinds_[p];
            picture(Picture(p), PictureEvent::Rewound);
        }
        show({ItemKind::SitePicture, p}, false);
        running_[p] = false;
        picture(Picture(p), PictureEvent::Stopped);
    }
}

void WizardLogic::start(Picture p)
{
    running_[p] = true;
    picture(p, PictureEvent::Started);
}

void WizardLogic::stepForward()
{
    const int i = page_;
    // Has to come before pgcChange: this hides every site picture, and pgcChange then shows the
    // one for the target page.
    stopAll(false);
    const bool man = sex() == Sex::Male;
    if (i >= 0 && i <= kConclusionPage) {
        const int picture = man ? kForwardMen[i] : kForwardWomen[i];
        if (picture != kNone)
            start(Picture(picture));
    }
    // A woman has no step 4: from step 3 the following move lands on the conclusion.
    if (!man && i == 3)
        page_ = kLastStepPage;
    // A woman leaving step 3 has page_ at 4 by now, so this prepares page 5. Callers must take
    // page_ + 1 after this method returns, not from a page read before it.
    pgcChange(page_ + 1);
}

void WizardLogic::nextClicked()
{
    if (page_ >= kConclusionPage)
        return;
    stepForward();
    setActivePage(page_ + 1);
}

void WizardLogic::backClicked()
{
    const int i = page_;
    if (i <= kWelcomePage)
        return;
    stopAll(true);
    const bool man = sex() == Sex::Male;
    const int picture = man ? kBackMen[i] : kBackWomen[i];
    if (picture != kNone)
        start(Picture(picture));
    // Back from the conclusion, a woman returns to step 3.
    if (!man && i == kConclusionPage)
        page_ = kLastStepPage;
    // For a woman leaving the conclusion page_ is 4 here, giving page 3; a man's page_ is still 5,
    // giving page 4.
    pgcChange(page_ - 1);
    setActivePage(page_ - 1);
}

void WizardLogic::lastClicked()
{
    pgcChange(kConclusionPage);
    setActivePage(kConclusionPage);
}

void WizardLogic::startClicked() { setActivePage(kWelcomePage); }

void WizardLogic::onTick()
{
    const bool onStep = page_ >= 1 && page_ <= kLastStepPage;
    if (onStep) {
        if (steps_.at(page_ - 1).isEmpty())
            stableTicks_ = 0;
        else
            ++stableTicks_;
    }
    // Unsigned difference: correct across a wrap of the tick counter.
    const bool silent =
        caliper_.foldArrivalTick != 0 && quint32(clock_.ticks() - caliper_.foldArrivalTick) > kSilenceMs;
    // The step must have held text for four ticks and the last fold must be more than 4000 ms old,
    // so a fold that has just arrived holds the page.
    if (onStep && silent && stableTicks_ >= kStableTicksToAdvance) {
        stableTicks_ = 0;
        // Zero marks the arrival as used: the next step cannot advance by itself until another
        // arrival is recorded, even if it already holds text.
        caliper_.foldArrivalTick = 0;
        stepForward();
        setActivePage(page_ + 1);
    }
}

} // namespace talvis::caliper
