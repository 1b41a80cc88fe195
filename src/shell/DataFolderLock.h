#pragma once

#include "platform/Status.h"

#include <QString>

#include <memory>

class QLockFile;

namespace talvis {

// The lock of a data folder ("Talvis.lock" in it). Every process that writes
// the folder's tables holds it for its whole run, from before the tables open
// until their last byte is on the disk: the program, and each writing command
// of talvis-tool. A second writer is refused at once and told who holds the
// folder. A lock left by a process that died is taken over.
//
// The file is a QLockFile: it records the holder's process number, program
// name and host, which is all a refusal needs to name the holder.
class DataFolderLock {
public:
    static constexpr char kLockName[] = "Talvis.lock";

    explicit DataFolderLock(const QString &folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Takes the lock at once, or fails with a message naming the holder
    // (or the reason the lock file cannot be made).
    Status acquire();
    bool held() const { return held_; }
    void release();

    // Who holds the lock of folder now, as a person reads it
    // ("программа Тальвис (процесс 4711)", "talvis-tool import (процесс 815)");
    // empty when nobody does. A lock of a process that died counts as free.
    static QString holderOf(const QString &folder);
    // The holder named from the lock's own record.
    static QString describeHolder(qint64 pid, const QString &appName, const QString &hostName);
    // The refusal shown to a second writer.
    static QString busyText(const QString &folder, const QString &holder);
    // tryLock(0) on a lock of a data folder, taking over besides a lock of a
    // process that died one whose record cannot be read (left empty by a
    // process killed while writing it) once it is a few seconds old: with
    // locks that never go stale by age, QLockFile would refuse it forever.
    static bool tryLock(QLockFile &lock, const QString &lockPath);

    // True while a DataFolderLock of this very process holds folder (a tool
    // command that took the lock before opening the tables).
    static bool isHeldHere(const QString &folder);

private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

} // namespace talvis
