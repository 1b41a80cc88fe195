#pragma once

#include "caliper/CaliperState.h"

#include <QList>
#include <QPair>

namespace talvis::test {

// Stands in for the measurement wizard: a page and a visibility set by the
// test, and a record of every value handed over.
class FakeFoldReceiver final : public FoldReceiver {
public:
    bool isShown() const override { return shown; }
    int activePage() const override { return page; }
    void deliverFold(int p, const QString &text) override { delivered.append({p, text}); }

    bool shown = true;
    int page = 1;
    QList<QPair<int, QString>> delivered;
};

} // namespace talvis::test
