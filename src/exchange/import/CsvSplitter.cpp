#include "exchange/import/CsvSplitter.h"

namespace talvis::exchange {

namespace {
constexpr QChar kQuote = u'"';
constexpr QChar kSeparator = u';';
} // namespace

QStringList splitCsvRecord(QStringView record)
{
    QStringList fields;
    const qsizetype n = record.size();
    qsizetype i = 0;
    if (n == 0)
        return fields;
    fields.reserve(record.count(kSeparator) + 1); // one allocation, not one per growth
    while (true) {
        // i is at the start of a field.
        if (i < n && record[i] == kQuote) {
            QString field;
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
            fields.append(field);
            // Text after the closing quote, up to the next ";", is a field of its own.
            if (i < n && record[i] != kSeparator)
                continue;
        } else {
            qsizetype end = record.indexOf(kSeparator, i);
            if (end < 0)
                end = n;
            fields.append(record.mid(i, end - i).toString());
            i = end;
        }
        if (i >= n)
            break;
        ++i; // the separator; a separator at the very end opens one empty field
        if (i == n) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

qsizetype countQuotes(QStringView text) { return text.count(kQuote); }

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
