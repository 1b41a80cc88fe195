// Fuzz target: the expression parser and evaluator, and the collation keys
// of what it produces.
// Input: one flag byte (bit 0 ignore case, bit 1 partial comparison, bit 2
// FoxPro level), the expression in Windows-1251 up to a NUL byte, then the
// bytes of one record (blank-padded or cut to the record length).
#include "platform/dbf/Expression.h"
#include "platform/Cp1251.h"
#include "platform/dbf/Collation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace talvis;
using namespace talvis::dbf;

namespace {

// Runs one input through parsing, evaluation and key building on a fixed ten-field layout, and
// compares the results with each other, since no expected answer is known for a random expression.
// The flag byte picks the layout level and the compare options, and the rest supplies source and
// record. A parse error in the usual wording ends the run normally, while a broken agreement goes
// to fault(), which ends the process.
RecordLayout layoutFor(TableLevel level)
{
    return RecordLayout::fromFields(level, {
                                               {"IDX", FieldType::Integer, 4, 0},
                                               {"CHK", FieldType::Logical, 1, 0},
                                               {"FIO", FieldType::Character, 60, 0},
                                               {"SEX", FieldType::Character, 1, 0},
                                               {"BIRTHDAY", FieldType::Date, 8, 0},
                                               {"ADDRESS", FieldType::Character, 80, 0},
                                               {"SCHOOL", FieldType::Numeric, 6, 0},
                                               {"PROZ", FieldType::Numeric, 18, 8},
                                               {"INFO", FieldType::Memo, 10, 0},
                                               {"LASTLOG", FieldType::Integer, 4, 0},
                                           });
}

// Aborting instead of returning makes the fuzzer treat the input as a crash and keep it.
[[noreturn]] void fault(const char *what, const QString &source)
{
    std::fprintf(stderr, "%s: %s\n", what, source.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 1)
        return 0;
    // Static, so the layouts are built once per process and shared by later inputs, which only
    // read them.
    static const RecordLayout dbase7 = layoutFor(TableLevel::DBase7);
    static const RecordLayout foxpro = layoutFor(TableLevel::FoxPro);
    const unsigned char flags = data[0];
    const RecordLayout &layout = flags & 4 ? foxpro : dbase7;
    const CompareOptions options{(flags & 1) != 0, (flags & 2) != 0};

    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t rest = size - 1;
    const void *nul = std::memchr(text, 0, rest);
    const size_t textLength = nul ? static_cast<const char *>(nul) - text : rest;
    const QString source = cp1251::decode(QByteArrayView(text, qsizetype(textLength)));

    QByteArray record(layout.recordLength, ' ');
    if (nul) {
        // The NUL lies inside the rest, so the subtraction cannot wrap. With 10 bytes after the
        // flag and the NUL at index 4, the source takes 4 bytes and the record gets 10 - 4 - 1 =
        // 5, its remainder staying blank.
        const size_t recordBytes = std::min<size_t>(rest - textLength - 1, size_t(layout.recordLength));
        std::memcpy(record.data(), text + textLength + 1, recordBytes);
    }

    const Result<Expression> parsed = Expression::parse(source, layout);
    if (!parsed) {
        // A failed parse is an expected outcome, but its message must still begin with the fixed
        // Russian opening.
        if (!parsed.message().startsWith(QStringLiteral("Ошибка в выражении «")))
            fault("error without the usual opening", source);
        return 0;
    }
    const Expression &e = parsed.value();
    // The flat form a filter runs as answers as the tree, which is its meaning.
    if (e.passes(record.constData(), options) != e.passesByTree(record.constData(), options))
        fault("the filter's flat form and its tree answer differently", source);
    (void)e.numberValue(record.constData());
    const QByteArray key = e.textValue(record.constData());
    const bool textual = e.type() == Expression::Type::Text || e.type() == Expression::Type::Date;
    // Text and date expressions must fill exactly width() bytes whatever the record holds; the
    // other types must give an empty key.
    if (key.size() != (textual ? e.width() : 0))
        fault("key length differs from width()", source);
    // The predicted length must hold with and without case folding, whichever way the input's own
    // flag is set.
    for (const bool ignoreCase : {false, true})
        if (collation::sortKey(key, ignoreCase).size() != collation::sortKeyLength(int(key.size()), ignoreCase))
            fault("sort key length differs from sortKeyLength()", source);
    const Result<Expression> filter = Expression::parseFilter(source, layout);
    // parseFilter must accept logical and numeric expressions and refuse text and dates, even
    // though parse() took the same source.
    if (filter.ok() != (e.type() == Expression::Type::Logical || e.type() == Expression::Type::Number))
        fault("parseFilter disagrees with the type", source);
    return 0;
}
