#pragma once

#include "exchange/import/ImportError.h"
#include "platform/Status.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace talvis::dbf {
class Table;
}

namespace talvis::exchange {

// The error that ended an import, with the record last split into fields.
struct ImportFailure {
    QStringList lastFields;
    ImportError error;

    // The text of the error box, and the same without its last sentence for
    // the clipboard.
    QString boxText() const;
    QString clipboardText() const;
};

struct ImportOutcome {
    int imported = 0;
    int rejected = 0;
    std::optional<ImportFailure> failure; // rows imported before it stay
};

// Imports the pupil list csvPath into the register table by the pattern file
// patternPath: one new row per accepted record, nothing updated or merged.
// A file that cannot be read, or an empty pattern, is refused before anything
// is imported; an error on a record ends the import there (see ImportOutcome).
Result<ImportOutcome> importPupilList(dbf::Table &people, const QString &csvPath,
                                      const QString &patternPath, const QDateTime &now);

// The question asked before an import; date in the program's short format.
QString importQuestion(const QDate &today);

} // namespace talvis::exchange
