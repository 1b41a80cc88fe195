// Fuzz target: the text matcher with Russian-flavoured regular expressions.
// Input (UTF-8): the search text as typed, a newline, the text searched.
#include "platform/RegexRu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace talvis;

// Splits the input into a search text and a subject, compiles the first and matches it against the
// second. Only crashes and unexpected compile errors count; the match result is ignored.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const void *nl = std::memchr(bytes, '\n', size);
    // For "ab", newline, "cd" the search text is 2 bytes and the subject 5 - 2 - 1 = 2.
    const size_t textLength = nl ? static_cast<const char *>(nl) - bytes : size;
    const QString text = QString::fromUtf8(bytes, qsizetype(textLength));
    const QString subject =
        nl ? QString::fromUtf8(bytes + textLength + 1, qsizetype(size - textLength - 1)) : QString();

    (void)regexru::widenCyrillicRanges(text);
    const Result<regexru::TextMatcher> m = regexru::TextMatcher::compile(text);
    if (!m) {
        // Only text starting with a slash may fail to compile, so plain search text must compile
        // whatever it contains.
        if (!m.message().startsWith(QStringLiteral("Ошибка в регулярном выражении «")) || !text.startsWith(u'/')) {
            std::fprintf(stderr, "unexpected failure: %s\n", m.message().toUtf8().constData());
            std::abort();
        }
        return 0;
    }
    (void)m->matches(subject);
    return 0;
}
