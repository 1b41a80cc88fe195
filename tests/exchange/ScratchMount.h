#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

#include <unistd.h>

namespace talvis::test {

inline bool runQuietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A mount made for one test (a tiny tmpfs, or a read-only view of a folder),
// undone when the object goes. Only root may mount; elsewhere ok() is false
// and the test uses another way or skips.
class ScratchMount {
public:
    ScratchMount() = default;
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;
    ~ScratchMount()
    {
        if (!target_.isEmpty())
            runQuietly(QStringLiteral("umount"), {target_});
    }

    // A file system of sizeKb kilobytes at folder (created if needed).
    bool mountTinyDisk(const QString &folder, int sizeKb)
    {
        if (::geteuid() != 0 || !QDir().mkpath(folder))
            return false;
        if (!runQuietly(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                  QStringLiteral("-o"), QStringLiteral("size=%1k").arg(sizeKb),
                                                  QStringLiteral("tmpfs"), folder}))
            return false;
        target_ = folder;
        return true;
    }

    // folder becomes read-only, for root too.
    bool makeReadOnly(const QString &folder)
    {
        if (::geteuid() != 0)
            return false;
        if (!runQuietly(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}))
            return false;
        target_ = folder;
        return runQuietly(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder});
    }

private:
    QString target_;
};

} // namespace talvis::test
