#pragma once

#include "platform/Status.h"
#include "platform/dbf/Layout.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// The expression language of filters and index keys:
//   field names, 'text' constants (a quote inside doubled), integer constants,
//   SUBSTR(text, start, count), DTOS(date), STR(number, width),
//   + (joins texts, adds numbers), =, and, or, parentheses.
// A whole filter "0" lets no record pass.
// An expression is parsed once and evaluated on raw record bytes many times.
namespace talvis::dbf {

class FilterProgram;

struct CompareOptions {
    bool ignoreCase = false;     // text "=" without regard to letter case (Windows-1251 rules)
    bool partialCompare = false; // text "=" true when the left text begins with the right one
};

class Expression {
public:
    enum class Type { Text, Number, Date, Logical };

    // Errors name the expression and the position (1-based) of the fault.
    static Result<Expression> parse(const QString &source, const RecordLayout &layout);
    // As parse(), and also refuses a result that cannot serve as a filter
    // (a Text or Date value).
    static Result<Expression> parseFilter(const QString &source, const RecordLayout &layout);

    const QString &source() const;
    Type type() const;
    // Width in characters of a Text result (fields keep their width; SUBSTR,
    // STR and + follow from their arguments). 8 for Date. 0 otherwise.
    int width() const;

    // As a filter: a Logical result, or a Number that is not 0.
    bool passes(const char *record, const CompareOptions &options) const;
    // The same answer from the parsed tree node by node: the reference
    // the flat form passes() runs is held to.
    bool passesByTree(const char *record, const CompareOptions &options) const;
    // As an index key: Text in Windows-1251 padded to width(); Date as YYYYMMDD
    // (8 blanks for no date).
    QByteArray textValue(const char *record) const;
    // As an index key: Number (no value reads as 0).
    double numberValue(const char *record) const;
    // The same answers from the parsed tree node by node, even where the
    // expression is one field read straight from the record's bytes (see
    // readsOneField()): the reference that shortcut is held to.
    QByteArrayView evaluateTextByTree(const char *record, char *scratch) const;
    double numberValueByTree(const char *record) const;
    // Whether the value is one field as the record holds it: a Character,
    // Memo or number field alone, or a Date field alone or in DTOS. Such a
    // value is read from the record's bytes without walking the tree, which
    // is what a key of a tag usually is.
    bool readsOneField() const { return direct_ != Direct::None; }

    // For callers that evaluate one expression over many records: the
    // scratch area evaluateText() needs, and the Text or Date value as a view
    // into the record or into scratch (not padded; at most width() bytes).
    int scratchSize() const;
    QByteArrayView evaluateText(const char *record, char *scratch) const;

    // The bytes of a record the expression reads: from the first field it
    // names to the end of the last (both 0 when it names none). A pass over
    // many records asks for these ahead of time.
    int firstByte() const;
    int endByte() const;

    struct Node;

private:
    enum class Direct : quint8 { None, Bytes, Date, Number };
    void findDirectField();

    std::shared_ptr<const Node> root_;
    // readsOneField(): how, and the field node (inside root_'s tree).
    Direct direct_ = Direct::None;
    const Node *directField_ = nullptr;
    // A Logical filter laid out flat once, for the pass over every record.
    std::shared_ptr<const FilterProgram> program_;
    QString source_;
};

} // namespace talvis::dbf
