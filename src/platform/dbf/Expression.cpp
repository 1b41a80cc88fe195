#include "platform/dbf/Expression.h"

#include "platform/Cp1251.h"
#include "platform/dbf/FieldCodec.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace talvis::dbf {

// One node of a parsed expression. Text and Date values are evaluated as
// byte views: into the record itself where possible, otherwise into a
// scratch area whose size and per-node offsets are fixed at parse time, so
// evaluating a record allocates nothing.
struct Expression::Node {
    enum class Op { Field, TextConst, NumberConst, Substr, Dtos, Str, Concat, Add, Equal, And, Or };

    Op op = Op::TextConst;
    Type type = Type::Text;
    int width = 0;    // Text: most characters the value can have; Date: 8
    int position = 1; // 1-based place in the source, for messages

    FieldLayout field;
    TableLevel level = TableLevel::DBase7;
    QByteArray text;     // TextConst (Windows-1251)
    double number = 0;   // NumberConst
    int strWidth = 10;   // STR
    int strDecimals = 0; // STR
    // SUBSTR with constant bounds: worked out once, not per record.
    bool boundsFixed = false;
    qsizetype fixedStart = 1;
    std::optional<qsizetype> fixedCount; // none: to the end of the text
    int scratch = -1;                    // offset of this node's buffer in the scratch area
    int scratchTotal = 0;                // root only: size of the scratch area
    int firstByte = 0;                   // root only: the record bytes the fields take
    int endByte = 0;
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = Expression::Node;
using Op = Node::Op;
using Type = Expression::Type;

constexpr char kBlankDate[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Windows-1251 case folding as a flat table for the comparison loops.
struct FoldTable {
    std::array<unsigned char, 256> lower{};
    FoldTable()
    {
        for (int i = 0; i < 256; ++i)
            lower[i] = cp1251::lowerByte(static_cast<unsigned char>(i));
    }
};

const FoldTable &fold()
{
    static const FoldTable table;
    return table;
}

QByteArrayView trimRight(QByteArrayView v)
{
    qsizetype n = v.size();
    while (n > 0 && (v[n - 1] == ' ' || v[n - 1] == '\0'))
        --n;
    return v.first(n);
}

bool sameBytes(QByteArrayView a, QByteArrayView b, bool ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(a.data(), b.data(), a.size()) == 0;
    const auto &lower = fold().lower;
    const auto *pa = reinterpret_cast<const unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const unsigned char *>(b.data());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pa[i] != pb[i] && lower[pa[i]] != lower[pb[i]])
            return false;
    return true;
}

// dBASE text "=". Exact: trailing blanks on either side do not count.
// Partial: the left text begins with the right one, blanks and all (the
// field's padding lets a short name match a constant with its blanks, but
// 'Ив ' does not match "Ивакин"); an empty right text matches everything.
bool textEquals(QByteArrayView left, QByteArrayView right, const CompareOptions &options)
{
    if (options.partialCompare) {
        if (left.size() < right.size())
            return false;
        return sameBytes(left.first(right.size()), right, options.ignoreCase);
    }
    left = trimRight(left);
    right = trimRight(right);
    return left.size() == right.size() && sameBytes(left, right, options.ignoreCase);
}

// N and F fields: the number in the field's text, no value reading as 0.
double parseNumberText(QByteArrayView bytes)
{
    const char *b = bytes.data();
    const char *e = b + bytes.size();
    while (b < e && (*b == ' ' || *b == '\0'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\0'))
        --e;
    if (b == e)
        return 0;
    if (*b == '+')
        ++b;
    double value = 0;
    const auto [end, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || end != e || !std::isfinite(value))
        return 0;
    return value;
}

double fieldNumber(const Node &n, const char *record)
{
    if (n.field.type == FieldType::Integer) {
        const auto v = codec::readInteger(record, n.field, n.level);
        return v ? static_cast<double>(*v) : 0.0;
    }
    return parseNumberText(codec::fieldBytes(record, n.field));
}

// The same answer as QDate::isValid() for years 1-9999, without its
// calendar arithmetic (this runs for every record).
bool isRealDate(int year, int month, int day)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// D fields: the stored digits when they form a real date, else blanks.
QByteArrayView fieldDate(const Node &n, const char *record)
{
    const QByteArrayView bytes = codec::fieldBytes(record, n.field);
    if (bytes.size() < 8)
        return QByteArrayView(kBlankDate, 8);
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    int pos = 0;
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++pos) {
            const char c = bytes[pos];
            if (c < '0' || c > '9')
                return QByteArrayView(kBlankDate, 8);
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    if (!isRealDate(parts[0], parts[1], parts[2]))
        return QByteArrayView(kBlankDate, 8);
    return bytes.first(8);
}

// Start and count of SUBSTR as whole numbers within the int range.
qsizetype clampToSize(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v < -1e9)
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<qsizetype>(v);
}

// STR(number, width, decimals): right-aligned; a number too wide for the
// width shows as asterisks, as dBASE does.
void formatStr(double value, int width, int decimals, char *out)
{
    char buf[400];
    int len = 0;
    // Halves round away from zero, as dBASE rounds them.
    if (std::isfinite(value)) {
        const double scale = std::pow(10.0, decimals);
        if (std::fabs(value * scale) < 1e15)
            value = std::round(value * scale) / scale;
    }
    if (std::isfinite(value) && std::fabs(value) < 1e300) {
        const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
        if (res.ec == std::errc())
            len = static_cast<int>(res.ptr - buf);
        else
            len = width + 1;
        // A value that rounds to zero prints without a sign.
        if (len > 0 && buf[0] == '-' && len <= width + 1) {
            bool zero = true;
            for (int i = 1; i < len; ++i)
                if (buf[i] != '0' && buf[i] != '.')
                    zero = false;
            if (zero) {
                std::memmove(buf, buf + 1, --len);
            }
        }
    } else {
        len = width + 1;
    }
    if (len > width) {
        std::memset(out, '*', width);
        return;
    }
    std::memset(out, ' ', width - len);
    std::memcpy(out + width - len, buf, len);
}

QByteArrayView evalText(const Node &n, const char *record, char *scratch);
double evalNumber(const Node &n, const char *record, char *scratch);
bool evalLogical(const Node &n, const char *record, char *scratch, const CompareOptions &options);

QByteArrayView evalText(const Node &n, const char *record, char *scratch)
{
    switch (n.op) {
    case Op::Field:
        if (n.type == Type::Date)
            return fieldDate(n, record);
        return codec::fieldBytes(record, n.field);
    case Op::TextConst:
        return QByteArrayView(n.text);
    case Op::Substr: {
        // A start before 1 counts from the first character; a start past
        // the end, or a count of 0 or less, gives an empty text.
        const QByteArrayView source = evalText(*n.args[0], record, scratch);
        qsizetype start = n.boundsFixed ? n.fixedStart : clampToSize(evalNumber(*n.args[1], record, scratch));
        qsizetype count =
            n.boundsFixed ? n.fixedCount.value_or(source.size())
                          : (n.args.size() > 2 ? clampToSize(evalNumber(*n.args[2], record, scratch)) : source.size());
        if (start < 1)
            start = 1;
        if (start > source.size() || count <= 0)
            return QByteArrayView(source.data(), qsizetype(0));
        count = std::min(count, source.size() - start + 1);
        return source.sliced(start - 1, count);
    }
    case Op::Dtos:
        return evalText(*n.args[0], record, scratch);
    case Op::Str: {
        char *out = scratch + n.scratch;
        formatStr(evalNumber(*n.args[0], record, scratch), n.strWidth, n.strDecimals, out);
        return QByteArrayView(out, n.strWidth);
    }
    case Op::Concat: {
        char *out = scratch + n.scratch;
        qsizetype len = 0;
        for (const auto &arg : n.args) {
            const QByteArrayView part = evalText(*arg, record, scratch);
            std::memcpy(out + len, part.data(), part.size());
            len += part.size();
        }
        return QByteArrayView(out, len);
    }
    default:
        return {};
    }
}

double evalNumber(const Node &n, const char *record, char *scratch)
{
    switch (n.op) {
    case Op::Field:
        return fieldNumber(n, record);
    case Op::NumberConst:
        return n.number;
    case Op::Add: {
        double sum = 0;
        for (const auto &arg : n.args)
            sum += evalNumber(*arg, record, scratch);
        return sum;
    }
    default:
        return 0;
    }
}

bool evalLogical(const Node &n, const char *record, char *scratch, const CompareOptions &options)
{
    switch (n.op) {
    case Op::Field:
        return codec::readLogical(record, n.field).value_or(false);
    case Op::And:
        for (const auto &arg : n.args)
            if (!evalLogical(*arg, record, scratch, options))
                return false;
        return true;
    case Op::Or:
        for (const auto &arg : n.args)
            if (evalLogical(*arg, record, scratch, options))
                return true;
        return false;
    case Op::Equal: {
        const Node &l = *n.args[0];
        const Node &r = *n.args[1];
        switch (l.type) {
        case Type::Text:
            return textEquals(evalText(l, record, scratch), evalText(r, record, scratch), options);
        case Type::Date:
            return evalText(l, record, scratch) == evalText(r, record, scratch);
        case Type::Number:
            return evalNumber(l, record, scratch) == evalNumber(r, record, scratch);
        case Type::Logical:
            return evalLogical(l, record, scratch, options) == evalLogical(r, record, scratch, options);
        }
        return false;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- parsing

enum class Tok { End, Name, Text, Number, LParen, RParen, Comma, Plus, Equal, And, Or };

struct Token {
    Tok kind = Tok::End;
    int position = 1; // 1-based
    QString text;     // Name (upper case) / Text (unquoted)
    double number = 0;
};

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

class Parser {
public:
    Parser(const QString &source, const RecordLayout &layout) : src_(source), layout_(layout) {}

    std::unique_ptr<Node> parseAll()
    {
        if (!advance())
            return nullptr;
        if (tok_.kind == Tok::End)
            return fail(1, QStringLiteral("пустое выражение"));
        auto root = parseOr();
        if (!root)
            return nullptr;
        if (tok_.kind != Tok::End)
            return fail(tok_.position, tok_.kind == Tok::RParen ? QStringLiteral("лишняя закрывающая скобка")
                                                                : QStringLiteral("лишний текст после конца выражения"));
        int total = 0;
        assignScratch(*root, total);
        root->scratchTotal = total;
        findFieldBytes(*root, root->firstByte, root->endByte);
        return root;
    }

    const QString &error() const { return error_; }

private:
    std::nullptr_t fail(int position, const QString &what)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("Ошибка в выражении «%1», позиция %2: %3.").arg(src_).arg(position).arg(what);
        return nullptr;
    }

    static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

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
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            return lexNumber();
        if (isNameStart(c)) {
            const qsizetype begin = pos_;
            while (pos_ < n && isNamePart(src_.at(pos_)))
                ++pos_;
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
        fail(tok_.position, QStringLiteral("не закрыта текстовая константа"));
        return false;
    }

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
        if (pos_ < n && isNamePart(src_.at(pos_))) {
            fail(static_cast<int>(pos_) + 1, QStringLiteral("недопустимый знак «%1» в числе").arg(src_.at(pos_)));
            return false;
        }
        const QByteArray digits = src_.mid(begin, pos_ - begin).toLatin1();
        double value = 0;
        const auto res = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
        if (res.ec != std::errc() || !std::isfinite(value)) {
            fail(tok_.position, QStringLiteral("число слишком велико"));
            return false;
        }
        tok_.kind = Tok::Number;
        tok_.number = value;
        return true;
    }

    bool expect(Tok kind, const QString &what)
    {
        if (tok_.kind != kind) {
            fail(tok_.position, QStringLiteral("ожидается %1").arg(what));
            return false;
        }
        return advance();
    }

    std::unique_ptr<Node> makeNode(Op op, Type type, int position)
    {
        auto node = std::make_unique<Node>();
        node->op = op;
        node->type = type;
        node->position = position;
        node->level = layout_.level;
        return node;
    }

    std::unique_ptr<Node> parseLogicalChain(Tok opTok, Op op, std::unique_ptr<Node> (Parser::*next)(),
                                            const QString &opName)
    {
        auto first = (this->*next)();
        if (!first)
            return nullptr;
        if (tok_.kind != opTok)
            return first;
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
        ++depth_;
        auto node = parseLogicalChain(Tok::Or, Op::Or, &Parser::parseAnd, QStringLiteral("or"));
        --depth_;
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        return parseLogicalChain(Tok::And, Op::And, &Parser::parseComparison, QStringLiteral("and"));
    }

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
        node->field = f;
        node->width = type == Type::Text ? f.length : type == Type::Date ? 8 : 0;
        return node;
    }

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
            if (constStart && constCount) {
                node->boundsFixed = true;
                node->fixedStart = clampToSize(args[1]->number);
                if (args.size() > 2)
                    node->fixedCount = clampToSize(args[2]->number);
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

    static void findFieldBytes(const Node &n, int &first, int &end)
    {
        for (const auto &arg : n.args)
            findFieldBytes(*arg, first, end);
        if (n.op != Op::Field)
            return;
        first = end == 0 ? n.field.offset : std::min(first, n.field.offset);
        end = std::max(end, n.field.offset + n.field.length);
    }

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
    qsizetype pos_ = 0;
    int depth_ = 0;
    Token tok_;
    QString error_;
};

// Evaluation needs a scratch area only for STR and "+" of texts; small
// ones live on the stack.
template <typename F>
auto withScratch(const Node &root, F &&f)
{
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
    e.root_ = std::shared_ptr<const Node>(std::move(root));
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
    if (!root_)
        return true;
    const Node &root = *root_;
    switch (root.type) {
    case Type::Logical:
        return withScratch(root, [&](char *scratch) { return evalLogical(root, record, scratch, options); });
    case Type::Number:
        return withScratch(root, [&](char *scratch) { return evalNumber(root, record, scratch) != 0; });
    default:
        return false;
    }
}

int Expression::scratchSize() const { return root_ ? root_->scratchTotal : 0; }

int Expression::firstByte() const { return root_ ? root_->firstByte : 0; }

int Expression::endByte() const { return root_ ? root_->endByte : 0; }

QByteArrayView Expression::evaluateText(const char *record, char *scratch) const
{
    if (!root_ || (root_->type != Type::Text && root_->type != Type::Date))
        return {};
    const QByteArrayView v = evalText(*root_, record, scratch);
    return v.first(std::min<qsizetype>(v.size(), root_->width));
}

QByteArray Expression::textValue(const char *record) const
{
    if (!root_ || (root_->type != Type::Text && root_->type != Type::Date))
        return {};
    return withScratch(*root_, [&](char *scratch) {
        return evaluateText(record, scratch).toByteArray().leftJustified(root_->width, ' ');
    });
}

double Expression::numberValue(const char *record) const
{
    if (!root_ || root_->type != Type::Number)
        return 0;
    const Node &root = *root_;
    return withScratch(root, [&](char *scratch) { return evalNumber(root, record, scratch); });
}

} // namespace talvis::dbf
