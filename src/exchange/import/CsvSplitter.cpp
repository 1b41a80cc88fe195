#include "exchange/import/CsvSplitter.h"

#include <algorithm>
#include <cstring>

namespace talvis::exchange {

namespace {
constexpr QChar kQuote = u'"';
constexpr QChar kSeparator = u';';

// The next field's place in the list. Its old text is left for the caller
// to write over: a string nobody shares keeps its room; a shared one, still
// held by the pupil read from the record before, is let go instead.
QString &nextField(QStringList &fields, qsizetype &count)
{
    if (count == fields.size())
        fields.emplace_back();
    QString &field = fields[count++];
    if (!field.isDetached())
        field = QString();
    return field;
}

// Empty, its room kept (resize keeps the capacity of a string nobody shares).
void empty(QString &field)
{
    if (!field.isEmpty())
        field.resize(0);
}

void setText(QString &field, QStringView text)
{
    if (text.isEmpty()) {
        empty(field);
        return;
    }
    field.resize(text.size());
    std::memcpy(field.data(), text.data(), size_t(text.size()) * sizeof(QChar));
}

} // namespace

QStringList splitCsvRecord(QStringView record)
{
    QStringList fields;
    fields.reserve(record.count(kSeparator) + 1); // one allocation, not one per growth
    splitCsvRecordInto(record, fields);
    return fields;
}

void splitCsvRecordInto(QStringView record, QStringList &fields)
{
    const qsizetype n = record.size();
    qsizetype i = 0;
    qsizetype count = 0;
    if (n == 0) {
        fields.clear();
        return;
    }
    while (true) {
        // i is at the start of a field.
        QString &field = nextField(fields, count);
        if (i < n && record[i] == kQuote) {
            empty(field);
            ++i;
            while (i < n) {
                if (record[i] == kQuote) {
                    if (i + 1 < n && record[i + 1] == kQuote) {
                        field.append(kQuote);
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                field.append(record[i]);
                ++i;
            }
            // Text after the closing quote, up to the next ";", is a field of its own.
            if (i < n && record[i] != kSeparator)
                continue;
        } else {
            // Fields are short: a plain search beats the library's setup for a
            // long one, paid again for each of them.
            const qsizetype end = std::find(record.begin() + i, record.end(), kSeparator) - record.begin();
            setText(field, record.sliced(i, end - i));
            i = end;
        }
        if (i >= n)
            break;
        ++i; // the separator; a separator at the very end opens one empty field
        if (i == n) {
            empty(nextField(fields, count));
            break;
        }
    }
    fields.resize(count);
}

qsizetype countQuotes(QStringView text)
{
    // Most lines have no quote at all: the search for one character is the
    // library's fast path, counting every character is not.
    qsizetype quotes = 0;
    for (qsizetype at = text.indexOf(kQuote); at >= 0; at = text.indexOf(kQuote, at + 1))
        ++quotes;
    return quotes;
}

QString joinFieldsForDisplay(const QStringList &fields)
{
    if (fields.size() == 1 && fields.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList shown;
    shown.reserve(fields.size());
    for (const QString &field : fields) {
        if (field.contains(kQuote) || field.contains(kSeparator)) {
            QString quoted = field;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            shown.append(kQuote + quoted + kQuote);
        } else {
            shown.append(field);
        }
    }
    return shown.join(kSeparator);
}

} // namespace talvis::exchange
