#pragma once

#include "exchange/import/ImportError.h"
#include "platform/Status.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace talvis::dbf {
class Table;
struct RecordLayout;
} // namespace talvis::dbf

namespace talvis::exchange {

class PupilListReader;
struct ImportPattern;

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
    qint64 linesRead = 0;                 // physical lines of the list read, those of a failed record included
    QString encoding;                     // the list's encoding as detected ("UTF-8", "Windows-1251")
    std::optional<ImportFailure> failure; // rows imported before it stay
};

// Imports the pupil list csvPath into the register table by the pattern file
// patternPath: one new row per accepted record, nothing updated or merged.
// A file that cannot be read, or an empty pattern, is refused before anything
// is imported; an error on a record ends the import there (see ImportOutcome).
Result<ImportOutcome> importPupilList(dbf::Table &people, const QString &csvPath, const QString &patternPath,
                                      const QDateTime &now);

// The same on a list and a pattern read already, so that a caller can refuse
// a list it cannot read before it opens (and so creates) the register.
// The list is read line by line. Besides the errors of the other form:
// - a character that Windows-1251 cannot hold (a UTF-8 list) ends the import
//   on the line holding it;
// - a record whose quote leaves it open for more lines than any field of
//   people could hold ends it on the line where the quote opened.
// Lines are numbered from 0 in messages, as the quote error numbers them.
ImportOutcome importPupilList(dbf::Table &people, PupilListReader &list, const ImportPattern &pattern,
                              const QDateTime &now);

// The most physical lines one record may span in a table of this layout. A
// line break inside a field is stored as CR LF, two characters, so the widest
// text field of W characters holds at most W / 2 line breaks; a record that
// runs longer can only come from a quote left open by mistake (an apostrophe
// typed as a double quote, as in О"Нил), which would otherwise swallow the
// pupils on every following line.
qsizetype maxRecordLines(const dbf::RecordLayout &layout);

// The question asked before an import; date in the program's short format.
QString importQuestion(const QDate &today);

} // namespace talvis::exchange
