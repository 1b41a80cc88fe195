#pragma once

// Runs a program with the faultfs seam preloaded: the files it opens under
// one folder fail from their Nth write (or sync, or read) on.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace talvis::test {

struct SeamRun {
    int exitCode = -1;
    QString out;
    QString err;
    long counted = 0; // operations the seam counted on watched files
};

struct SeamFault {
    QString watchedDir;
    long failAt = 0; // 0: nothing fails, operations are only counted
    QString ops = QStringLiteral("write,sync");
    QString errnoName = QStringLiteral("ENOSPC");
};

inline QString seamLibrary() { return QStringLiteral(TALVIS_BINARY_DIR "/tests/faultfs.so"); }
inline QString faultChild() { return QStringLiteral(TALVIS_BINARY_DIR "/tests/fault_child"); }
inline bool seamAvailable() { return QFileInfo::exists(seamLibrary()) && QFileInfo::exists(faultChild()); }

inline SeamRun runWithSeam(const QString &program, const QStringList &arguments, const SeamFault &fault,
                           const QProcessEnvironment &extra = {}, const QString &workingDir = QString())
{
    QTemporaryDir scratch;
    const QString countFile = scratch.filePath(QStringLiteral("count"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    // Under AddressSanitizer its runtime must stay first among the preloaded libraries.
    QString preload = seamLibrary();
    if (const QString asan = qEnvironmentVariable("TALVIS_ASAN_RUNTIME"); !asan.isEmpty())
        preload = asan + u':' + preload;
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("TALVIS_FAULT_DIR"), QDir(fault.watchedDir).absolutePath());
    env.insert(QStringLiteral("TALVIS_FAULT_AT"), QString::number(fault.failAt));
    env.insert(QStringLiteral("TALVIS_FAULT_OPS"), fault.ops);
    env.insert(QStringLiteral("TALVIS_FAULT_ERRNO"), fault.errnoName);
    env.insert(QStringLiteral("TALVIS_FAULT_COUNT_FILE"), countFile);
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    SeamRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    QFile count(countFile);
    if (count.open(QIODevice::ReadOnly))
        run.counted = count.readAll().trimmed().toLong();
    return run;
}

// The failing operations worth trying when a clean run counts `total`: all
// of them when few, else the first ones, the last ones and an even spread.
inline QList<long> faultPoints(long total, int most = 40)
{
    QList<long> points;
    if (total <= most) {
        for (long n = 1; n <= total; ++n)
            points << n;
        return points;
    }
    for (long n = 1; n <= 10; ++n)
        points << n;
    for (long n = total - 9; n <= total; ++n)
        points << n;
    const int middle = most - 20;
    for (int i = 1; i <= middle; ++i)
        points << 10 + (total - 20) * i / (middle + 1);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace talvis::test
