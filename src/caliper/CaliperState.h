#pragma once

#include <QString>
#include <QtGlobal>

namespace talvis {

// What the receive handler leaves for the measurement wizard.
struct CaliperState {
    // Fold value of the most recent chunk in whole millimetres; 0 = the chunk held none.
    qint32 lastFoldValue = 0;
    // Clock ticks when the last value arrived; 0 = none since the wizard last
    // advanced by itself. The wizard reads and clears it.
    quint32 foldArrivalTick = 0;
};

// The wizard as the receive handler sees it.
class FoldReceiver {
public:
    virtual ~FoldReceiver() = default;
    virtual bool isShown() const = 0;
    // 0 welcome, 1..4 step pages, 5 conclusion.
    virtual int activePage() const = 0;
    // Page 1..3: the text of that step field; page 4: the fourth fold slot.
    virtual void deliverFold(int page, const QString &text) = 0;
};

} // namespace talvis
