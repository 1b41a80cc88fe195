#include "exchange/BackupWriter.h"

#include "exchange/ZipLibrary.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Names of this writer's archives ("2017-03-23_14-05-09.zip", "..._2.zip")
// and of their temporary files: the archive being written (".part") and the
// archiver's own temporary file beside it (".part.XXXXXX").
const QRegularExpression &archiveNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_\\d+)?\\.zip(\\.part(\\..+)?)?$"));
    return pattern;
}

bool isTemporaryArchiveName(const QString &name)
{
    const QRegularExpressionMatch m = archiveNamePattern().match(name);
    return m.hasMatch() && m.capturedLength(2) > 0;
}

// What a walk leaves out: the backup folder's own archives and temporary
// files (wherever that folder lies: the data folder itself, inside it or
// above it), named files (the data folder's lock), and whole folders.
struct LeftOut {
    QString backupFolder; // canonical
    QStringList files;    // canonical paths
    QStringList folders;  // canonical; their contents are stored elsewhere
};

// Every file below folder (hidden ones too), named with prefix + its path
// relative to folder. Returns the reason when a folder cannot be listed or a
// name cannot be read in the file system's encoding: the archive would miss
// it without a word.
QString collect(const QString &folder, const QString &prefix, const LeftOut &leftOut, QList<Entry> &out)
{
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = ::opendir(encoded.constData());
    if (!dir)
        return QStringLiteral("не удалось прочитать папку «%1»: %2")
            .arg(QDir::toNativeSeparators(folder), describeSystemError(errno));
    QList<QByteArray> names;
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
        errno = 0;
    }
    const int listError = errno;
    ::closedir(dir);
    if (listError != 0)
        return QStringLiteral("не удалось прочитать папку «%1»: %2")
            .arg(QDir::toNativeSeparators(folder), describeSystemError(listError));
    std::sort(names.begin(), names.end());

    for (const QByteArray &raw : names) {
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            return QStringLiteral("имя «%1» в папке «%2» не читается в кодировке файловой системы (байты имени: %3)")
                .arg(name, QDir::toNativeSeparators(folder), QString::fromLatin1(raw.toHex(' ')));
        const QString path = folder + u'/' + name;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            struct stat link;
            if (::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
                continue; // a link to nothing holds no data
            return QStringLiteral("не удалось прочитать «%1»: %2")
                .arg(QDir::toNativeSeparators(path), describeSystemError(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            struct stat link;
            if (::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode))
                continue; // links to folders are not followed (they may loop)
            if (leftOut.folders.contains(path))
                continue;
            if (const QString error = collect(path, prefix + name + u'/', leftOut, out); !error.isEmpty())
                return error;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue; // devices, pipes and sockets hold no data of ours
        if (leftOut.files.contains(path))
            continue;
        if (folder == leftOut.backupFolder && archiveNamePattern().match(name).hasMatch())
            continue;
        out.append({path, prefix + name});
    }
    return {};
}

// Temporary files of an archive that was never finished (the program or the
// tool was killed, the machine lost power) go before a new one is written.
void removeTemporaryArchives(const QString &backupFolder)
{
    const QDir dir(backupFolder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (isTemporaryArchiveName(name))
            QFile::remove(dir.filePath(name));
}

QString zipReason(const ZipLibrary &zip, const zip_error_t *error)
{
    const int system = zip.errorCodeSystem(error);
    if (zip.errorSystemType(error) == ZIP_ET_SYS && system != 0)
        return describeSystemError(system);
    switch (zip.errorCodeZip(error)) {
    case ZIP_ER_MEMORY:
        return QStringLiteral("недостаточно памяти");
    default:
        break;
    }
    return QStringLiteral("ошибка архиватора (%1)")
        .arg(QString::fromLocal8Bit(zip.errorStrerror(const_cast<zip_error_t *>(error))));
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

BackupWriter::BackupWriter(const Clock &clock) : clock_(clock) {}

QStringList BackupWriter::pruneArchives(const QString &backupFolder, int keep, const QString &justWritten)
{
    QStringList problems;
    if (keep <= 0)
        return problems;
    const QDir dir(backupFolder);
    QStringList names;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = archiveNamePattern().match(name);
        if (m.hasMatch() && m.capturedLength(2) == 0)
            names.append(name);
    }
    // "..._2.zip" was made after "....zip" of the same second.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QString ka = a.left(19), kb = b.left(19);
        if (ka != kb)
            return ka > kb;
        return a.size() != b.size() ? a.size() > b.size() : a > b;
    });
    // The archive just written is the newest whatever its name says (a name
    // freed within the same second is taken again, a clock may have been set
    // back): it counts first and is never removed.
    const QString kept = canonical(justWritten);
    const auto self = std::find_if(names.begin(), names.end(),
                                   [&](const QString &name) { return canonical(dir.filePath(name)) == kept; });
    if (self != names.end())
        names.erase(self);
    for (qsizetype i = keep - 1; i < names.size(); ++i) {
        const QString path = dir.filePath(names.at(i));
        QFile file(path);
        if (!file.remove())
            problems.append(QStringLiteral("Не удалось удалить старый архив «%1»: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return problems;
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
        return Status::failure(
            QStringLiteral("Не удалось записать архив «%1»: %2.").arg(QDir::toNativeSeparators(archive), reason));
    };

    QString folderError;
    if (!QFileInfo(backupFolder).isDir() && !paths::makePrivateFolder(backupFolder, &folderError))
        return fail(backupDir.filePath(name), QStringLiteral("невозможно создать архивную папку «%1» (%2)")
                                                  .arg(QDir::toNativeSeparators(backupFolder), folderError));

    const QString finalPath = freeArchivePath(backupDir, name);
    const QString partPath = finalPath + QStringLiteral(".part");

    // Files to store. The backup folder's archives are never stored: each
    // would carry every earlier one (and the one being written) into the
    // new one. Everything else is, even when the backup folder is the data
    // folder or lies inside it.
    LeftOut leftOut;
    leftOut.backupFolder = canonical(backupFolder);
    for (const QString &file : leftOut_)
        leftOut.files.append(QDir(canonical(QFileInfo(file).absolutePath())).filePath(QFileInfo(file).fileName()));
    const QString sourceCanonical = canonical(sourceFolder);
    QList<Entry> entries;
    QString unlisted = collect(sourceCanonical, QString(), leftOut, entries);
    leftOut.folders.append(sourceCanonical);
    for (const QString &extra : extraFolders) {
        const QString extraCanonical = canonical(extra);
        if (!unlisted.isEmpty() || !QFileInfo(extraCanonical).isDir() || isInside(extraCanonical, sourceCanonical))
            continue; // missing, or stored already with the source folder
        unlisted = collect(extraCanonical, QFileInfo(extraCanonical).fileName() + u'/', leftOut, entries);
    }
    if (!unlisted.isEmpty())
        return fail(finalPath, unlisted);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });

    removeTemporaryArchives(backupFolder);
    if (entries.isEmpty()) {
        if (!writeEmptyArchive(partPath)) {
            const QString reason = describeLastSystemError();
            QFile::remove(partPath);
            return fail(finalPath, reason);
        }
    } else {
        QString loadError;
        const ZipLibrary *loaded = ZipLibrary::load(&loadError);
        if (!loaded)
            return fail(finalPath, loadError);
        const ZipLibrary &zip = *loaded;
        int errorCode = 0;
        zip_t *archive = zip.open(QFile::encodeName(partPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
        if (!archive) {
            zip_error_t error;
            zip.errorInitWithCode(&error, errorCode);
            const QString reason = zipReason(zip, &error);
            zip.errorFini(&error);
            return fail(finalPath, reason);
        }
        for (const Entry &entry : entries) {
            zip_source_t *source = zip.sourceFile(archive, QFile::encodeName(entry.path).constData(), 0, -1);
            const zip_int64_t index = source ? zip.fileAdd(archive, entry.name.toUtf8().constData(), source,
                                                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                             : -1;
            if (index < 0
                || zip.setFileCompression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level_)) < 0) {
                const QString reason =
                    QStringLiteral("не удалось добавить файл «%1»: %2")
                        .arg(QDir::toNativeSeparators(entry.path), zipReason(zip, zip.getError(archive)));
                if (source && index < 0)
                    zip.sourceFree(source);
                zip.discard(archive);
                return fail(finalPath, reason);
            }
        }
        // The files are read and compressed here.
        if (zip.close(archive) < 0) {
            const zip_error_t *error = zip.getError(archive);
            const int code = zip.errorCodeZip(error);
            QString reason;
            if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
                reason = unreadableEntry(entries);
            if (reason.isEmpty())
                reason = zipReason(zip, error);
            zip.discard(archive);
            QFile::remove(partPath);
            return fail(finalPath, reason);
        }
    }

    // On the disk first, then under the final name.
    if (!syncPath(partPath, false)
        || ::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        const QString reason = describeLastSystemError();
        QFile::remove(partPath);
        return fail(finalPath, reason);
    }
    syncPath(backupDir.absolutePath(), true);
    return finalPath;
}

} // namespace talvis::exchange
