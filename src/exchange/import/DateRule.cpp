/*
 * Turns the text of a date field into a date by trying two configured expressions in turn. The
 * constructor compiles both; read() looks the text up among earlier answers and otherwise calls
 * ask(), which matches and passes the groups to makeDate(). Problems with an expression are
 * reported only when it is needed, so a malformed second one goes unnoticed while the first keeps
 * matching.
 */
#include "exchange/import/DateRule.h"

#include "platform/RegexRu.h"

namespace talvis::exchange {

DateRule::Compiled DateRule::compile(const QString &source)
{
    Compiled compiled;
    compiled.source = source;
    // An empty source leaves the default regex, which counts as valid; checkUsable() therefore
    // tests the source text before the regex.
    if (!source.isEmpty()) {
        compiled.regex.setPattern(regexru::widenCyrillicRanges(source));
        compiled.regex.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
        // Prepares the pattern now instead of after some uses, as it runs on many lines.
        compiled.regex.optimize();
    }
    return compiled;
}

DateRule::DateRule(const QString &expressionA, const QString &expressionB)
    : a_(compile(expressionA)), b_(compile(expressionB))
{
}

std::optional<ImportError> DateRule::checkUsable(const Compiled &expression)
{
    if (expression.source.isEmpty())
        return ImportError{importerrors::kExpression, QStringLiteral("Пустое выражение даты в шаблоне импорта.")};
    if (!expression.regex.isValid())
        return ImportError{importerrors::kExpression, QStringLiteral("Ошибка в выражении даты \"%1\" (позиция %2): %3")
                                                          .arg(expression.source)
                                                          .arg(expression.regex.patternErrorOffset())
                                                          .arg(expression.regex.errorString())};
    return std::nullopt;
}

namespace {

// Empty text, as from a group that took no part in the match, and numbers too large for an int are
// errors as well.
std::variant<int, ImportError> toInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return ImportError{importerrors::kConvert, QStringLiteral("\"%1\" не является целым числом.").arg(text)};
    return value;
}

// The parts as views into the matched text: a date read per line copies none of them.
std::variant<QDate, ImportError> makeDate(QStringView year, QStringView month, QStringView day)
{
    int parts[3] = {};
    const QStringView *texts[3] = {&year, &month, &day};
    for (int i = 0; i < 3; ++i) {
        // Checked in the order year, month, day, so the first bad part in that order is the one
        // reported.
        auto number = toInt(*texts[i]);
        if (auto *error = std::get_if<ImportError>(&number))
            return *error;
        parts[i] = std::get<int>(number);
    }
    const QDate date(parts[0], parts[1], parts[2]);
    // QDate refuses days such as 31.02.2010 but accepts years below 1 and above 9999, hence the
    // extra range test.
    if (!date.isValid() || parts[0] < 1 || parts[0] > 9999)
        return ImportError{importerrors::kConvert,
                           QStringLiteral("Неверная дата: день %1, месяц %2, год %3.").arg(day, month, year)};
    return date;
}

} // namespace

std::variant<QDate, ImportError> DateRule::read(const QString &text) const
{
    if (!repeats_.keeping())
        return ask(text);
    // Once repeats are too rare, the stored answers are released and the text is matched directly.
    if (!repeats_.stillWorthKeeping()) {
        answers_ = {};
        return ask(text);
    }
    if (const auto known = answers_.constFind(text); known != answers_.cend()) {
        repeats_.repeated();
        return known.value();
    }
    auto answer = ask(text);
    // The placeholder for unmatched text is a date too, so it is kept like the others; errors are
    // not.
    if (const QDate *date = std::get_if<QDate>(&answer); date && answers_.size() < kMostKept)
        // A copy of its own: the field's text is written over by the next line.
        answers_.insert(QString(text.constData(), text.size()), *date);
    return answer;
}

std::variant<QDate, ImportError> DateRule::ask(const QString &text) const
{
    if (auto error = checkUsable(a_))
        return *error;
    // Groups arrive as day, month, year and are passed reversed: 14, 03, 2010 becomes
    // makeDate(2010, 03, 14).
    QRegularExpressionMatch match = a_.regex.match(text);
    if (match.hasMatch())
        return makeDate(match.capturedView(3), match.capturedView(2), match.capturedView(1));
    if (auto error = checkUsable(b_))
        return *error;
    match = b_.regex.match(text);
    if (match.hasMatch())
        return makeDate(match.capturedView(1), match.capturedView(2), match.capturedView(3));
    // Matching neither expression is no error, so the import goes on; a match with impossible
    // numbers is one.
    return noDate();
}

} // namespace talvis::exchange
