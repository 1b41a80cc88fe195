#pragma once

#include "platform/dbf/Expression.h"

#include <QByteArray>
#include <vector>

namespace talvis::dbf {

// A filter laid out flat for the pass over every record. Its and/or
// become a chain of tests, each leading to another test or to the answer;
// the comparisons the filters are made of (a text field, a part of it or
// the digits of a date against a text constant, a number field against a
// number, a logical field) are tests on the record's bytes, their
// constants worked out once. Whatever else a filter holds stays a test
// that asks the expression tree, which remains the meaning of every answer.
class FilterProgram {
public:
    // root: a Logical expression; it must outlive the program.
    explicit FilterProgram(const Expression::Node &root);

    // scratch: the area the tree needs (Expression::scratchSize()); none
    // when that is 0.
    bool passes(const char *record, char *scratch, const CompareOptions &options) const;

private:
    struct Step {
        enum class Kind { Text, DateText, Number, Logical, Tree };
        Kind kind = Kind::Tree;
        int onTrue = 0; // the next step, or one of the answers below
        int onFalse = 0;
        // Text, DateText, Number, Logical: where the compared bytes begin.
        int offset = 0;
        // Text, DateText: how many bytes are compared with the constant.
        int width = 0;
        // DateText: where the date's eight digits begin, and the answer for
        // a record without a real date (its digits read as blanks),
        // [partialCompare][ignoreCase].
        int dateOffset = 0;
        bool withoutDate[2][2] = {};
        // Text, DateText: the constant as written and in lower case, and its
        // length without trailing blanks.
        QByteArray constant;
        QByteArray constantLower;
        int trimmed = 0;
        // Number: the constant; Number and Tree: the node to ask.
        double number = 0;
        const Expression::Node *node = nullptr;
    };
    static constexpr int kPass = -1;
    static constexpr int kFail = -2;

    int lay(const Expression::Node &n, int onTrue, int onFalse);
    bool layComparison(const Expression::Node &n, Step &step) const;
    static bool sameText(const char *bytes, const Step &step, const CompareOptions &options);
    bool test(const Step &step, const char *record, char *scratch, const CompareOptions &options) const;

    std::vector<Step> steps_;
    int entry_ = kFail;
};

} // namespace talvis::dbf
