/*
 * Compiles the search expressions users type and runs searches with them. A pattern is first
 * widened so that its Cyrillic ranges take in ё, with a record of where each character came from;
 * then it is compiled, and a fault is reported at its place in the text the user typed.
 * TextMatcher sits on top: a leading slash selects this path, other text becomes a plain search
 * string. Failures come back as a Status, so a matcher is handed out only when it is ready to use.
 */
#include "platform/RegexRu.h"

#include <QHash>
#include <vector>

namespace talvis::regexru {

namespace {

// The widened pattern and, for each of its characters, the index of the
// character of the original pattern it came from (to report positions).
struct Widened {
    QString pattern;
    // Always as long as pattern: copy and add below append to both together.
    std::vector<qsizetype> origin;
};

// One pass from left to right that follows just enough of the syntax to tell a class from literal
// text. Malformed patterns are copied through as they are, so the regex engine reports the fault.
Widened widen(QStringView p)
{
    Widened w;
    const qsizetype n = p.size();
    // Stops at the end of the pattern, so callers may ask for two characters after a lone final
    // backslash; i may then pass n, which the loops' i < n tests allow for.
    auto copy = [&](qsizetype from, qsizetype count) {
        for (qsizetype k = 0; k < count && from + k < n; ++k) {
            w.pattern += p[from + k];
            w.origin.push_back(from + k);
        }
    };
    // Added characters take the position of an existing one, so that a fault there still points
    // into the typed text.
    auto add = [&](QStringView extra, qsizetype at) {
        for (QChar c : extra) {
            w.pattern += c;
            w.origin.push_back(at);
        }
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = p[i];
        if (c == u'\\') {
            if (i + 1 < n && p[i + 1] == u'Q') {
                // \Q...\E: everything up to \E is literal.
                qsizetype end = p.indexOf(u"\\E", i + 2);
                // A quote without \E runs to the end of the pattern.
                end = end < 0 ? n : end + 2;
                copy(i, end - i);
                i = end;
            } else {
                copy(i, 2);
                i += 2;
            }
            continue;
        }
        if (c != u'[') {
            copy(i, 1);
            ++i;
            continue;
        }
        // A character class.
        copy(i, 1);
        ++i;
        if (i < n && p[i] == u'^') {
            copy(i, 1);
            ++i;
        }
        if (i < n && p[i] == u']') { // a leading ] is an ordinary character
            copy(i, 1);
            ++i;
        }
        while (i < n && p[i] != u']') {
            // A named class such as [:alpha:] is copied whole; otherwise its ] would be taken for
            // the end of the outer class.
            if (p[i] == u'[' && i + 1 < n && p[i + 1] == u':') {
                const qsizetype end = p.indexOf(u":]", i + 2);
                if (end >= 0) {
                    copy(i, end + 2 - i);
                    i = end + 2;
                    continue;
                }
            }
            if (p[i] == u'\\') {
                copy(i, 2);
                i += 2;
                continue;
            }
            // A hyphen before the closing ], as in [а-], is a plain character, not a range.
            if (i + 2 < n && p[i + 1] == u'-' && p[i + 2] != u']' && p[i + 2] != u'\\') {
                const QChar lo = p[i];
                const QChar hi = p[i + 2];
                // The range goes in first and the letter after it: [а-я] becomes [а-яё]. Ranges
                // with other ends, such as а-п, stay as typed.
                copy(i, 3);
                if (lo == u'а' && hi == u'я')
                    add(u"ё", i + 2);
                else if (lo == u'А' && hi == u'Я')
                    add(u"Ё", i + 2);
                else if (lo == u'А' && hi == u'я')
                    add(u"ёЁ", i + 2);
                i += 3;
                continue;
            }
            copy(i, 1);
            ++i;
        }
        if (i < n) {
            copy(i, 1);
            ++i;
        }
    }
    return w;
}

// PCRE2's messages for the faults people make most often.
QString russianReason(const QString &pcreMessage)
{
    static const QHash<QString, QString> known = {
        {QStringLiteral("missing closing parenthesis"), QStringLiteral("не хватает закрывающей скобки «)»")},
        {QStringLiteral("missing terminating ] for character class"),
         QStringLiteral("не закрыт набор символов «[...]»")},
        {QStringLiteral("quantifier does not follow a repeatable item"),
         QStringLiteral("повторитель (*, +, ?, {}) стоит не после символа или группы")},
        {QStringLiteral("\\ at end of pattern"), QStringLiteral("знак «\\» в конце выражения")},
        {QStringLiteral("unmatched closing parenthesis"), QStringLiteral("лишняя закрывающая скобка «)»")},
        {QStringLiteral("range out of order in character class"),
         QStringLiteral("диапазон в наборе символов идёт в обратном порядке")},
        {QStringLiteral("numbers out of order in {} quantifier"),
         QStringLiteral("числа в повторителе {} идут в обратном порядке")},
    };
    // A message not in the table is shown as PCRE2 words it.
    const auto it = known.constFind(pcreMessage);
    return it != known.constEnd() ? *it : pcreMessage;
}

// shown: the text the user typed; offset: where the pattern begins in it.
Result<QRegularExpression> compileShown(const QString &pattern, const QString &shown, qsizetype offset)
{
    if (pattern.isEmpty())
        return Status::failure(QStringLiteral("Ошибка в регулярном выражении «%1»: выражение пустое.").arg(shown));
    const Widened w = widen(pattern);
    QRegularExpression re(w.pattern,
                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid()) {
        const qsizetype at = re.patternErrorOffset();
        // Leads back from the widened pattern to the typed one, or to its end when the offset lies
        // past the last character. For "/[а-я])" an offset of 6 in "[а-яё])" maps to 5; adding 1
        // for the slash and 1 to count from one gives position 7.
        const qsizetype original = at >= 0 && at < qsizetype(w.origin.size()) ? w.origin[at] : pattern.size();
        return Status::failure(QStringLiteral("Ошибка в регулярном выражении «%1», позиция %2: %3.")
                                   .arg(shown)
                                   .arg(original + offset + 1)
                                   .arg(russianReason(re.errorString())));
    }
    // Compiles fully now, ahead of the first match, as one matcher is run on many texts.
    re.optimize();
    return re;
}

} // namespace

QString widenCyrillicRanges(QStringView pattern) { return widen(pattern).pattern; }

Result<QRegularExpression> compile(const QString &pattern) { return compileShown(pattern, pattern, 0); }

Result<TextMatcher> TextMatcher::compile(const QString &text)
{
    TextMatcher m;
    m.text_ = text;
    if (text.startsWith(u'/')) {
        // The slash is not part of the expression; the offset of 1 puts it back into reported
        // positions. A lone "/" leaves an empty pattern, which compileShown refuses.
        Result<QRegularExpression> re = compileShown(text.mid(1), text, 1);
        if (!re)
            return re.status();
        m.regex_ = std::move(re).value();
    } else {
        m.needle_ = text;
    }
    return m;
}

bool TextMatcher::matches(const QString &subject) const
{
    // The expression must be asked first: needle_ stays empty beside it, and an empty needle
    // matches everything.
    if (regex_)
        return regex_->match(subject).hasMatch();
    return needle_.isEmpty() || subject.contains(needle_, Qt::CaseInsensitive);
}

} // namespace talvis::regexru
