#pragma once

#include "platform/Status.h"

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>

// Regular expressions in the Russian flavour users type into search fields,
// run by PCRE2 through QRegularExpression: case-insensitive, Cyrillic letters
// are word characters, and the character ranges а-я, А-Я and А-я also cover
// ё and Ё (which lie outside those ranges in both Unicode and Windows-1251).
namespace talvis::regexru {

// The pattern with ё/Ё added to every а-я / А-Я / А-я range of a character
// class. Escaped brackets and \Q...\E quotes are left alone.
QString widenCyrillicRanges(QStringView pattern);

// Compiles a Russian-flavoured expression. An invalid or empty one gives a
// Russian message that names the expression and the place of the fault.
Result<QRegularExpression> compile(const QString &pattern);

// A search for text inside a longer text, prepared once and run on many:
//  - "" finds everything;
//  - "/expr": expr is a regular expression (as compile() above), found
//    anywhere in the text; a lone "/" is an error;
//  - anything else: the text itself, without regard to letter case.
class TextMatcher {
public:
    static Result<TextMatcher> compile(const QString &text);

    bool matches(const QString &subject) const;
    // Every text matches (the empty search): no need to ask per text.
    bool matchesEverything() const { return !regex_ && needle_.isEmpty(); }
    const QString &text() const { return text_; }
    bool isRegex() const { return regex_.has_value(); }

private:
    QString text_;
    QString needle_;
    std::optional<QRegularExpression> regex_;
};

} // namespace talvis::regexru
