// Filter and key expressions: the parser, then the evaluator over a record
// written by the program and over record bytes taken from the input.
// Input: the expression text (UTF-8) up to the first newline, then the bytes
// of a second record.
#include "FuzzSupport.h"

#include "platform/Cp1251.h"
#include "platform/dbf/Expression.h"
#include "platform/dbf/FieldCodec.h"

#include <QDate>

namespace {

using namespace talvis::dbf;

const RecordLayout &layout()
{
    static const RecordLayout l = RecordLayout::fromFields(
        TableLevel::DBase7, {{"IDX", FieldType::Integer, 4, 0},
                             {"FIO", FieldType::Character, 40, 0},
                             {"SCHOOL", FieldType::Numeric, 5, 0},
                             {"WEIGHT", FieldType::Numeric, 8, 2},
                             {"BIRTHDAY", FieldType::Date, 8, 0},
                             {"MALE", FieldType::Logical, 1, 0},
                             {"PROZ", FieldType::Float, 18, 8},
                             {"INFO", FieldType::Memo, 10, 0}});
    return l;
}

QByteArray programRecord()
{
    const RecordLayout &l = layout();
    QByteArray r = codec::blankRecord(l);
    codec::writeInteger(r.data(), l.fields[0], l.level, 42);
    codec::writeText(r.data(), l.fields[1], QStringLiteral("Иванова Мария Петровна"));
    codec::writeNumber(r.data(), l.fields[2], l.level, 1234);
    codec::writeNumber(r.data(), l.fields[3], l.level, 48.5);
    codec::writeDate(r.data(), l.fields[4], QDate(2011, 3, 9));
    codec::writeLogical(r.data(), l.fields[5], false);
    codec::writeNumber(r.data(), l.fields[6], l.level, 21.123);
    return r;
}

void evaluate(const Expression &e, const char *record)
{
    for (bool ic : {false, true})
        for (bool partial : {false, true})
            (void)e.passes(record, CompareOptions{ic, partial});
    QByteArray out;
    e.appendTextValue(out, record);
    (void)e.textValue(record);
    (void)e.numberValue(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvis::fuzz;
    quietQt();
    auto [text, rest] = splitInput(data, size, "\n");
    const QString source = QString::fromUtf8(text);
    static const QByteArray written = programRecord();
    QByteArray fromInput(rest.data(), rest.size());
    fromInput = fromInput.leftJustified(layout().recordLength, ' ', true);

    for (bool filter : {false, true}) {
        auto parsed = filter ? Expression::parseFilter(source, layout()) : Expression::parse(source, layout());
        if (!parsed)
            continue;
        (void)parsed->type();
        (void)parsed->width();
        evaluate(parsed.value(), written.constData());
        evaluate(parsed.value(), fromInput.constData());
    }
    return 0;
}
