#pragma once

#include <QString>
#include <QStringList>

// Splitting of the semicolon-separated records of a pupil list.
namespace talvis::exchange {

// Splits one record (possibly several physical lines joined by CR LF) into
// its fields. Fields are separated by ";" and never trimmed. A field that
// begins with a double quote runs to the next double quote that is not
// doubled; "" inside it is one quote and ";" or line breaks stay part of it;
// characters after the closing quote up to the next ";" form a field of their
// own. An empty record has no fields; a trailing ";" adds an empty field.
QStringList splitCsvRecord(QStringView record);
// The same fields written over a list kept from the record before: each
// field's text reuses the room of the one in its place, so splitting line
// after line into the same list (an import) allocates nothing once the
// fields have been as long before.
void splitCsvRecordInto(QStringView record, QStringList &fields);

// Number of double-quote characters in text: a record whose count is odd
// continues on the next physical line.
qsizetype countQuotes(QStringView text);

// The fields joined again with ";" for showing a record in a message: a field
// holding a double quote or ";" is quoted with its quotes doubled, and a
// record of one empty field shows as "".
QString joinFieldsForDisplay(const QStringList &fields);

} // namespace talvis::exchange
