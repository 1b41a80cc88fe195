/*
 * Decides whether an export may write to a path. The target and each data folder go through
 * resolved(), so different spellings of one place compare equal. A refusal needs both a table
 * suffix and a matching folder: a .csv inside the data folder passes, and so does a .dbf
 * elsewhere.
 */
#include "ExportTarget.h"

#include <QDir>
#include <QFileInfo>

namespace talvis::tool {

namespace {

// The path with every symbolic link resolved as far as the path exists; the
// part that does not exist yet is kept as written.
QString resolved(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    // canonicalFilePath() gives an empty string for a path that does not exist, so the missing
    // tail is cut off first. With only /data present, /data/new/a.dbf leaves existing as /data and
    // missing as new, a.dbf, which are joined on again below.
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        // A root is its own parent; without this stop the loop would never end.
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString out = QFileInfo(existing).canonicalFilePath();
    if (out.isEmpty())
        out = existing;
    for (const QString &part : missing)
        out += u'/' + part;
    return QDir::cleanPath(out);
}

bool isTableFileName(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    for (const char *tableSuffix : {"dbf", "dbt", "mdx"})
        if (suffix.compare(QLatin1String(tableSuffix), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

Status checkExportTarget(const QString &target, const QStringList &dataFolders)
{
    const QFileInfo file(resolved(target));
    if (!isTableFileName(file.fileName()))
        return Status::success();
    const QString folder = QDir::cleanPath(file.path());
    for (const QString &dataFolder : dataFolders) {
        if (folder.compare(resolved(dataFolder), Qt::CaseInsensitive) != 0)
            continue;
        return Status::failure(
            QStringLiteral("Экспорт в файл %1 отменён: это файл таблиц программы в папке "
                           "данных %2, его нельзя заменить. Укажите другой файл.")
                .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(QDir::cleanPath(dataFolder))));
    }
    return Status::success();
}

} // namespace talvis::tool
