#pragma once

#include <QDir>
#include <QString>

#include <memory>

class QLockFile;

namespace talvis {

// Keeps a second copy of the program from running: a lock named
// "Talvis.lock" in the system's temporary folder (one running copy per
// machine) and one of the same name in the data folder, so that tools
// working on the tables can see that the program has them open. A lock left
// by a copy that died is recognised as stale and taken over.
class InstanceGuard {
public:
    static constexpr char kLockName[] = "Talvis.lock";

    enum class Outcome { Acquired, HeldByAnother };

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

    // True while a running program holds the lock of dataFolder.
    static bool isHeldByAnother(const QString &dataFolder);

private:
    std::unique_ptr<QLockFile> system_;
    std::unique_ptr<QLockFile> data_;
    bool held_ = false;
};

} // namespace talvis
