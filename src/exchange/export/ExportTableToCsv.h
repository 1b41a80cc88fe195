#pragma once

#include "platform/Status.h"

#include <QString>
#include <optional>

class QWidget;

namespace talvis {
class Prompts;
}
namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

struct CsvWriteOutcome {
    int records = 0;
    // Set when writing the lines failed: the error's kind and message. The
    // lines written before it stay in the file.
    std::optional<QString> errorType;
    QString errorMessage;
};

// Writes every record the table shows, in its active order, to fileName
// (overwritten): a heading line of the field names, then one line per record,
// each value in double quotes with its own quotes doubled and followed by
// ";", lines ending in CR LF, text in Windows-1251. Dates are written in the
// program's short date format, memos whole. Moves the table's current record.
// A file that cannot be created is refused before anything is written.
Result<CsvWriteOutcome> writeTableToCsv(dbf::Table &table, const QString &fileName);

// The same, reporting a failure while the lines are written in a box of its
// own ("«Омбрелия»", no owner). Only a file that cannot be created is
// returned as a failure.
Status ExportTableToCsv(dbf::Table &table, const QString &fileName, Prompts &prompts);

// The text of that box.
QString exportFailureText(const QString &errorType, const QString &errorMessage);

// One CSV line (without the line end) for the given values.
QString csvLine(const QStringList &values);

} // namespace talvis::exchange
