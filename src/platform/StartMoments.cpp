/*
 * Reads the clock and the peak memory use from the system and appends named values to a report
 * file.
 */
#include "platform/StartMoments.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace talvis::startmoments {

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 peakResidentBytes()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return qint64(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

void append(const QString &file, const char *name, qint64 value)
{
    const QByteArray line = QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
    QFile out(file);
    // QFile buffers writes, so a full disk may show only at flush; success is therefore decided
    // after it.
    if (out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(line) == line.size() && out.flush())
        return;
    std::fprintf(stderr, "%s: %s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(file),
                 qPrintable(out.errorString()));
}

} // namespace talvis::startmoments
