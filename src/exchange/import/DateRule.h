#pragma once

#include "exchange/import/ImportError.h"

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <variant>

namespace talvis::exchange {

// Reads a date out of a CSV field with the pattern's two expressions: A gives
// day, month and year in groups 1-3, B gives year, month and day. Each is
// searched (the first match anywhere counts), case-sensitively, with "."
// matching line breaks and the ranges а-я / А-Я covering ё / Ё.
class DateRule {
public:
    DateRule(const QString &expressionA, const QString &expressionB);

    // The date read; kNoDate when neither expression matches; an error when a
    // needed expression is empty or malformed, or the groups make no date.
    std::variant<QDate, ImportError> read(const QString &text) const;

    // The value of a date that could not be read.
    static QDate noDate() { return QDate(1111, 11, 11); }

private:
    struct Compiled {
        QString source;
        QRegularExpression regex;
    };
    static Compiled compile(const QString &source);
    static std::optional<ImportError> checkUsable(const Compiled &expression);

    Compiled a_;
    Compiled b_;
};

} // namespace talvis::exchange
