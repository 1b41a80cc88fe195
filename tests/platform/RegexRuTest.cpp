/*
 * Checks how a search text becomes a matcher: a leading slash makes the rest a regular expression,
 * anything else is looked for literally, and both ignore case. Ranges ending in я are first
 * widened to take in ё, which Unicode places outside а-я. The widening is tested alone as a string
 * rewrite, then through compiled matchers, and last come the Russian messages for expressions that
 * don't compile.
 */
#include "platform/RegexRu.h"

#include <gtest/gtest.h>

using namespace talvis;

TEST(RegexRu, CyrillicRangesAlsoCoverYo)
{
    // Only a range running from а or А to a literal я or Я inside a set is widened. Outside a set,
    // after an escaped bracket or between \Q and \E the same characters are plain text and stay as
    // they are. An unclosed set is still widened, its fault being left for compilation to report.
    const struct {
        const char *pattern;
        const char *widened;
    } cases[] = {
        {"[а-я]", "[а-яё]"},
        {"[А-Я]", "[А-ЯЁ]"},
        {"[А-я]", "[А-яёЁ]"},
        {"[^а-я]+", "[^а-яё]+"},
        {"[0-9а-я_]", "[0-9а-яё_]"},
        {"[]а-я]", "[]а-яё]"},
        {"[\\]а-я]", "[\\]а-яё]"},
        {"[[:digit:]а-я]", "[[:digit:]а-яё]"},
        {"[а-яА-Я]", "[а-яёА-ЯЁ]"},
        {"[а-е]", "[а-е]"},
        {"[б-я]", "[б-я]"},
        {"а-я", "а-я"},
        {"\\[а-я]", "\\[а-я]"},
        {"\\Q[а-я]\\E[а-я]", "\\Q[а-я]\\E[а-яё]"},
        {"[а-\\x{44f}]", "[а-\\x{44f}]"},
        {"[а-я", "[а-яё"},
        {"шк\\s*5", "шк\\s*5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(regexru::widenCyrillicRanges(QString::fromUtf8(c.pattern)), QString::fromUtf8(c.widened))
            << c.pattern;
    }
}

TEST(RegexRu, MatcherFindsPlainTextOrExpressionsWithoutRegardToCase)
{
    // Ignoring case doesn't make ё equal to е, so "ёлк" finds "ЁЛКИНА" but not "Елкина". In a
    // negated set the added ё is excluded too, which is why "/^[^а-я]+$" rejects "ё".
    const struct {
        const char *text;
        const char *subject;
        bool matches;
    } cases[] = {
        {"", "что угодно", true},
        {"", "", true},
        {"шк", "ул. Школьная, 5", true},
        {"шк", "ШК №5", true},
        {"шк", "ул. Ленина", false},
        {"ШК", "школа", true},
        {"ёлк", "ЁЛКИНА, 3", true},
        {"ёлк", "Елкина, 3", false},
        {"д.(5", "д.(5", true},
        {"[а-я]", "абв", false}, // plain text is taken literally
        {"/шк\\s*5", "шк 5", true},
        {"/шк\\s*5", "ШК5", true},
        {"/шк\\s*5", "Шк   5, кв. 2", true},
        {"/шк\\s*5", "шк-5", false},
        {"/^ул", "ул. Мира", true},
        {"/^ул", "пр. Мира, ул", false},
        {"/^[а-я]+$", "ёлка", true},
        {"/^[а-я]+$", "ЁЛКА", true},
        {"/^[^а-я]+$", "ё", false},
        {"/^[А-Я]+$", "Ёж", true},
        {"/\\bмира\\b", "пр. Мира, 5", true},
        {"/\\bмир\\b", "пр. Мира, 5", false},
        {"/\\d{3}", "дом 125", true},
        {"/\\d{3}", "дом 12", false},
        {"/кв\\.\\s*\\d+$", "Мира 5, кв. 12", true},
    };
    for (const auto &c : cases) {
        const Result<regexru::TextMatcher> m = regexru::TextMatcher::compile(QString::fromUtf8(c.text));
        ASSERT_TRUE(m.ok()) << c.text << ": " << m.message().toStdString();
        EXPECT_EQ(m->matches(QString::fromUtf8(c.subject)), c.matches) << c.text << " in " << c.subject;
        // For the empty text this reads the terminating zero, so it counts as plain text.
        EXPECT_EQ(m->isRegex(), c.text[0] == '/');
    }
}

TEST(RegexRu, OneMatcherServesManyTexts)
{
    const Result<regexru::TextMatcher> m = regexru::TextMatcher::compile(QStringLiteral("/шк\\s*5"));
    ASSERT_TRUE(m.ok());
    const regexru::TextMatcher copy = m.value();
    int found = 0;
    // Only whitespace may stand between "шк" and the 5, so 15 or 105 adds nothing.
    for (int i = 0; i < 1000; ++i)
        found += copy.matches(QStringLiteral("Шк %1").arg(i)) ? 1 : 0;
    EXPECT_EQ(found, 111); // 5, 50-59, 500-599
    EXPECT_EQ(copy.text(), QStringLiteral("/шк\\s*5"));
}

TEST(RegexRu, InvalidExpressionsAreNamedWithThePlaceOfTheFault)
{
    // Positions count from one and include the slash: in "/шк)" the bracket is character 4, while
    // the bracket missing from "/шк(" is reported at 5, just past the end.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"/", "Ошибка в регулярном выражении «/»: выражение пустое."},
        {"/шк(", "Ошибка в регулярном выражении «/шк(», позиция 5: не хватает закрывающей скобки «)»."},
        {"/шк)", "Ошибка в регулярном выражении «/шк)», позиция 4: лишняя закрывающая скобка «)»."},
        {"/[а-я", "Ошибка в регулярном выражении «/[а-я», позиция 6: не закрыт набор символов «[...]»."},
        {"/*шк",
         "Ошибка в регулярном выражении «/*шк», позиция 2: повторитель (*, +, ?, {}) стоит не после символа или группы."},
        {"/шк\\", "Ошибка в регулярном выражении «/шк\\», позиция 5: знак «\\» в конце выражения."},
        {"/[я-а]",
         "Ошибка в регулярном выражении «/[я-а]», позиция 5: диапазон в наборе символов идёт в обратном порядке."},
    };
    for (const auto &c : cases) {
        const Result<regexru::TextMatcher> m = regexru::TextMatcher::compile(QString::fromUtf8(c.text));
        ASSERT_FALSE(m.ok()) << c.text;
        EXPECT_EQ(m.message(), QString::fromUtf8(c.message)) << c.text;
    }
    // Compiled directly there is no slash to count, so the end of the two-character "(а" is
    // position 3.
    const Result<QRegularExpression> bare = regexru::compile(QStringLiteral("(а"));
    ASSERT_FALSE(bare.ok());
    EXPECT_TRUE(bare.message().startsWith(QStringLiteral("Ошибка в регулярном выражении «(а», позиция 3:")))
        << bare.message().toStdString();
}
