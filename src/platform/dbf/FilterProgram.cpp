#include "platform/dbf/FilterProgram.h"

#include "platform/dbf/ExpressionNode.h"
#include "platform/dbf/FieldCodec.h"

#include <algorithm>
#include <optional>

namespace talvis::dbf {

namespace {

using Node = Expression::Node;
using Op = Node::Op;
using Type = Expression::Type;

// A text value that is always the same bytes of the record: a text field,
// the digits of a date (DTOS), or a part of either with constant bounds.
struct Slice {
    int offset = 0;
    int width = 0;
    bool date = false;  // the bytes of a date, blanks when it is no real date
    int dateOffset = 0; // the date's first digit
};

std::optional<Slice> sliceOf(const Node &n)
{
    switch (n.op) {
    case Op::Field:
        if (n.type != Type::Text)
            return std::nullopt;
        return Slice{n.field.offset, n.field.length, false, 0};
    case Op::Dtos: {
        const Node &date = *n.args[0];
        // A date field narrower than its digits always reads as blanks: rare
        // enough to leave to the tree.
        if (date.op != Op::Field || date.field.length < 8)
            return std::nullopt;
        return Slice{date.field.offset, 8, true, date.field.offset};
    }
    case Op::Substr: {
        if (!n.boundsFixed)
            return std::nullopt;
        std::optional<Slice> source = sliceOf(*n.args[0]);
        if (!source)
            return std::nullopt;
        // As the tree cuts it: a start before 1 counts from the first
        // character, a start past the end or a count of 0 or less leaves
        // nothing.
        const qsizetype start = std::max<qsizetype>(1, n.fixedStart);
        const qsizetype count = n.fixedCount.value_or(source->width);
        if (start > source->width || count <= 0) {
            source->width = 0;
            return source;
        }
        source->offset += int(start - 1);
        source->width = int(std::min<qsizetype>(count, source->width - start + 1));
        return source;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

FilterProgram::FilterProgram(const Expression::Node &root) { entry_ = lay(root, kPass, kFail); }

int FilterProgram::lay(const Expression::Node &n, int onTrue, int onFalse)
{
    // Laid from the last operand back, so each knows where it leads.
    if (n.op == Op::And) {
        int next = onTrue;
        for (auto it = n.args.rbegin(); it != n.args.rend(); ++it)
            next = lay(**it, next, onFalse);
        return next;
    }
    if (n.op == Op::Or) {
        int next = onFalse;
        for (auto it = n.args.rbegin(); it != n.args.rend(); ++it)
            next = lay(**it, onTrue, next);
        return next;
    }
    Step step;
    if (!layComparison(n, step)) {
        step = Step{};
        step.kind = Step::Kind::Tree;
        step.node = &n;
    }
    step.onTrue = onTrue;
    step.onFalse = onFalse;
    steps_.push_back(std::move(step));
    return int(steps_.size()) - 1;
}

bool FilterProgram::layComparison(const Expression::Node &n, Step &step) const
{
    if (n.op == Op::Field && n.type == Type::Logical) {
        step.kind = Step::Kind::Logical;
        step.node = &n;
        return true;
    }
    if (n.op != Op::Equal)
        return false;
    const Node &left = *n.args[0];
    const Node &right = *n.args[1];
    if (left.type == Type::Number) {
        const Node *field = left.op == Op::Field ? &left : right.op == Op::Field ? &right : nullptr;
        const Node *constant = left.op == Op::NumberConst ? &left : right.op == Op::NumberConst ? &right : nullptr;
        if (!field || !constant)
            return false;
        step.kind = Step::Kind::Number;
        step.node = field;
        step.number = constant->number;
        return true;
    }
    // Text "=" is not symmetric (a partial comparison looks for the right
    // text at the start of the left one): only a record's bytes on the left.
    if (left.type != Type::Text || right.op != Op::TextConst)
        return false;
    const std::optional<Slice> slice = sliceOf(left);
    if (!slice)
        return false;
    step.kind = slice->date ? Step::Kind::DateText : Step::Kind::Text;
    step.offset = slice->offset;
    step.width = slice->width;
    step.dateOffset = slice->dateOffset;
    step.constant = right.text;
    step.constantLower = right.text;
    const auto &lower = tree::lowerBytes();
    for (char &c : step.constantLower)
        c = char(lower[static_cast<unsigned char>(c)]);
    step.trimmed = int(step.constant.size());
    while (step.trimmed > 0 && (step.constant[step.trimmed - 1] == ' ' || step.constant[step.trimmed - 1] == '\0'))
        --step.trimmed;
    const QByteArray blanks(slice->width, ' ');
    for (const bool partial : {false, true})
        for (const bool ignoreCase : {false, true})
            step.withoutDate[partial][ignoreCase] =
                tree::textEquals(blanks, right.text, CompareOptions{ignoreCase, partial});
    return true;
}

// dBASE text "=" of width bytes against the step's constant, as
// tree::textEquals answers it. Exact: the constant without its trailing
// blanks, then nothing but blanks or zero bytes (Windows-1251 lower case
// takes no byte to a blank or a zero byte, nor one of them to another
// byte). Partial: the whole constant at the start. The constants are a
// few bytes long: compared a byte at a time, with no call.
inline bool FilterProgram::sameText(const char *bytes, const Step &step, const CompareOptions &options)
{
    const int length = options.partialCompare ? int(step.constant.size()) : step.trimmed;
    if (length > step.width)
        return false;
    if (options.ignoreCase) {
        const auto &lower = tree::lowerBytes();
        const char *constant = step.constantLower.constData();
        for (int i = 0; i < length; ++i)
            if (char(lower[static_cast<unsigned char>(bytes[i])]) != constant[i])
                return false;
    } else {
        const char *constant = step.constant.constData();
        for (int i = 0; i < length; ++i)
            if (bytes[i] != constant[i])
                return false;
    }
    if (options.partialCompare)
        return true;
    for (int i = length; i < step.width; ++i)
        if (bytes[i] != ' ' && bytes[i] != '\0')
            return false;
    return true;
}

inline bool FilterProgram::test(const Step &step, const char *record, char *scratch,
                                const CompareOptions &options) const
{
    switch (step.kind) {
    case Step::Kind::Text:
        return sameText(record + step.offset, step, options);
    case Step::Kind::DateText: {
        const bool same = sameText(record + step.offset, step, options);
        const bool withoutDate = step.withoutDate[options.partialCompare][options.ignoreCase];
        // The date's check only when it would change the answer.
        if (same == withoutDate)
            return same;
        return tree::isRealDate(record + step.dateOffset) ? same : withoutDate;
    }
    case Step::Kind::Number:
        return tree::fieldNumber(*step.node, record) == step.number;
    case Step::Kind::Logical:
        return codec::readLogical(record, step.node->field).value_or(false);
    case Step::Kind::Tree:
        return tree::evalLogical(*step.node, record, scratch, options);
    }
    return false;
}

bool FilterProgram::passes(const char *record, char *scratch, const CompareOptions &options) const
{
    int at = entry_;
    while (at >= 0) {
        const Step &step = steps_[size_t(at)];
        at = test(step, record, scratch, options) ? step.onTrue : step.onFalse;
    }
    return at == kPass;
}

} // namespace talvis::dbf
