#pragma once

#include "platform/RegexRu.h"
#include "platform/RepeatWatch.h"

#include <QByteArrayView>
#include <QString>
#include <string_view>
#include <unordered_map>

namespace talvis {

// The address box's matcher asked about an address field as a record holds
// it (Windows-1251, blank-padded). Addresses repeat in a register (one
// house, one family, a boarding school), and each regular-expression match
// costs more than the rest of a record's visit, so the answers are kept by
// the field's bytes: a repeated address is decided by a lookup. When few
// addresses repeat, keeping them stops paying and is given up.
class AddressMatcher {
public:
    explicit AddressMatcher(const regexru::TextMatcher &matcher) : matcher_(matcher) {}

    bool matchesEverything() const { return matcher_.matchesEverything(); }
    // The bytes are kept as the key: they must stay where they are while
    // this object is asked (the records of one pass over a table).
    bool matches(QByteArrayView fieldBytes);
    // Whether answers are still being kept (for tests).
    bool remembering() const { return repeats_.keeping(); }

    static constexpr qsizetype kReviewEvery = RepeatWatch::kReviewEvery;

private:
    bool ask(QByteArrayView trimmed);

    const regexru::TextMatcher &matcher_;
    QString text_; // one string decoded into for every question
    std::unordered_map<std::string_view, bool> answers_;
    RepeatWatch repeats_;
};

} // namespace talvis
