#pragma once

#include <QtGlobal>

namespace talvis {

// Keeping answers by their question (an address, a date's text) pays only
// where questions repeat; where nearly all are new, the keeping costs more
// than it saves. This watches the share of repeats: every kReviewEvery
// questions it is looked at, and below a quarter keeping is given up for
// good.
class RepeatWatch {
public:
    static constexpr qsizetype kReviewEvery = 4096;

    bool keeping() const { return keeping_; }
    // Called once for every question asked while keeping; false when the
    // answers are no longer worth keeping, from this question on.
    bool stillWorthKeeping()
    {
        if (++asked_ % kReviewEvery == 0 && repeats_ * 4 < asked_)
            keeping_ = false;
        return keeping_;
    }
    void repeated() { ++repeats_; }

private:
    qsizetype asked_ = 0;
    qsizetype repeats_ = 0;
    bool keeping_ = true;
};

} // namespace talvis
