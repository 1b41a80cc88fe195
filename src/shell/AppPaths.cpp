/*
 * Resolves table and working paths, picks and prepares the user's own folder, and finds files
 * shipped with the program. Table files resolve against programDir and other names against
 * workingDir, so the two bases are not interchangeable. In userfolder, path() only computes a
 * name, while ensure() creates the folder or tightens its permissions. shippedFolders() lists
 * candidates in order of preference, and findShippedFile() keeps the order it is given.
 */
#include "shell/AppPaths.h"

#include "platform/Paths.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace talvis {

QString AppPaths::tableFolder() const { return paths::resolve(programDir, dataDir); }

QString AppPaths::inWorkingDir(const QString &name) const { return paths::resolve(workingDir, name); }

namespace userfolder {

QString path()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/talvis"));
}

Status ensure(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    const auto failed = [&](const QString &reason) {
        return Status::failure(QStringLiteral("Не удалось создать папку программы %1: %2.\nПрограмма будет закрыта.")
                                   .arg(QDir::toNativeSeparators(clean), reason));
    };
    const QFileInfo info(clean);
    if (!info.isDir()) {
        // The parents (~/.local/share) are ordinary folders; only ours is private.
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent))
            return failed(QStringLiteral("нет доступа к папке %1").arg(QDir::toNativeSeparators(parent)));
        QString reason;
        if (!paths::makePrivateFolder(clean, &reason))
            return failed(reason);
        return Status::success();
    }
    // A folder made by hand or by an older copy still must not be readable by others.
    if (info.isWritable()
        && (info.permissions()
            & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup
               | QFile::ExeOther))) {
        // A writable folder at 0755 shares bits with the mask above and becomes 0700; one already
        // at 0700 is not touched.
        if (::chmod(QFile::encodeName(clean).constData(), 0700) != 0)
            return failed(describeSystemError(errno));
    }
    return Status::success();
}

QStringList shippedFolders(const QString &binaryDir)
{
    const QDir bin(binaryDir);
    // cleanPath() folds the "..": a binaryDir of /usr/bin gives /usr/bin, then /usr/share/talvis.
    return {QDir::cleanPath(bin.absolutePath()),
            QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/talvis")))};
}

QString findShippedFile(const QStringList &folders, const QString &relativeName)
{
    const QStringList parts = QDir::cleanPath(paths::toLocal(relativeName)).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString &folder : folders) {
        QString at = folder;
        // Walks the folder parts only and leaves the last part, the file name, to be joined as
        // written. "Defaults/IMPORT.PTN" takes one step, through Defaults in any letter case; a
        // bare file name takes none.
        for (int i = 0; i + 1 < parts.size(); ++i)
            at = paths::findFolderIgnoringCase(at, parts[i]);
        const QString file = QDir(at).filePath(parts.last());
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

} // namespace userfolder

} // namespace talvis
