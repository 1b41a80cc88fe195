#pragma once

#include "platform/Status.h"

#include <QString>
#include <QStringList>

namespace talvis::exchange {

// The pattern file "Defaults/IMPORT.PTN": line 1 names the CSV columns, line 2
// is date expression A (day, month, year), line 3 date expression B (year,
// month, day), line 4 is reserved. Lines after the fourth are ignored.
struct ImportPattern {
    QStringList lines;
    QStringList keys; // from line 1, Latin letters in capitals

    // Reads a Windows-1251 pattern file; a missing, unreadable or empty file
    // is refused with a message naming it.
    static Result<ImportPattern> load(const QString &path);
    static ImportPattern fromLines(const QStringList &lines);
};

// The key as the import compares it: a-z turned to capitals, nothing else.
QString normalizeKey(const QString &key);

// Where the pattern file lives for a program in programDir.
QString patternFilePath(const QString &programDir);
// The pattern the import uses: the user's own copy in programDir when there is
// one, else the copy shipped with the program (AppPaths::shippedDirs); the
// user's path when neither exists, so the error names where to put it.
QString patternFilePath(const QString &programDir, const QStringList &shippedDirs);

} // namespace talvis::exchange
