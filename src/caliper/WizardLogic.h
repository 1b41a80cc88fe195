#pragma once

#include "caliper/CaliperState.h"
#include "caliper/FatEstimate.h"
#include "caliper/MeasuredPatient.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace talvis {
class Clock;
}

namespace talvis::caliper {

// The measurement wizard without its window: pages, the step fields ed_1..ed_4,
// the fold slots edt1..edt5, the mirroring between them, the estimate and the
// automatic advance. The window shows this state and forwards its events here.
//
// Pages: 0 welcome, 1..4 steps, 5 conclusion. A man is measured on steps 1..4
// (suprailiac, abdominal, chest, midaxillary); a woman on steps 1..3 (triceps,
// suprailiac, abdominal) and skips page 4.
class WizardLogic {
public:
    static constexpr int kWelcomePage = 0;
    static constexpr int kLastStepPage = 4;
    static constexpr int kConclusionPage = 5;
    static constexpr int kStableTicksToAdvance = 4;
    static constexpr quint32 kSilenceMs = 4000;

    // What pgcChange shows or hides, by what it is: a site's picture or the
    // caption beside it (index: the Picture), a fold slot's field on the
    // conclusion page or its caption (index: the slot, 1..5). The window
    // maps each to its control.
    enum class ItemKind { SitePicture, SiteCaption, SlotField, SlotCaption };
    struct Item {
        ItemKind kind;
        int index;
        friend bool operator==(Item a, Item b) { return a.kind == b.kind && a.index == b.index; }
        friend size_t qHash(Item item, size_t hashSeed = 0) { return qHashMulti(hashSeed, int(item.kind), item.index); }
    };

    // The seven site pictures.
    enum Picture { SuprailiacM, AbdominalM, ChestM, MidaxillaryM, TricepF, SuprailiacF, AbdominalF, PictureCount };
    static bool isMensPicture(Picture p) { return p <= MidaxillaryM; }

    // The fold slot (1..5) a step (1..4) is mirrored into and loaded from.
    // Men: step k <-> edtk. Women, by site: triceps step 1 <-> edt5,
    // suprailiac step 2 <-> edt1, abdominal step 3 <-> edt2, step 4 <-> edt4.
    static int pairedSlot(Sex sex, int step);

    // The sites whose folds the sex is measured on, as slots 1..5.
    static QList<int> measuredSlots(Sex sex);
    // Where the fold of a slot is taken, as the refusal to save names it.
    static QString siteName(int slot);

    WizardLogic(const Clock &clock, CaliperState &caliper, PatientProvider patient);

    // What the window listens to.
    enum class PictureEvent { Started, Stopped, Rewound };
    std::function<void()> onChanged; // any value, page or visibility
    std::function<void(Picture, PictureEvent)> onPicture;

    Sex sex() const;
    // Today by the wizard's clock: the date a new measurement starts with.
    QDate today() const;

    // --- state read by the window and by the records -------------------------
    int activePage() const { return page_; }
    QString stepText(int step) const { return steps_.at(step - 1); }
    qint64 slotValue(int slot) const { return slots_.at(slot - 1); }
    FoldSlots foldSlots() const { return slots_; }
    QDate date() const { return date_; }
    float fatPercent() const { return fatPercent_; }
    QString percentCaption() const { return percentCaption_; }
    QString conclusionCaption() const { return conclusionCaption_; }
    int stableTicks() const { return stableTicks_; }
    bool isRunning(Picture p) const { return running_[p]; }
    int rewindCount(Picture p) const { return rewinds_[p]; }
    // Slots of the sex's sites that hold no fold. The caliper never sends 0,
    // so 0 always means the fold did not arrive and was not typed in.
    QList<int> missingSlots() const;
    // Why the measurement may not be saved yet, naming the missing sites;
    // none when every site has its fold.
    std::optional<QString> saveRefusal() const;
    // The items whose visibility pgcChange decided.
    const QHash<Item, bool> &visibility() const { return visible_; }
    bool isShown(Item item, bool fallback = true) const { return visible_.value(item, fallback); }

    // --- changes with the window's event semantics ---------------------------
    // A step field's text changed (ed_kChange): its slot takes the same text.
    void setStepText(int step, const QString &text);
    // A slot's value changed (edt1Change runs only on a real change).
    void setSlotValue(int slot, qint64 value);
    // A slot given a text: empty or not a number reads as 0.
    void setSlotText(int slot, const QString &text);
    void setDate(const QDate &date);
    // Set by the caller's preparation and by loading a stored measurement.
    void setActivePage(int page);
    void setFatPercent(float value);
    void setCaptions(const QString &percent, const QString &conclusion);

    // --- handlers ------------------------------------------------------------
    void pgcChange(int page);
    void stepForward();
    void nextClicked(); // StepForward, then the page after the active one
    void backClicked();
    void lastClicked();
    void startClicked();
    // edt1Change: slots to step fields, then the estimate.
    void edt1Change();
    // TimeStepTimer: one tick of the 2000 ms timer.
    void onTick();

private:
    void changed();
    void picture(Picture p, PictureEvent e);
    void stopAll(bool rewind);
    void start(Picture p);
    void show(Item item, bool on);

    const Clock &clock_;
    CaliperState &caliper_;
    PatientProvider patient_;

    int page_ = kWelcomePage;
    std::array<QString, 4> steps_;
    FoldSlots slots_{};
    QDate date_;
    float fatPercent_ = 0;
    QString percentCaption_ = QStringLiteral("-");
    QString conclusionCaption_ = QStringLiteral(" -");
    int stableTicks_ = 0;
    std::array<bool, PictureCount> running_{};
    std::array<int, PictureCount> rewinds_{};
    QHash<Item, bool> visible_;
};

} // namespace talvis::caliper
