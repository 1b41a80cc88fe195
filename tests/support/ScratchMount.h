#pragma once

#include <QDir>
#include <QFile>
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
        if (!runQuietly(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=%1k").arg(sizeKb), QStringLiteral("tmpfs"), folder}))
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

    // Fills the tiny disk with a filler file until about leaveBytes stay free
    // (tmpfs counts whole 4 KiB pages).
    bool fillLeaving(qint64 leaveBytes)
    {
        QFile filler(fillerPath());
        if (target_.isEmpty() || !filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, '\0');
        while (filler.write(page) == page.size()) {
        }
        filler.close();
        return filler.resize(qMax<qint64>(0, filler.size() - leaveBytes));
    }
    void unfill() { QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return target_ + QStringLiteral("/.filler"); }
    QString target_;
};

} // namespace talvis::test
