#pragma once

#include "exchange/import/ImportError.h"
#include "platform/RepeatWatch.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <variant>

namespace talvis::exchange {

// Reads a date out of a CSV field with the pattern's two expressions: A gives
// day, month and year in groups 1-3, B gives year, month and day. Each is
// searched (the first match anywhere counts), case-sensitively, with "."
// matching line breaks and the ranges а-я / А-Я covering ё / Ё.
//
// A school list repeats birth dates a great deal (a class is born within two
// years), and the expressions cost more than the rest of a line's rules, so
// the dates read are kept by the field's text: a repeated text is answered by
// a lookup. The expressions still decide every text the first time it is
// seen. When few texts repeat, keeping them stops paying and is given up.
// The kept answers make reading unsafe from two threads at once.
class DateRule {
public:
    DateRule(const QString &expressionA, const QString &expressionB);

    // The date read; kNoDate when neither expression matches; an error when a
    // needed expression is empty or malformed, or the groups make no date.
    std::variant<QDate, ImportError> read(const QString &text) const;

    // Whether answers are still being kept (for tests).
    bool remembering() const { return repeats_.keeping(); }

    static constexpr qsizetype kReviewEvery = RepeatWatch::kReviewEvery;
    // At most this many texts are kept; later new ones are only asked.
    static constexpr qsizetype kMostKept = 65536;

    // The value of a date that could not be read.
    static QDate noDate() { return QDate(1111, 11, 11); }

private:
    struct Compiled {
        QString source;
        QRegularExpression regex;
    };
    static Compiled compile(const QString &source);
    static std::optional<ImportError> checkUsable(const Compiled &expression);
    std::variant<QDate, ImportError> ask(const QString &text) const;

    Compiled a_;
    Compiled b_;
    // Only dates are kept: an error ends the import that asked.
    mutable QHash<QString, QDate> answers_;
    mutable RepeatWatch repeats_;
};

} // namespace talvis::exchange
