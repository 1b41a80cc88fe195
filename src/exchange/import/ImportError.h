#pragma once

#include <QString>

namespace talvis::exchange {

// An error that ends an import on the record being handled: the kind of error
// (shown to the user beside the message) and its Russian message.
struct ImportError {
    QString typeName;
    QString message;
};

// Type names of the errors the import reports.
namespace importerrors {
inline const QString kQuotes = QStringLiteral("EParserError");      // unbalanced quotes
inline const QString kListIndex = QStringLiteral("EListError");     // pattern line missing
inline const QString kConvert = QStringLiteral("EConvertError");    // number or date
inline const QString kExpression = QStringLiteral("ERegExprError"); // date expression
inline const QString kTable = QStringLiteral("ETableError");        // register table
inline const QString kEncoding = QStringLiteral("EEncodingError");  // character outside Windows-1251
inline const QString kRead = QStringLiteral("EReadError");          // list file read
} // namespace importerrors

} // namespace talvis::exchange
