/*
 * Lists and tests backup archives and puts a chosen one in place of the data folder. checkArchive
 * and restoreArchive share unpack and countTables, so a restore repeats the tests an archive
 * passed when it was listed. restoreArchive builds the new folder beside the data folder and swaps
 * the two with exchangeFolders; until that call the current tables stay where they are. A marker
 * file inside the new folder travels with it in the swap, which lets finishInterruptedRestore tell
 * how far a stopped run got. Failures come back as texts ready to show.
 */
#include "exchange/restore/Restore.h"

#include "exchange/BackupWriter.h"
#include "exchange/ExitBackup.h"
#include "exchange/ZipLibrary.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/dbf/Table.h"
#include "register/Tables.h"
#include "shell/DataFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvis::exchange {

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Resolves links, so that two spellings of one folder compare equal. Qt returns an empty canonical
// path for something that does not exist, such as a backup folder not yet made; the cleaned
// absolute path then stands in.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// The folder itself counts as inside. The added slash keeps a neighbour out: "/srv/data2/x" starts
// with "/srv/data" but not with "/srv/data/". Both paths must already be in canonical form.
bool isInside(const QString &path, const QString &folder) { return path == folder || path.startsWith(folder + u'/'); }

// Flushes one file or folder to disk. Syncing a folder is what makes the names created, renamed or
// removed in it survive a power cut; syncing the files in it does not cover that.
bool syncPath(const QString &path, bool folder)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Expects a path without a trailing slash: "/srv/data" gives "/srv", while "/srv/data/" would give
// the folder itself.
QString parentOf(const QString &path) { return QFileInfo(path).absolutePath(); }

// Puts a libzip error into words. The result is a copy, so it may outlive the error structure,
// whose own text is freed with it.
QString zipReason(const ZipLibrary &zip, zip_error_t *error)
{
    switch (zip.errorCodeZip(error)) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("это не ZIP-архив или он обрезан");
    case ZIP_ER_INCONS:
        return QStringLiteral("архив повреждён (обрезан или испорчен)");
    case ZIP_ER_CRC:
        return QStringLiteral("не сходится контрольная сумма");
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("сжатые данные испорчены");
    case ZIP_ER_EOF:
        return QStringLiteral("архив обрезан");
    case ZIP_ER_OPEN:
    // These two codes can carry an errno, which tells more than libzip's text; without one they
    // fall through to the general wording below.
    case ZIP_ER_READ:
        if (zip.errorSystemType(error) == ZIP_ET_SYS)
            return describeSystemError(zip.errorCodeSystem(error));
        break;
    default:
        break;
    }
    return QStringLiteral("ошибка архиватора (%1)").arg(QString::fromLocal8Bit(zip.errorStrerror(error)));
}

// Root files that belong to the folder's present state, never to an archive.
bool isOwnRootFile(const QString &name)
{
    const QString lock = QLatin1String(DataFolderLock::kLockName);
    return name == lock || name == lock + QStringLiteral(".rmlock") || name == QLatin1String(kRestoreMarker);
}

// Unpacks every entry of the archive into folder (which exists), reading
// each one whole so that libzip checks its CRC, and syncing each file.
Status unpack(const QString &archivePath, const QString &folder)
{
    const QString shown = native(archivePath);
    QString loadError;
    const ZipLibrary *loaded = ZipLibrary::load(&loadError);
    if (!loaded)
        return Status::failure(QStringLiteral("Архив «%1» не читается: %2.").arg(shown, loadError));
    const ZipLibrary &zip = *loaded;
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's directory with its entry headers and refuse
    // a mismatch before anything is unpacked.
    zip_t *archive = zip.open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip.errorInitWithCode(&error, code);
        // Built before errorFini, which frees what the error holds.
        const QString reason = zipReason(zip, &error);
        zip.errorFini(&error);
        return Status::failure(QStringLiteral("Архив «%1» не читается: %2.").arg(shown, reason));
    }
    // Each failure after the open must leave through here, or the archive handle leaks. The text
    // is complete before discard runs, so it may quote errors that belong to the archive.
    const auto fail = [&](const QString &text) {
        zip.discard(archive);
        return Status::failure(text);
    };
    const zip_int64_t count = zip.getNumEntries(archive, 0);
    QList<QByteArray> buffer(1);
    std::vector<char> chunk(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        // libzip converts the name to UTF-8 when it guesses another encoding. A null name becomes
        // an empty one and is refused below.
        const char *rawName = zip.getName(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        // A name that climbs out of the folder ("../x", "/etc/x") would write
        // outside it: such an archive is not ours and is refused whole.
        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || parts.contains(QStringLiteral(".."))
            || parts.contains(QStringLiteral(".")) || parts.isEmpty())
            return fail(QStringLiteral("Архив «%1» не подходит: недопустимое имя файла «%2».").arg(shown, name));
        // A folder entry such as "data/" has no contents to read. mkpath also succeeds when the
        // folder is already there, so the order of entries does not matter.
        if (name.endsWith(u'/')) {
            if (!QDir(folder).mkpath(parts.join(u'/')))
                return fail(QStringLiteral("Не удалось создать папку «%1».").arg(native(QDir(folder).filePath(name))));
            continue;
        }
        // Compared at the root only: a file of the same name in a subfolder is unpacked like the
        // others.
        if (parts.size() == 1 && isOwnRootFile(parts.first()))
            continue;
        const QString target = QDir(folder).filePath(parts.join(u'/'));
        // An archive need not have entries for its folders, so the file's own path creates them:
        // "data/x.dbf" first makes "data".
        if (parts.size() > 1 && !QDir(folder).mkpath(parts.mid(0, parts.size() - 1).join(u'/')))
            return fail(QStringLiteral("Не удалось создать папку для «%1».").arg(native(target)));
        zip_file_t *entry = zip.fopenIndex(archive, zip_uint64_t(i), 0);
        if (!entry)
            return fail(QStringLiteral("Архив «%1» повреждён: файл «%2»: %3.")
                            .arg(shown, name, zipReason(zip, zip.getError(archive))));
        // Mode 0600 leaves the unpacked file to its owner alone. With O_TRUNC a name that occurs
        // twice in the archive ends up with the contents of its last entry.
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Saved first, since closing the entry may change errno.
            const int e = errno;
            zip.fclose(entry);
            return fail(QStringLiteral("Не удалось записать «%1»: %2.").arg(native(target), describeSystemError(e)));
        }
        QString problem;
        for (;;) {
            // A negative result covers both unreadable data and a checksum that does not match at
            // the end of the entry; zero means the entry was read to its end.
            const zip_int64_t got = zip.fread(entry, chunk.data(), chunk.size());
            if (got < 0) {
                problem = QStringLiteral("Архив «%1» повреждён: файл «%2»: %3.")
                              .arg(shown, name, zipReason(zip, zip.fileGetError(entry)));
                break;
            }
            if (got == 0)
                break;
            const char *p = chunk.data();
            zip_int64_t left = got;
            // write may take less than it was offered. If it accepts 40000 bytes of a full chunk
            // of 65536, p moves on by 40000 and the next round offers the remaining 25536. An
            // interrupted call is repeated with nothing moved.
            while (left > 0) {
                const ssize_t w = ::write(fd, p, size_t(left));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    problem =
                        QStringLiteral("Не удалось записать «%1»: %2.").arg(native(target), describeSystemError(errno));
                    // Leaves only the inner loop; the test of problem after it ends the reading
                    // too.
                    break;
                }
                p += w;
                left -= w;
            }
            if (!problem.isEmpty())
                break;
        }
        zip.fclose(entry);
        // A full disk may show up only here, so the sync counts as part of writing. It is skipped
        // after an earlier problem, to keep the first reason.
        if (problem.isEmpty() && ::fsync(fd) != 0)
            problem = QStringLiteral("Не удалось записать «%1»: %2.").arg(native(target), describeSystemError(errno));
        ::close(fd);
        if (!problem.isEmpty())
            return fail(problem);
    }
    // The archive was only read, so discard releases it with nothing to write back.
    zip.discard(archive);
    return {};
}

// Syncs every folder below and including folder (their files were synced
// as they were written).
void syncFolders(const QString &folder)
{
    const QFileInfoList subs = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Goes down before syncing the folder itself, so children reach the disk before their parent.
    // Links are not followed, which keeps the walk inside the tree.
    for (const QFileInfo &sub : subs)
        if (!sub.isSymLink())
            syncFolders(sub.filePath());
    (void)syncPath(folder, true);
}

// Opens the register and the measurement table of folder read-only and
// counts their live records. The measurement table lies in the folder
// itself or, for a program whose "data" folder is apart, in the archive's
// "data" subfolder; an archive without one holds no measurements.
Status countTables(const QString &folder, ArchiveInfo &info)
{
    // The patient table is required, unlike the measurement table below. The messages quote
    // info.fileName, so describeFile must have filled info first.
    if (!QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(tables::kPeopleFile))))
        return Status::failure(QStringLiteral("В архиве «%1» нет таблицы пациентов %2.")
                                   .arg(info.fileName, QString::fromLatin1(tables::kPeopleFile)));
    auto people = dbf::Table::open(folder, tables::peopleDef(), dbf::Table::Access::ReadOnly, false);
    if (!people)
        return Status::failure(QStringLiteral("Архив «%1» не подходит: %2").arg(info.fileName, people.message()));
    info.patients = people.value()->exactCount();
    // Closed here because restoreArchive goes on to rename or remove this folder.
    people.value()->close();

    QString calFolder = folder;
    if (!QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(tables::kCaliperFile)))) {
        const QString sub = paths::findFolderIgnoringCase(folder, QStringLiteral("data"));
        // An empty calFolder means that neither place holds the table, and the open below is
        // skipped.
        calFolder = QFileInfo::exists(QDir(sub).filePath(QString::fromLatin1(tables::kCaliperFile))) ? sub : QString();
    }
    // Zero says the archive was read and has no measurements; the default of -1 would say it could
    // not be read.
    info.measurements = 0;
    if (!calFolder.isEmpty()) {
        auto cal = dbf::Table::open(calFolder, tables::caliperDef(), dbf::Table::Access::ReadOnly, false);
        if (!cal)
            return Status::failure(QStringLiteral("Архив «%1» не подходит: %2").arg(info.fileName, cal.message()));
        info.measurements = cal.value()->exactCount();
        cal.value()->close();
    }
    return {};
}

// Fills in what the file system and the name tell. The counts stay at -1 until countTables has
// opened the tables.
ArchiveInfo describeFile(const QString &path)
{
    ArchiveInfo info;
    const QFileInfo file(path);
    info.path = file.absoluteFilePath();
    info.fileName = file.fileName();
    info.moment = momentFromArchiveName(info.fileName);
    info.size = file.size();
    return info;
}

// Removes a folder tree; true when it is gone.
bool removeTree(const QString &folder)
{
    // A folder that is already gone counts as removed, so finishInterruptedRestore can call this
    // when only the marker is left.
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink())
        return true;
    QDir(folder).removeRecursively();
    return !QFileInfo::exists(folder);
}

// Swaps two folders in one step. The messages treat b as the data folder, so pass it second. Both
// lie in the same parent, and syncing that one folder records both new names.
Status exchangeFolders(const QString &a, const QString &b)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE)
        != 0) {
        const int e = errno;
        // The answers of a file system or kernel without RENAME_EXCHANGE. There is no fallback to
        // two plain renames, since between them the data path would name nothing.
        if (e == EINVAL || e == ENOSYS)
            return Status::failure(QStringLiteral("Файловая система папки данных «%1» не умеет менять папки местами "
                                                  "за один шаг; восстановление на ней не выполняется.")
                                       .arg(native(b)));
        return Status::failure(QStringLiteral("Не удалось поменять местами папки «%1» и «%2»: %3.")
                                   .arg(native(a), native(b), describeSystemError(e)));
    }
    (void)syncPath(parentOf(b), true);
    return {};
}

} // namespace

QString countText(int n, const QString &one, const QString &few, const QString &many)
{
    QString digits = QString::number(n < 0 ? -n : n);
    // Works from the right, so an inserted space does not shift the positions still to come:
    // "1234567" becomes "1234 567", then "1 234 567".
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    if (n < 0)
        digits.prepend(u'-');
    const int last2 = (n < 0 ? -n : n) % 100;
    const int last = last2 % 10;
    // The last two digits come first, because 11 to 14 take the many form whatever their last
    // digit. So 12 gives many, while 21 gives one and 1523, ending in 23, gives few.
    const QString &noun = (last2 >= 11 && last2 <= 14) ? many : last == 1 ? one : (last >= 2 && last <= 4) ? few : many;
    return digits + u' ' + noun;
}

QString patientsText(int n)
{
    return countText(n, QStringLiteral("пациент"), QStringLiteral("пациента"), QStringLiteral("пациентов"));
}

QString measurementsText(int n)
{
    return countText(n, QStringLiteral("замер"), QStringLiteral("замера"), QStringLiteral("замеров"));
}

QString confirmationText(const ArchiveInfo &info)
{
    const QString when = info.moment.isValid() ? info.moment.toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                                               : QStringLiteral("«%1»").arg(info.fileName);
    // All three texts go in with a single arg call, so a "%2" inside a file name is not taken for
    // a placeholder.
    return QStringLiteral("Восстановить данные от %1 (%2, %3)? Текущие данные будут сохранены в архив.")
        .arg(when, patientsText(info.patients), measurementsText(info.measurements));
}

QDateTime momentFromArchiveName(const QString &fileName)
{
    // The optional "_2" part marks a further archive of the same second; only the first group, the
    // moment, is read. A name of the right shape with an impossible date, such as month 13, still
    // gives an invalid moment.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})(_\\d+)?\\.zip$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return {};
    return QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

Result<ArchiveInfo> checkArchive(const QString &path)
{
    ArchiveInfo info = describeFile(path);
    if (!QFileInfo(path).isFile())
        return Status::failure(QStringLiteral("Нет файла архива «%1».").arg(native(path)));
    // Removed with everything in it when the function returns, on failure as well.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return Status::failure(QStringLiteral("Не удалось создать временную папку: %1").arg(scratch.errorString()));
    if (Status s = unpack(path, scratch.path()); !s)
        return s;
    if (Status s = countTables(scratch.path(), info); !s)
        return s;
    return info;
}

QList<ArchiveInfo> listArchives(const QString &backupFolder)
{
    QList<ArchiveInfo> list;
    const QFileInfoList files = QDir(backupFolder).entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        // Other zip files in the folder are passed over unopened, as their names hold no moment to
        // sort by.
        if (!momentFromArchiveName(file.fileName()).isValid())
            continue;
        // Unpacks the whole archive, so the time this list takes grows with the number and size of
        // the archives.
        Result<ArchiveInfo> checked = checkArchive(file.absoluteFilePath());
        if (checked) {
            list.append(checked.value());
        } else {
            // The failed result holds no info, so it is gathered again from the file, with the
            // counts left at -1.
            ArchiveInfo info = describeFile(file.absoluteFilePath());
            info.problem = checked.message();
            list.append(info);
        }
    }
    // Names sort by the moment; "_2" archives of one second after the first.
    std::sort(list.begin(), list.end(), [](const ArchiveInfo &a, const ArchiveInfo &b) {
        if (a.moment != b.moment)
            return a.moment > b.moment;
        // Within one second the longer name comes first: "_10", then "_2", then the plain name.
        // Comparing the text alone would put "_2" ahead of "_10".
        return a.fileName.size() != b.fileName.size() ? a.fileName.size() > b.fileName.size() : a.fileName > b.fileName;
    });
    return list;
}

QString restoreSideFolder(const QString &dataFolder)
{
    // cleanPath drops a trailing slash; with one, the name would become ".restoring" inside the
    // data folder and not a neighbour of it.
    const QString clean = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    return clean + QStringLiteral(".restoring");
}

QString finishInterruptedRestore(const QString &dataFolder)
{
    const QString side = restoreSideFolder(dataFolder);
    const QString marker = QDir(dataFolder).filePath(QLatin1String(kRestoreMarker));
    // Looked for before the side folder, because the marker decides what that folder holds: old
    // data with the marker, an unfinished copy without it.
    if (QFileInfo::exists(marker)) {
        // The folders changed places: the side folder holds the old data,
        // which the safety archive keeps.
        if (!removeTree(side))
            return QStringLiteral("Восстановление из архива было прервано после замены данных. Прежняя папка "
                                  "данных «%1» не удалена; удалите её сами.")
                .arg(native(side));
        // Goes after the side folder. In the other order, a stop in between would leave a side
        // folder without a marker, and the next start would report that the old data are still in
        // place.
        QFile::remove(marker);
        (void)syncPath(dataFolder, true);
        (void)syncPath(parentOf(side), true);
        return QStringLiteral("Восстановление из архива было прервано и завершено при запуске: "
                              "данные восстановлены из архива.");
    }
    if (QFileInfo::exists(side)) {
        if (!removeTree(side))
            return QStringLiteral("Восстановление из архива было прервано до замены данных; данные прежние. "
                                  "Не удалось удалить папку «%1»; удалите её сами.")
                .arg(native(side));
        (void)syncPath(parentOf(side), true);
        return QStringLiteral("Восстановление из архива было прервано до замены данных; данные остались прежними.");
    }
    return {};
}

Result<RestoreOutcome> restoreArchive(const QString &archivePath, const RestoreFolders &folders, const Clock &clock,
                                      RestoreView &view)
{
    // The real path matters twice: the inside checks below cannot be misled by a link, and the
    // swap moves the folder itself, where a link's path would move only the link.
    const QString data = canonical(folders.dataFolder);
    const QString archive = canonical(archivePath);
    if (!QFileInfo(data).isDir())
        return Status::failure(QStringLiteral("Нет папки данных «%1».").arg(native(data)));
    if (!QFileInfo(archive).isFile())
        return Status::failure(QStringLiteral("Нет файла архива «%1».").arg(native(archivePath)));
    // The old folder goes at the end: whatever lies in it would go too.
    if (isInside(archive, data))
        return Status::failure(
            QStringLiteral("Архив «%1» лежит в папке данных; перенесите его в другое место.").arg(native(archive)));
    const QString backup = canonical(folders.backupFolder);
    if (isInside(backup, data))
        return Status::failure(QStringLiteral("Папка архивов «%1» лежит в папке данных: восстановление удалило бы "
                                              "архивы. Укажите для архивов другую папку.")
                                   .arg(native(backup)));
    // A measurement table elsewhere would not take part in the swap, leaving restored patients
    // beside present measurements. An empty path skips this check.
    if (!folders.measurementFolder.isEmpty() && !isInside(canonical(folders.measurementFolder), data))
        return Status::failure(QStringLiteral("Таблица замеров лежит в отдельной папке «%1»; восстановление "
                                              "из архива работает, когда она лежит в папке данных.")
                                   .arg(native(folders.measurementFolder)));

    // Settles an earlier stopped run first, since its side folder would occupy the name needed
    // now. If the folder is still there afterwards, it could not be removed and the restore stops.
    if (const QString leftover = finishInterruptedRestore(data); !leftover.isEmpty())
        view.showStatus(leftover);
    const QString side = restoreSideFolder(data);
    if (QFileInfo::exists(side))
        return Status::failure(QStringLiteral("Не удалось удалить папку «%1».").arg(native(side)));

    // 1. Unpacked, synced and opened beside the data folder.
    view.showStatus(QStringLiteral("Проверяю архив..."));
    // mkdir fails on an existing folder, so the archive is never unpacked over older contents.
    if (!QDir().mkdir(side))
        return Status::failure(QStringLiteral("Не удалось создать папку «%1».").arg(native(side)));
    (void)::chmod(QFile::encodeName(side).constData(), 0700);
    RestoreOutcome outcome;
    outcome.restored = describeFile(archive);
    // For use before the swap only, while the side folder is the new copy. After the swap the same
    // path names the old data.
    const auto abandon = [&](const Status &why) -> Result<RestoreOutcome> {
        removeTree(side);
        (void)syncPath(parentOf(side), true);
        return why;
    };
    if (Status s = unpack(archive, side); !s)
        return abandon(s);
    if (Status s = countTables(side, outcome.restored); !s)
        return abandon(s);
    // Must come before the swap: once the folder carries the data path, its file names have to be
    // on disk already.
    syncFolders(side);

    // 2. The safety archive, exactly as at exit.
    view.showStatus(ExitBackup::archivingText());
    // The archive needs tables at rest and the index files are about to go. From here on, each
    // failure up to and including the swap reopens the tables before it returns.
    view.closeTables();
    ExitBackup::deleteIndexFiles(data);
    BackupWriter writer(clock);
    const QString lock = QDir(data).filePath(QLatin1String(DataFolderLock::kLockName));
    // The same three names that unpack skips at the root, so the safety archive does not carry the
    // state of a running program.
    writer.setLeftOut({lock, lock + QStringLiteral(".rmlock"), QDir(data).filePath(QLatin1String(kRestoreMarker))});
    const Result<QString> safety = writer.write(folders.backupFolder, data);
    if (!safety) {
        const QString why = QStringLiteral("Текущие данные не удалось сохранить в архив, восстановление не "
                                           "выполнено: %1")
                                .arg(safety.message());
        (void)view.reopenTables();
        return abandon(Status::failure(why));
    }
    outcome.safetyArchive = safety.value();

    // 3. The marker, the lock on the new folder, and the swap.
    view.showStatus(QStringLiteral("Восстанавливаю данные..."));
    {
        // Written into the new folder, so it reaches the data path only through the swap; finding
        // it there proves that the swap took place. It holds the archive's file name, but
        // finishInterruptedRestore looks only at whether it exists. The block closes the file
        // before the folder is renamed.
        QFile markerFile(QDir(side).filePath(QLatin1String(kRestoreMarker)));
        if (!markerFile.open(QIODevice::WriteOnly) || markerFile.write(QFileInfo(archive).fileName().toUtf8()) < 0
            || !markerFile.flush()) {
            (void)view.reopenTables();
            return abandon(
                Status::failure(QStringLiteral("Не удалось записать «%1».").arg(native(markerFile.fileName()))));
        }
        (void)::fsync(markerFile.handle());
    }
    (void)syncPath(side, true);
    // The caller's lock lies in the old folder and moves away with it. Without a second one, the
    // data path would name an unlocked folder right after the swap.
    DataFolderLock sideLock(side);
    if (Status s = sideLock.acquire(); !s) {
        (void)view.reopenTables();
        return abandon(s);
    }
    if (Status s = exchangeFolders(side, data); !s) {
        sideLock.release();
        (void)view.reopenTables();
        return abandon(s);
    }

    // 4. The restored tables open; only then does the old folder go.
    if (Status opened = view.reopenTables(); !opened) {
        // Closes whatever did open before the folders move again.
        view.closeTables();
        // After this second swap the side path names the restored copy once more, so removing it
        // leaves the old data alone.
        if (Status back = exchangeFolders(side, data); back) {
            sideLock.release();
            QFile::remove(QDir(side).filePath(QLatin1String(kRestoreMarker)));
            removeTree(side);
            (void)view.reopenTables();
            return Status::failure(QStringLiteral("Восстановленные таблицы не открылись, данные остались прежними: %1")
                                       .arg(opened.message()));
        }
        // Leave both folders as they are: the next start finishes the swap.
        return Status::failure(opened.message());
    }
    // The file at the side name's lock path is the old folder's copy of our
    // own lock; the data folder keeps the one taken on the new folder.
    sideLock.release();
    if (!removeTree(side)) {
        // The marker stays, so the next start tries again.
        view.showStatus(QStringLiteral("Не удалось удалить прежнюю папку данных «%1».").arg(native(side)));
        // Still a success: the data are restored, and only the old folder is left over.
        return outcome;
    }
    (void)syncPath(parentOf(side), true);
    // Last of all, for the same reason as in finishInterruptedRestore.
    QFile::remove(QDir(data).filePath(QLatin1String(kRestoreMarker)));
    (void)syncPath(data, true);
    return outcome;
}

} // namespace talvis::exchange
