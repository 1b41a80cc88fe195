#pragma once

#include <QDir>
#include <QString>

#include <memory>

class QLockFile;

namespace talvis {

// Keeps a second copy of the program from running: a lock named
// "Talvis.lock" in the system's temporary folder (one running copy per
// machine) and the data folder's lock (DataFolderLock), held from before the
// tables open until the exit backup is written, so that no other writer
// (a copy on another machine sharing the folder, a talvis-tool command) works
// on the tables meanwhile. A lock left by a copy that died is recognised as
// stale and taken over.
class InstanceGuard {
public:
    static constexpr char kLockName[] = "Talvis.lock";

    // HeldByAnother: another copy runs on this machine. DataFolderBusy: the
    // data folder is held by another writer, named by holder().
    enum class Outcome { Acquired, HeldByAnother, DataFolderBusy };

    // dataFolder may be empty or missing: then only the system lock is taken.
    explicit InstanceGuard(const QString &dataFolder, const QString &systemFolder = QDir::tempPath());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // Takes both locks, or neither. Anything that keeps a lock from being
    // taken (held by a running copy, no access) counts as another copy.
    Outcome acquire();
    bool held() const { return held_; }
    void release();
    // After DataFolderBusy: who holds the data folder.
    const QString &holder() const { return holder_; }

    // True while a running program holds the lock of dataFolder.
    static bool isHeldByAnother(const QString &dataFolder);

private:
    std::unique_ptr<QLockFile> system_;
    std::unique_ptr<QLockFile> data_;
    QString dataPath_;
    bool held_ = false;
    QString holder_;
};

} // namespace talvis
