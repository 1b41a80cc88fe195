/*
 * Finds the import pattern file, reads its lines and derives the column keys from the first. The
 * path functions choose between the user's copy and a shipped one, load() reads the chosen file,
 * and fromLines() builds the pattern from lines already in memory.
 */
#include "exchange/import/ImportPattern.h"

#include "exchange/import/CsvSplitter.h"
#include "platform/Cp1251.h"
#include "platform/Paths.h"
#include "shell/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace talvis::exchange {

QString normalizeKey(const QString &key)
{
    QString out = key;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return out;
}

ImportPattern ImportPattern::fromLines(const QStringList &lines)
{
    ImportPattern pattern;
    pattern.lines = lines;
    // Keys stay in column order, unknown and repeated ones included, because the import pairs them
    // with fields by position: "fio;Birthday" gives FIO, BIRTHDAY.
    if (!lines.isEmpty())
        for (const QString &key : splitCsvRecord(lines.front()))
            pattern.keys.append(normalizeKey(key));
    return pattern;
}

Result<ImportPattern> ImportPattern::load(const QString &path)
{
    Result<QStringList> lines = cp1251::readLines(path);
    if (!lines)
        return lines.status();
    // Only an empty file is refused here; one with fewer than four lines loads and fails later in
    // ImportRules::read.
    if (lines->isEmpty())
        return Status::failure(QStringLiteral("Файл шаблона импорта %1 пуст.").arg(QDir::toNativeSeparators(path)));
    return fromLines(lines.value());
}

QString patternFilePath(const QString &programDir)
{
    // Resolved against the program's folder, never the working folder.
    const QString defaults = paths::findFolderIgnoringCase(programDir, QStringLiteral("Defaults"));
    return QDir(defaults).filePath(QStringLiteral("IMPORT.PTN"));
}

QString patternFilePath(const QString &programDir, const QStringList &shippedDirs)
{
    const QString own = patternFilePath(programDir);
    // A folder of that name does not count as the user's copy.
    if (QFileInfo(own).isFile())
        return own;
    const QString shipped = userfolder::findShippedFile(shippedDirs, QStringLiteral("Defaults/IMPORT.PTN"));
    return shipped.isEmpty() ? own : shipped;
}

} // namespace talvis::exchange
