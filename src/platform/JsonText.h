#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QStringView>

namespace talvis::json {

// Appends text as a quoted JSON string in UTF-8: quote, backslash and the
// control characters escaped (\b \f \n \r \t, others as \u00xx), everything
// else as its UTF-8 bytes, a lone surrogate as \uxxxx. The bytes are the same
// as QJsonDocument's compact form, so listings written either way compare
// equal, without building a document per value.
void appendString(QByteArray &out, QStringView text);

// Windows-1251 text (a table's stored bytes) exactly as appendString
// writes its decoded text, one table lookup per byte and no string between.
void appendCp1251String(QByteArray &out, QByteArrayView cp1251Text);

// A date as a quoted "yyyy-MM-dd" string; null for no date.
void appendDate(QByteArray &out, const QDate &date);
// A stored date's eight digits (yyyymmdd) as appendDate writes the date they
// name: null for anything that names no date (blanks, a 30th of February).
void appendDateDigits(QByteArray &out, QByteArrayView digits);

// True when text is a JSON number as written: an optional minus, an integer
// part without leading zeros, an optional fraction and exponent.
bool isNumber(QStringView text);

} // namespace talvis::json
