#include "exchange/BackupWriter.h"

#include "platform/Paths.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace talvis::exchange {

namespace {

struct Entry {
    QString path; // on the disk
    QString name; // in the archive, '/' separated
};

bool isInside(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + u'/'));
}

QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// Every file below folder (hidden ones too), named with prefix + its path
// relative to folder; files inside one of the skipped folders are left out.
void collect(const QString &folder, const QString &prefix, const QStringList &skipped, QList<Entry> &out)
{
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (std::any_of(skipped.begin(), skipped.end(), [&](const QString &s) { return isInside(path, s); }))
            continue;
        out.append({path, prefix + root.relativeFilePath(path)});
    }
}

QString zipReason(const zip_error_t *error)
{
    const int system = zip_error_code_system(error);
    if (zip_error_system_type(error) == ZIP_ET_SYS && system != 0)
        return describeSystemError(system);
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_MEMORY: return QStringLiteral("недостаточно памяти");
    default: break;
    }
    return QStringLiteral("ошибка архиватора (%1)").arg(QString::fromLocal8Bit(zip_error_strerror(const_cast<zip_error_t *>(error))));
}

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// libzip writes no file for an archive without entries; an empty archive is
// just the end-of-central-directory record.
bool writeEmptyArchive(const QString &path)
{
    QFile file(path);
    QByteArray record(22, '\0');
    record[0] = 'P';
    record[1] = 'K';
    record[2] = 5;
    record[3] = 6;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(record) == record.size();
}

// The first of the entries that cannot be read, with the reason.
QString unreadableEntry(const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        QFile file(entry.path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("не удалось прочитать файл «%1»: %2")
                .arg(QDir::toNativeSeparators(entry.path), describeSystemError(errno));
        char byte;
        if (file.read(&byte, 1) < 0)
            return QStringLiteral("не удалось прочитать файл «%1»: %2")
                .arg(QDir::toNativeSeparators(entry.path), file.errorString());
    }
    return {};
}

// A free name: the dated one, or with "_2", "_3"... when a backup of the
// same second exists already (it is never overwritten).
QString freeArchivePath(const QDir &folder, const QString &name)
{
    QString path = folder.filePath(name);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1_%2.zip").arg(name.chopped(4)).arg(n));
    return path;
}

} // namespace

BackupWriter::BackupWriter(const Clock &clock)
    : clock_(clock)
{
}

QString BackupWriter::archiveName(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".zip");
}

Result<QString> BackupWriter::write(const QString &backupFolder, const QString &sourceFolder,
                                    const QStringList &extraFolders) const
{
    const QDir backupDir(backupFolder);
    const QString name = archiveName(clock_.now());
    auto fail = [&](const QString &archive, const QString &reason) {
        return Status::failure(QStringLiteral("Не удалось записать архив «%1»: %2.")
                                   .arg(QDir::toNativeSeparators(archive), reason));
    };

    QString folderError;
    if (!QFileInfo(backupFolder).isDir() && !paths::makePrivateFolder(backupFolder, &folderError))
        return fail(backupDir.filePath(name), QStringLiteral("невозможно создать архивную папку «%1» (%2)")
                                                 .arg(QDir::toNativeSeparators(backupFolder), folderError));

    const QString finalPath = freeArchivePath(backupDir, name);
    const QString partPath = finalPath + QStringLiteral(".part");

    // Files to store. The backup folder is never stored: it would carry every
    // earlier archive (and the one being written) into the new one.
    const QString backupCanonical = canonical(backupFolder);
    const QString sourceCanonical = canonical(sourceFolder);
    QList<Entry> entries;
    collect(sourceCanonical, QString(), {backupCanonical}, entries);
    for (const QString &extra : extraFolders) {
        const QString extraCanonical = canonical(extra);
        if (!QFileInfo(extraCanonical).isDir() || isInside(extraCanonical, sourceCanonical))
            continue; // missing, or stored already with the source folder
        collect(extraCanonical, QFileInfo(extraCanonical).fileName() + u'/', {backupCanonical, sourceCanonical}, entries);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });

    QFile::remove(partPath);
    if (entries.isEmpty()) {
        if (!writeEmptyArchive(partPath)) {
            const QString reason = describeLastSystemError();
            QFile::remove(partPath);
            return fail(finalPath, reason);
        }
    } else {
        int errorCode = 0;
        zip_t *archive = zip_open(QFile::encodeName(partPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
        if (!archive) {
            zip_error_t error;
            zip_error_init_with_code(&error, errorCode);
            const QString reason = zipReason(&error);
            zip_error_fini(&error);
            return fail(finalPath, reason);
        }
        for (const Entry &entry : entries) {
            zip_source_t *source = zip_source_file(archive, QFile::encodeName(entry.path).constData(), 0, -1);
            const zip_int64_t index = source ? zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                                            ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                             : -1;
            if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level_)) < 0) {
                const QString reason = QStringLiteral("не удалось добавить файл «%1»: %2")
                                           .arg(QDir::toNativeSeparators(entry.path), zipReason(zip_get_error(archive)));
                if (source && index < 0)
                    zip_source_free(source);
                zip_discard(archive);
                return fail(finalPath, reason);
            }
        }
        // The files are read and compressed here.
        if (zip_close(archive) < 0) {
            const zip_error_t *error = zip_get_error(archive);
            const int code = zip_error_code_zip(error);
            QString reason;
            if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
                reason = unreadableEntry(entries);
            if (reason.isEmpty())
                reason = zipReason(error);
            zip_discard(archive);
            QFile::remove(partPath);
            return fail(finalPath, reason);
        }
    }

    // On the disk first, then under the final name.
    if (!syncPath(partPath, false) || ::rename(QFile::encodeName(partPath).constData(),
                                               QFile::encodeName(finalPath).constData()) != 0) {
        const QString reason = describeLastSystemError();
        QFile::remove(partPath);
        return fail(finalPath, reason);
    }
    syncPath(backupDir.absolutePath(), true);
    return finalPath;
}

} // namespace talvis::exchange
