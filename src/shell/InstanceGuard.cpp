/*
 * Holds up to two lock files for the process, first the one in the system folder, then the one in
 * the data folder. acquire() gives the first back when the second is refused, so held_ is true
 * only with both in hand, or with the system lock alone when there is no data folder. The data
 * lock uses DataFolderLock's file name and takeover rule, so the two classes exclude each other on
 * the same folder.
 */
#include "shell/InstanceGuard.h"

#include "shell/DataFolderLock.h"

#include <QFileInfo>
#include <QLockFile>

namespace talvis {

namespace {

std::unique_ptr<QLockFile> lockIn(const QString &folder)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QLatin1String(DataFolderLock::kLockName)));
    // A lock is stale only when its process is gone, never because it is
    // old: the program runs for days.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

InstanceGuard::InstanceGuard(const QString &dataFolder, const QString &systemFolder) : system_(lockIn(systemFolder))
{
    // Without an existing folder data_ stays null, which acquire() and release() take as nothing
    // to lock.
    if (!dataFolder.isEmpty() && QFileInfo(dataFolder).isDir()) {
        data_ = lockIn(dataFolder);
        dataPath_ = QDir(dataFolder).filePath(QLatin1String(DataFolderLock::kLockName));
    }
}

InstanceGuard::~InstanceGuard() { release(); }

InstanceGuard::Outcome InstanceGuard::acquire()
{
    if (held_)
        return Outcome::Acquired;
    holder_.clear();
    if (!system_->tryLock(0))
        return Outcome::HeldByAnother;
    if (data_ && !DataFolderLock::tryLock(*data_, dataPath_)) {
        system_->unlock();
        qint64 pid = 0;
        QString host, app;
        // A holder can be named only from a readable lock record; otherwise holder_ stays empty.
        if (data_->error() != QLockFile::LockFailedError || !data_->getLockInfo(&pid, &host, &app))
            return Outcome::HeldByAnother;
        holder_ = DataFolderLock::describeHolder(pid, app, host);
        return Outcome::DataFolderBusy;
    }
    held_ = true;
    return Outcome::Acquired;
}

void InstanceGuard::release()
{
    if (!held_)
        return;
    if (data_)
        data_->unlock();
    system_->unlock();
    held_ = false;
}

bool InstanceGuard::isHeldByAnother(const QString &dataFolder)
{
    if (!QFileInfo(dataFolder).isDir())
        return false;
    std::unique_ptr<QLockFile> probe = lockIn(dataFolder);
    if (probe->tryLock(0)) {
        probe->unlock();
        return false;
    }
    // Other errors, such as a missing write permission, do not prove a holder and give false.
    return probe->error() == QLockFile::LockFailedError;
}

} // namespace talvis
