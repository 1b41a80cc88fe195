/*
 * Turns stored folder names into paths that can be opened, and finds or creates folders. The
 * functions keep no state; they work from their arguments and the file system.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace talvis::paths {

QString toLocal(const QString &stored)
{
    QString out = stored;
    out.replace(u'\\', u'/');
    return out;
}

bool endsWithSeparator(const QString &stored) { return stored.endsWith(u'/') || stored.endsWith(u'\\'); }

QString resolve(const QString &base, const QString &name)
{
    const QString local = toLocal(name);
    if (QDir::isAbsolutePath(local))
        return QDir::cleanPath(local);
    return QDir::cleanPath(QDir(base).filePath(local));
}

QString findFolderIgnoringCase(const QString &parent, const QString &name)
{
    QDir dir(parent);
    const QString exact = dir.filePath(name);
    // The exact name is tried first, so where both "data" and "Data" exist the one asked for wins.
    if (QFileInfo(exact).isDir())
        return exact;
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return exact;
}

bool makePrivateFolder(const QString &path, QString *error)
{
    // cleanPath drops a trailing slash and encodeName gives the bytes the file system expects.
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    // A folder that is already there counts as success, while a plain file of that name is a
    // failure.
    if (errno == EEXIST && QFileInfo(path).isDir())
        return true;
    if (error)
        *error = describeSystemError(errno);
    return false;
}

} // namespace talvis::paths
