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
    // file keeps its previous contents (a device is written in place).
    std::optional<QString> errorType;
    QString errorMessage;
};

// Writes every record the table shows, in its active order, to fileName
// (replaced): a heading line of the field names, then one line per record,
// each value in double quotes with its own quotes doubled and followed by
// ";", lines ending in CR LF, text in Windows-1251. Dates are written
// DD.MM.YYYY whatever the locale, memos whole. Moves the table's current
// record. The file is written under a temporary name and takes its own name
// only when complete and synced, so a failed or killed export leaves the
// previous file whole. A file that cannot be created is refused before
// anything is written.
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
