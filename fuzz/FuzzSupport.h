#pragma once

// Shared helpers of the fuzz targets: a scratch folder for inputs that the
// program only reads from files, and a quiet Qt message handler.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace talvis::fuzz {

// One folder per fuzzing process, in memory when the system offers it.
inline const QString &scratchDir()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/talvis-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/talvis-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

inline QString scratchPath(const QString &name) { return scratchDir() + u'/' + name; }

inline void writeScratch(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes.data(), bytes.size());
}

inline void removeScratch(const QString &name) { QFile::remove(scratchPath(name)); }

inline void quietQt()
{
    static bool done = false;
    if (!done) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        done = true;
    }
}

// Splits an input at the first occurrence of a separator; the second part is
// empty when there is none.
inline std::pair<QByteArrayView, QByteArrayView> splitInput(const uint8_t *data, size_t size, QByteArrayView sep)
{
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype at = all.indexOf(sep);
    if (at < 0)
        return {all, {}};
    return {all.first(at), all.sliced(at + sep.size())};
}

} // namespace talvis::fuzz
