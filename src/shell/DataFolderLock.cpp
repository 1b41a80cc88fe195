#include "shell/DataFolderLock.h"

#include "platform/SystemError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace talvis {

namespace {

QString lockPath(const QString &folder) { return QDir(folder).filePath(QLatin1String(DataFolderLock::kLockName)); }

std::unique_ptr<QLockFile> lockIn(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(lockPath(folder));
    // A lock is stale only when its process is gone, never because it is
    // old: the program runs for days and an import of a big list for minutes.
    lock->setStaleLockTime(0);
    return lock;
}

QString key(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

QMutex heldHereMutex;
QSet<QString> &heldHere()
{
    static QSet<QString> folders;
    return folders;
}

// The command a talvis-tool process was started with ("import"), read from
// the system's record of that process; empty where there is none.
QString toolCommandOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.size() > 1 ? QString::fromLocal8Bit(arguments[1]) : QString();
}

// Why no lock file can be written in folder (QLockFile tells only that it
// could not): the system's answer to writing a file of the same kind there.
QString lockFileProblem(const QString &folder)
{
    const QByteArray probe = QFile::encodeName(lockPath(folder) + QStringLiteral(".probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return describeLastSystemError();
    const bool written = ::write(fd, "0\n", 2) == 2 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return written ? QStringLiteral("причина неизвестна") : describeSystemError(error);
}

} // namespace

DataFolderLock::DataFolderLock(const QString &folder) : folder_(folder), lock_(lockIn(folder)) {}

DataFolderLock::~DataFolderLock() { release(); }

Status DataFolderLock::acquire()
{
    if (held_)
        return Status::success();
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder_));
    if (!tryLock(*lock_, lockPath(folder_))) {
        if (lock_->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, app;
            const QString holder = lock_->getLockInfo(&pid, &host, &app) ? describeHolder(pid, app, host)
                                                                         : QStringLiteral("другой процесс");
            return Status::failure(busyText(folder_, holder));
        }
        return Status::failure(QStringLiteral("Не удалось занять папку данных «%1»: нельзя записать файл «%2» (%3).")
                                   .arg(shown, QLatin1String(kLockName), lockFileProblem(folder_)));
    }
    held_ = true;
    QMutexLocker locker(&heldHereMutex);
    heldHere().insert(key(folder_));
    return Status::success();
}

void DataFolderLock::release()
{
    if (!held_)
        return;
    {
        QMutexLocker locker(&heldHereMutex);
        heldHere().remove(key(folder_));
    }
    lock_->unlock();
    held_ = false;
}

QString DataFolderLock::holderOf(const QString &folder)
{
    // Without a lock file nobody holds the folder; probing then would take
    // the lock for a moment and could turn away a writer starting just then.
    if (!QFileInfo(folder).isDir() || !QFileInfo::exists(lockPath(folder)))
        return {};
    std::unique_ptr<QLockFile> probe = lockIn(folder);
    if (tryLock(*probe, lockPath(folder))) {
        probe->unlock();
        return {};
    }
    if (probe->error() != QLockFile::LockFailedError)
        return {};
    qint64 pid = 0;
    QString host, app;
    if (!probe->getLockInfo(&pid, &host, &app))
        return QStringLiteral("другой процесс");
    return describeHolder(pid, app, host);
}

bool DataFolderLock::tryLock(QLockFile &lock, const QString &lockPath)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false; // a live holder (QLockFile took over a dead one already)
    // A writer fills its lock file right after creating it; one still
    // unreadable seconds later belongs to a process that died in between.
    constexpr qint64 kUnreadableLockAgeMs = 5000;
    const QDateTime written = QFileInfo(lockPath).lastModified();
    if (!written.isValid() || written.msecsTo(QDateTime::currentDateTime()) < kUnreadableLockAgeMs)
        return false;
    return lock.removeStaleLockFile() && lock.tryLock(0);
}

QString DataFolderLock::describeHolder(qint64 pid, const QString &appName, const QString &hostName)
{
    const bool here = hostName.isEmpty() || hostName == QSysInfo::machineHostName();
    QString who;
    if (appName == u"talvis") {
        who = QStringLiteral("программа Тальвис");
    } else if (appName == u"talvis-tool") {
        const QString command = here ? toolCommandOf(pid) : QString();
        who = command.isEmpty() ? appName : appName + u' ' + command;
    } else {
        who = appName.isEmpty() ? QStringLiteral("другой процесс") : appName;
    }
    who += QStringLiteral(" (процесс %1").arg(pid);
    if (!here)
        who += QStringLiteral(" на компьютере %1").arg(hostName);
    return who + u')';
}

QString DataFolderLock::busyText(const QString &folder, const QString &holder)
{
    return QStringLiteral("Папка данных «%1» занята: с ней работает %2. Повторите, когда она освободится.")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(folder)), holder);
}

bool DataFolderLock::isHeldHere(const QString &folder)
{
    QMutexLocker locker(&heldHereMutex);
    return heldHere().contains(key(folder));
}

} // namespace talvis
