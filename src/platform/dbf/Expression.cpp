/*
 * Parses a filter or key expression by recursive descent into a typed node tree and evaluates it
 * on raw record bytes. Parsing also settles result widths, scratch offsets and the range of record
 * bytes read, so evaluation needs just the record, a scratch buffer and the compare options. Once
 * the tree stands, parse() prepares the faster routes: a direct read when the value is one field,
 * and a flat program when the result is Logical. What neither route covers goes to the tree
 * functions. An Expression without a tree acts as no filter: it passes records, and its text is
 * empty and its number 0.
 */
#include "platform/dbf/Expression.h"

#include "platform/Cp1251.h"
#include "platform/dbf/ExpressionNode.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/FilterProgram.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace talvis::dbf {

namespace {

using Node = Expression::Node;
using Op = Node::Op;
using Type = Expression::Type;
using tree::clampToSize;
using tree::evalLogical;
using tree::evalNumber;
using tree::evalText;

// ---------------------------------------------------------------- parsing

enum class Tok { End, Name, Text, Number, LParen, RParen, Comma, Plus, Equal, And, Or };

struct Token {
    Tok kind = Tok::End;
    int position = 1; // 1-based
    QString text;     // Name (upper case) / Text (unquoted)
    double number = 0;
};

// Supplies the type names for the error messages; the return after the switch is reached only by a
// value outside the enum.
QString typeName(Type t)
{
    switch (t) {
    case Type::Text:
        return QStringLiteral("текст");
    case Type::Number:
        return QStringLiteral("число");
    case Type::Date:
        return QStringLiteral("дата");
    case Type::Logical:
        return QStringLiteral("логическое значение");
    }
    return {};
}

// Precedence rises from "or" through "and" and "=" to "+", one method per level. A parse method
// starts with tok_ on its first token and leaves tok_ on the first token it did not use; a null
// result means fail() has recorded the error. The source and layout are held by reference and must
// outlive the parser.
class Parser {
public:
    Parser(const QString &source, const RecordLayout &layout) : src_(source), layout_(layout) {}

    std::unique_ptr<Node> parseAll()
    {
        // Loads the first token, which the parse methods expect to find in tok_.
        if (!advance())
            return nullptr;
        if (tok_.kind == Tok::End)
            return fail(1, QStringLiteral("пустое выражение"));
        auto root = parseOr();
        if (!root)
            return nullptr;
        // parseOr() stops at the first token it cannot use, so "A)" or "A B" parses A and is
        // refused here, not accepted in part.
        if (tok_.kind != Tok::End)
            return fail(tok_.position, tok_.kind == Tok::RParen ? QStringLiteral("лишняя закрывающая скобка")
                                                                : QStringLiteral("лишний текст после конца выражения"));
        // Scratch offsets wait until the whole tree is parsed because the width of a text sum
        // keeps growing while its operands are read.
        int total = 0;
        assignScratch(*root, total);
        root->scratchTotal = total;
        // Both root fields are still 0 here, and findFieldBytes() takes an end of 0 to mean that
        // no field has been seen yet.
        findFieldBytes(*root, root->firstByte, root->endByte);
        return root;
    }

    const QString &error() const { return error_; }

private:
    // Keeps the first error, so a caller that fails again on the way out cannot replace the
    // message nearest the fault. Returning nullptr_t lets methods that yield a node write "return
    // fail(...)".
    std::nullptr_t fail(int position, const QString &what)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("Ошибка в выражении «%1», позиция %2: %3.").arg(src_).arg(position).arg(what);
        return nullptr;
    }

    static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // Skips blanks and loads the next token; false means fail() was called. The end of the source
    // is a token too, placed one past the last character: for "A +" it stands at position 4.
    bool advance()
    {
        const qsizetype n = src_.size();
        while (pos_ < n && src_.at(pos_).isSpace())
            ++pos_;
        tok_ = Token{};
        tok_.position = static_cast<int>(pos_) + 1;
        if (pos_ >= n) {
            tok_.kind = Tok::End;
            return true;
        }
        const QChar c = src_.at(pos_);
        switch (c.unicode()) {
        case u'(':
            tok_.kind = Tok::LParen;
            ++pos_;
            return true;
        case u')':
            tok_.kind = Tok::RParen;
            ++pos_;
            return true;
        case u',':
            tok_.kind = Tok::Comma;
            ++pos_;
            return true;
        case u'+':
            tok_.kind = Tok::Plus;
            ++pos_;
            return true;
        case u'=':
            tok_.kind = Tok::Equal;
            ++pos_;
            return true;
        case u'\'':
            return lexText();
        default:
            break;
        }
        // Only ASCII digits begin a number. A digit of another script is no name start either, so
        // it falls through to the invalid character error.
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            return lexNumber();
        if (isNameStart(c)) {
            const qsizetype begin = pos_;
            while (pos_ < n && isNamePart(src_.at(pos_)))
                ++pos_;
            // Upper-casing makes keywords and function names independent of case, and field lookup
            // receives the upper-case name as well. AND and OR are taken out before names, so a
            // field called that cannot be referred to.
            const QString word = src_.mid(begin, pos_ - begin).toUpper();
            if (word == u"AND")
                tok_.kind = Tok::And;
            else if (word == u"OR")
                tok_.kind = Tok::Or;
            else
                tok_.kind = Tok::Name;
            tok_.text = word;
            return true;
        }
        fail(tok_.position, QStringLiteral("недопустимый знак «%1»").arg(c));
        return false;
    }

    // 'text': a quote inside the constant is written twice.
    bool lexText()
    {
        const qsizetype n = src_.size();
        ++pos_;
        QString value;
        while (pos_ < n) {
            const QChar c = src_.at(pos_++);
            if (c == u'\'') {
                // Looks one character ahead to tell a doubled quote from the closing one: 'a''b'
                // yields a'b, while '' closes at once and yields an empty text.
                if (pos_ < n && src_.at(pos_) == u'\'') {
                    value += u'\'';
                    ++pos_;
                    continue;
                }
                tok_.kind = Tok::Text;
                tok_.text = value;
                return true;
            }
            value += c;
        }
        // tok_.position still points at the opening quote, which is where the message sends the
        // user.
        fail(tok_.position, QStringLiteral("не закрыта текстовая константа"));
        return false;
    }

    // Reads digits with an optional fraction and no sign. A dot counts only when a digit follows:
    // "12." gives 12 here, and the next advance() refuses the dot.
    bool lexNumber()
    {
        const qsizetype n = src_.size();
        const qsizetype begin = pos_;
        while (pos_ < n && src_.at(pos_).unicode() >= u'0' && src_.at(pos_).unicode() <= u'9')
            ++pos_;
        if (pos_ + 1 < n && src_.at(pos_) == u'.' && src_.at(pos_ + 1).isDigit()) {
            ++pos_;
            while (pos_ < n && src_.at(pos_).unicode() >= u'0' && src_.at(pos_).unicode() <= u'9')
                ++pos_;
        }
        // Without this check "12AB" would split into the number 12 and the name AB; instead it is
        // refused at position 3.
        if (pos_ < n && isNamePart(src_.at(pos_))) {
            fail(static_cast<int>(pos_) + 1, QStringLiteral("недопустимый знак «%1» в числе").arg(src_.at(pos_)));
            return false;
        }
        const QByteArray digits = src_.mid(begin, pos_ - begin).toLatin1();
        double value = 0;
        // from_chars ignores the locale, so the dot is the decimal separator whatever the system
        // settings.
        const auto res = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        if (res.ec != std::errc() || !std::isfinite(value)) {
            fail(tok_.position, QStringLiteral("число слишком велико"));
            return false;
        }
        tok_.kind = Tok::Number;
        tok_.number = value;
        return true;
    }

    // On a match it also moves past the token, so the caller continues with the one after it.
    bool expect(Tok kind, const QString &what)
    {
        if (tok_.kind != kind) {
            fail(tok_.position, QStringLiteral("ожидается %1").arg(what));
            return false;
        }
        return advance();
    }

    // The table level is copied into the node because evaluation gets the node and the record but
    // not the layout.
    std::unique_ptr<Node> makeNode(Op op, Type type, int position)
    {
        auto node = std::make_unique<Node>();
        node->op = op;
        node->type = type;
        node->position = position;
        node->level = layout_.level;
        return node;
    }

    // Gathers operands joined by the same operator into one node: "A or B or C" becomes a single
    // Or with three args. Without the operator the first operand is returned as it is, whatever
    // its type, which is how a plain Text or Number key gets through the logical levels.
    std::unique_ptr<Node> parseLogicalChain(Tok opTok, Op op, std::unique_ptr<Node> (Parser::*next)(),
                                            const QString &opName)
    {
        auto first = (this->*next)();
        if (!first)
            return nullptr;
        if (tok_.kind != opTok)
            return first;
        // The position is read from first before first is moved into the args below.
        auto node = makeNode(op, Type::Logical, first->position);
        if (!requireLogical(*first, opName))
            return nullptr;
        node->args.push_back(std::move(first));
        while (tok_.kind == opTok) {
            if (!advance())
                return nullptr;
            auto operand = (this->*next)();
            if (!operand || !requireLogical(*operand, opName))
                return nullptr;
            node->args.push_back(std::move(operand));
        }
        return node;
    }

    bool requireLogical(const Node &operand, const QString &opName)
    {
        if (operand.type == Type::Logical)
            return true;
        fail(operand.position, QStringLiteral("операнд «%1» должен быть условием, а не значением типа «%2»")
                                   .arg(opName, typeName(operand.type)));
        return false;
    }

    // Every nesting (parentheses, function arguments) passes through here;
    // the limit keeps parsing and evaluation within the stack.
    std::unique_ptr<Node> parseOr()
    {
        if (depth_ >= kMaxDepth)
            return fail(tok_.position,
                        QStringLiteral("слишком глубокая вложенность скобок и функций (больше %1)").arg(kMaxDepth));
        // The call from parseAll() counts as the first level, so 99 nested parentheses are
        // accepted and the hundredth is refused. The count goes down again on failure as well,
        // since next() reports errors by returning null.
        ++depth_;
        auto node = parseLogicalChain(Tok::Or, Op::Or, &Parser::parseAnd, QStringLiteral("or"));
        --depth_;
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        return parseLogicalChain(Tok::And, Op::And, &Parser::parseComparison, QStringLiteral("and"));
    }

    // Takes at most one "=": in "A = B = C" the second one is left in tok_ and the caller refuses
    // it. Both sides must have exactly the same type, so a Date is compared with a Text only after
    // DTOS.
    std::unique_ptr<Node> parseComparison()
    {
        auto left = parseSum();
        if (!left)
            return nullptr;
        if (tok_.kind != Tok::Equal)
            return left;
        const int opPos = tok_.position;
        if (!advance())
            return nullptr;
        auto right = parseSum();
        if (!right)
            return nullptr;
        if (left->type != right->type)
            return fail(opPos, QStringLiteral("в сравнении «=» нельзя сравнивать %1 и %2")
                                   .arg(typeName(left->type), typeName(right->type)));
        auto node = makeNode(Op::Equal, Type::Logical, left->position);
        node->args.push_back(std::move(left));
        node->args.push_back(std::move(right));
        return node;
    }

    // Folds from left to right. Parentheses leave no node of their own, so "(A + B) + C" extends
    // the inner node to three args, while "A + (B + C)" keeps the right sum as a nested argument.
    std::unique_ptr<Node> parseSum()
    {
        auto left = parsePrimary();
        if (!left)
            return nullptr;
        while (tok_.kind == Tok::Plus) {
            const int opPos = tok_.position;
            if (!advance())
                return nullptr;
            auto right = parsePrimary();
            if (!right)
                return nullptr;
            // The width is the sum of the operand widths: 'AB' + NAME + 'C' with a NAME of 10
            // characters makes one Concat of width 2 + 10 + 1 = 13. assignScratch() later reserves
            // that many bytes.
            if (left->type == Type::Text && right->type == Type::Text) {
                if (left->op != Op::Concat) {
                    auto concat = makeNode(Op::Concat, Type::Text, left->position);
                    concat->width = left->width;
                    concat->args.push_back(std::move(left));
                    left = std::move(concat);
                }
                left->width += right->width;
                left->args.push_back(std::move(right));
            } else if (left->type == Type::Number && right->type == Type::Number) {
                // One node for the whole sum keeps long sums flat.
                if (left->op != Op::Add) {
                    auto add = makeNode(Op::Add, Type::Number, left->position);
                    add->args.push_back(std::move(left));
                    left = std::move(add);
                }
                left->args.push_back(std::move(right));
            } else {
                return fail(opPos, QStringLiteral("«+» соединяет два текста или складывает два числа, а не %1 и %2")
                                       .arg(typeName(left->type), typeName(right->type)));
            }
        }
        return left;
    }

    std::unique_ptr<Node> parsePrimary()
    {
        // A copy, because advance() overwrites tok_ while the name, value and position are still
        // needed.
        const Token t = tok_;
        switch (t.kind) {
        case Tok::LParen: {
            if (!advance())
                return nullptr;
            auto inner = parseOr();
            if (!inner)
                return nullptr;
            if (!expect(Tok::RParen, QStringLiteral("«)»")))
                return nullptr;
            return inner;
        }
        case Tok::Text: {
            auto node = makeNode(Op::TextConst, Type::Text, t.position);
            node->text = cp1251::encode(t.text);
            // Measured after encoding, since widths count Windows-1251 bytes as they stand in a
            // record.
            node->width = static_cast<int>(node->text.size());
            if (!advance())
                return nullptr;
            return node;
        }
        case Tok::Number: {
            auto node = makeNode(Op::NumberConst, Type::Number, t.position);
            node->number = t.number;
            if (!advance())
                return nullptr;
            return node;
        }
        case Tok::Name: {
            if (!advance())
                return nullptr;
            // Only a following "(" makes a name a function, so a field named STR can still be used
            // by itself.
            if (tok_.kind == Tok::LParen)
                return parseCall(t);
            return fieldNode(t);
        }
        case Tok::End:
            return fail(t.position, QStringLiteral("выражение оборвано"));
        default:
            return fail(t.position, QStringLiteral("ожидается поле, константа, функция или «(»"));
        }
    }

    std::unique_ptr<Node> fieldNode(const Token &t)
    {
        const int index = layout_.indexOf(t.text);
        if (index < 0)
            return fail(t.position, QStringLiteral("нет поля «%1»").arg(t.text));
        const FieldLayout &f = layout_.fields[index];
        Type type = Type::Text;
        switch (f.type) {
        case FieldType::Character:
        case FieldType::Memo:
            type = Type::Text;
            break;
        case FieldType::Date:
            type = Type::Date;
            break;
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Integer:
            type = Type::Number;
            break;
        case FieldType::Logical:
            type = Type::Logical;
            break;
        }
        auto node = makeNode(Op::Field, type, t.position);
        // The node keeps its own copy of the field layout, so the finished tree does not refer
        // back to layout_.
        node->field = f;
        // A Date takes 8 whatever the length of its field, because its value is evaluated as
        // YYYYMMDD.
        node->width = type == Type::Text ? f.length : type == Type::Date ? 8 : 0;
        return node;
    }

    // Reads the arguments first and looks at the function name afterwards, so a fault inside an
    // argument is reported ahead of an unknown name. Empty parentheses give no args and are left
    // to the count check; a trailing comma fails in parseOr(), which finds no operand.
    std::unique_ptr<Node> parseCall(const Token &name)
    {
        // tok_ is the opening parenthesis.
        std::vector<std::unique_ptr<Node>> args;
        if (!advance())
            return nullptr;
        if (tok_.kind != Tok::RParen) {
            for (;;) {
                auto arg = parseOr();
                if (!arg)
                    return nullptr;
                args.push_back(std::move(arg));
                if (tok_.kind == Tok::Comma) {
                    if (!advance())
                        return nullptr;
                    continue;
                }
                break;
            }
        }
        if (!expect(Tok::RParen, QStringLiteral("«,» или «)»")))
            return nullptr;

        // Must come first in each condition: argType and constantInt index args without checking
        // its size.
        auto argCount = [&](std::size_t min, std::size_t max) {
            if (args.size() >= min && args.size() <= max)
                return true;
            const QString wanted = min == max ? QString::number(min) : QStringLiteral("%1 или %2").arg(min).arg(max);
            fail(name.position,
                 QStringLiteral("функции %1 нужно аргументов: %2, а дано %3").arg(name.text, wanted).arg(args.size()));
            return false;
        };
        auto argType = [&](std::size_t i, Type type) {
            if (args[i]->type == type)
                return true;
            fail(args[i]->position, QStringLiteral("аргумент %1 функции %2 должен быть типа «%3», а не «%4»")
                                        .arg(i + 1)
                                        .arg(name.text, typeName(type), typeName(args[i]->type)));
            return false;
        };
        // Accepts only a literal, so STR(N, 5 + 5) is refused although the sum is whole: the
        // buffer width has to be known at parse time. The trunc test turns away values such as
        // 2.5.
        auto constantInt = [&](std::size_t i, int min, int max, int &out) {
            if (args[i]->op != Op::NumberConst || args[i]->number != std::trunc(args[i]->number)
                || args[i]->number < min || args[i]->number > max) {
                fail(args[i]->position, QStringLiteral("аргумент %1 функции %2 должен быть целым числом от %3 до %4")
                                            .arg(i + 1)
                                            .arg(name.text)
                                            .arg(min)
                                            .arg(max));
                return false;
            }
            out = static_cast<int>(args[i]->number);
            return true;
        };

        if (name.text == u"SUBSTR") {
            if (!argCount(2, 3) || !argType(0, Type::Text) || !argType(1, Type::Number)
                || (args.size() > 2 && !argType(2, Type::Number)))
                return nullptr;
            auto node = makeNode(Op::Substr, Type::Text, name.position);
            // Width from constant bounds; otherwise as wide as the source.
            qsizetype width = args[0]->width;
            const bool constStart = args[1]->op == Op::NumberConst;
            const bool constCount = args.size() < 3 || args[2]->op == Op::NumberConst;
            // Both bounds must be constant. If either is computed per record, boundsFixed stays
            // false and the width remains that of the source text, the most the result can take.
            if (constStart && constCount) {
                node->boundsFixed = true;
                node->fixedStart = clampToSize(args[1]->number);
                if (args.size() > 2)
                    node->fixedCount = clampToSize(args[2]->number);
                // For a source of width 10, start 3 and count 4 give 4, start 9 and count 4 give
                // 2, and start 11 gives 0. A start below 1 counts as 1 without shortening the
                // count. With no count the full width is taken and then cut to the rest, so start
                // 3 gives 8.
                qsizetype start = std::max<qsizetype>(1, node->fixedStart);
                qsizetype count = node->fixedCount.value_or(width);
                width = start > width || count <= 0 ? 0 : std::min(count, width - start + 1);
            }
            node->width = static_cast<int>(width);
            node->args = std::move(args);
            return node;
        }
        if (name.text == u"DTOS") {
            if (!argCount(1, 1) || !argType(0, Type::Date))
                return nullptr;
            auto node = makeNode(Op::Dtos, Type::Text, name.position);
            node->width = 8;
            node->args = std::move(args);
            return node;
        }
        if (name.text == u"STR") {
            if (!argCount(1, 3) || !argType(0, Type::Number))
                return nullptr;
            auto node = makeNode(Op::Str, Type::Text, name.position);
            // Writes straight into the node, where an omitted argument leaves the defaults of
            // width 10 and no decimals.
            if (args.size() > 1 && !constantInt(1, 1, 255, node->strWidth))
                return nullptr;
            if (args.size() > 2 && !constantInt(2, 0, 200, node->strDecimals))
                return nullptr;
            node->width = node->strWidth;
            node->args = std::move(args);
            return node;
        }
        return fail(name.position, QStringLiteral("неизвестная функция «%1»").arg(name.text));
    }

    // Widens the range over all fields in the tree. Fields at offset 40 with length 8 and at
    // offset 5 with length 10 give first 5 and end 48. first has to be set before end, because it
    // tests whether end is still 0.
    static void findFieldBytes(const Node &n, int &first, int &end)
    {
        for (const auto &arg : n.args)
            findFieldBytes(*arg, first, end);
        if (n.op != Op::Field)
            return;
        first = end == 0 ? n.field.offset : std::min(first, n.field.offset);
        end = std::max(end, n.field.offset + n.field.length);
    }

    // Visits arguments before their parent and hands out consecutive areas, so an operand's text
    // is not overwritten while the parent builds its own. In STR(N, 5) + 'AB' the STR gets offset
    // 0 with 5 bytes and the Concat offset 5 with 7, for a total of 12.
    static void assignScratch(Node &n, int &total)
    {
        for (auto &arg : n.args)
            assignScratch(*arg, total);
        if (n.op == Op::Str || n.op == Op::Concat) {
            n.scratch = total;
            total += n.width;
        }
    }

    const QString &src_;
    const RecordLayout &layout_;
    static constexpr int kMaxDepth = 100;
    // Index of the first character after tok_; messages about the current token use tok_.position
    // instead.
    qsizetype pos_ = 0;
    // Counts the parseOr() calls now open.
    int depth_ = 0;
    Token tok_;
    QString error_;
};

// Evaluation needs a scratch area only for STR and "+" of texts; small
// ones live on the stack.
template <typename F>
auto withScratch(const Node &root, F &&f)
{
    // The buffer lives only during the call to f, so f must return a finished value and not a view
    // into the buffer.
    constexpr int kStack = 1024;
    if (root.scratchTotal <= kStack) {
        char buffer[kStack];
        return f(buffer);
    }
    std::vector<char> buffer(root.scratchTotal);
    return f(buffer.data());
}

} // namespace

Result<Expression> Expression::parse(const QString &source, const RecordLayout &layout)
{
    Parser parser(source, layout);
    std::unique_ptr<Node> root = parser.parseAll();
    if (!root)
        return Status::failure(parser.error());
    Expression e;
    e.source_ = source;
    // Copies of an Expression share this one constant tree, which keeps directField_, a pointer
    // into it, valid in each copy.
    e.root_ = std::shared_ptr<const Node>(std::move(root));
    // Has to follow the assignment of root_, which it dereferences without a check.
    e.findDirectField();
    // A Number filter gets no program, and passes() sends it to the tree.
    if (e.root_->type == Type::Logical)
        e.program_ = std::make_shared<const FilterProgram>(*e.root_);
    return e;
}

Result<Expression> Expression::parseFilter(const QString &source, const RecordLayout &layout)
{
    Result<Expression> e = parse(source, layout);
    if (e && e->type() != Type::Logical && e->type() != Type::Number)
        return Status::failure(
            QStringLiteral("Ошибка в выражении «%1», позиция 1: фильтр должен быть условием, а не значением типа «%2».")
                .arg(source, typeName(e->type())));
    return e;
}

const QString &Expression::source() const { return source_; }

// Without a tree the type is Logical, in line with passesByTree(), which then lets the record
// pass.
Expression::Type Expression::type() const { return root_ ? root_->type : Type::Logical; }

int Expression::width() const
{
    if (!root_)
        return 0;
    if (root_->type == Type::Text || root_->type == Type::Date)
        return root_->width;
    return 0;
}

bool Expression::passes(const char *record, const CompareOptions &options) const
{
    if (!program_)
        return passesByTree(record, options);
    // Most filters need no scratch area; setting one up for each record
    // would cost as much as their tests.
    if (root_->scratchTotal == 0)
        return program_->passes(record, nullptr, options);
    return withScratch(*root_, [&](char *scratch) { return program_->passes(record, scratch, options); });
}

bool Expression::passesByTree(const char *record, const CompareOptions &options) const
{
    if (!root_)
        return true;
    const Node &root = *root_;
    switch (root.type) {
    case Type::Logical:
        return withScratch(root, [&](char *scratch) { return evalLogical(root, record, scratch, options); });
    case Type::Number:
        return withScratch(root, [&](char *scratch) { return evalNumber(root, record, scratch) != 0; });
    // Text and Date pass no record. parseFilter() refuses them beforehand, but an expression from
    // parse() can still arrive here.
    default:
        return false;
    }
}

int Expression::scratchSize() const { return root_ ? root_->scratchTotal : 0; }

int Expression::firstByte() const { return root_ ? root_->firstByte : 0; }

int Expression::endByte() const { return root_ ? root_->endByte : 0; }

// Decides once which values can skip the tree. An early return leaves direct_ at None; otherwise
// direct_ and directField_ are set together, so the pointer is valid whenever direct_ is not None.
// A field in parentheses qualifies too, since they add no node.
void Expression::findDirectField()
{
    const Node *n = root_.get();
    // DTOS gives the date's own YYYYMMDD bytes, so the field below it can be read instead;
    // parseCall() guarantees the one argument.
    if (n->op == Op::Dtos)
        n = n->args[0].get();
    if (n->op != Op::Field)
        return;
    switch (n->type) {
    case Type::Text:
        direct_ = Direct::Bytes;
        break;
    case Type::Date:
        // A shorter field never holds a date: the tree gives blanks for it.
        if (n->field.length < 8)
            return;
        direct_ = Direct::Date;
        break;
    case Type::Number:
        direct_ = Direct::Number;
        break;
    case Type::Logical:
        return;
    }
    directField_ = n;
}

QByteArrayView Expression::evaluateText(const char *record, char *scratch) const
{
    switch (direct_) {
    case Direct::Bytes:
        return codec::fieldBytes(record, directField_->field);
    case Direct::Date: {
        // Static because the returned view points at it after the function has ended.
        static constexpr char kNoDate[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        const char *digits = record + directField_->field.offset;
        // Eight bytes are read without a length check because findDirectField() gives Direct::Date
        // only to fields of at least 8. A value such as 20230230 is no calendar day and comes out
        // as blanks.
        return QByteArrayView(tree::isRealDate(digits) ? digits : kNoDate, 8);
    }
    // A Number field has no text value, and the tree version returns an empty view for it.
    case Direct::Number:
    case Direct::None:
        break;
    }
    return evaluateTextByTree(record, scratch);
}

QByteArrayView Expression::evaluateTextByTree(const char *record, char *scratch) const
{
    if (!root_ || (root_->type != Type::Text && root_->type != Type::Date))
        return {};
    const QByteArrayView v = evalText(*root_, record, scratch);
    // Holds the result to the width fixed at parse time, the limit that callers size and pad by.
    return v.first(std::min<qsizetype>(v.size(), root_->width));
}

QByteArray Expression::textValue(const char *record) const
{
    if (!root_ || (root_->type != Type::Text && root_->type != Type::Date))
        return {};
    return withScratch(*root_, [&](char *scratch) {
        // toByteArray() copies the bytes while the scratch area still exists. leftJustified() pads
        // here but does not cut, so it counts on a view no longer than the width.
        return evaluateText(record, scratch).toByteArray().leftJustified(root_->width, ' ');
    });
}

double Expression::numberValue(const char *record) const
{
    if (direct_ == Direct::Number)
        return tree::fieldNumber(*directField_, record);
    return numberValueByTree(record);
}

double Expression::numberValueByTree(const char *record) const
{
    if (!root_ || root_->type != Type::Number)
        return 0;
    const Node &root = *root_;
    // A Number tree consists of constants, fields and additions, so its scratchTotal is 0 and the
    // stack buffer is used.
    return withScratch(root, [&](char *scratch) { return evalNumber(root, record, scratch); });
}

} // namespace talvis::dbf
