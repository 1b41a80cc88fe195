#pragma once

#include "platform/dbf/Expression.h"

#include <QByteArrayView>
#include <array>
#include <memory>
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

// The evaluation of the parsed tree, node by node: the meaning of every
// expression, which any faster form of it must answer alike.
namespace tree {

using Node = Expression::Node;

// Windows-1251 lower case of every byte.
const std::array<unsigned char, 256> &lowerBytes();
// dBASE text "=" under the options.
bool textEquals(QByteArrayView left, QByteArrayView right, const CompareOptions &options);
// Eight bytes YYYYMMDD that name a day of the calendar.
bool isRealDate(const char *digits);
// A number field's value, no value reading as 0.
double fieldNumber(const Node &n, const char *record);
// Start and count of SUBSTR as whole numbers within the int range.
qsizetype clampToSize(double v);

QByteArrayView evalText(const Node &n, const char *record, char *scratch);
double evalNumber(const Node &n, const char *record, char *scratch);
bool evalLogical(const Node &n, const char *record, char *scratch, const CompareOptions &options);

} // namespace tree
} // namespace talvis::dbf
