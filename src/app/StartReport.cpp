#include "app/StartReport.h"

#include "platform/ui/FirstPaint.h"
#include "shell/ui/MainWindow.h"

#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace talvis::startreport {

namespace {

// The same clock Python's time.monotonic_ns() and the shell's tools read, so
// a measuring process can subtract its own moment of starting the program.
qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 peakResidentBytes()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return qint64(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

void append(const QString &file, const QByteArray &line)
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(line) == line.size() && out.flush())
        return;
    std::fprintf(stderr, "talvis: %s: %s\n", qPrintable(file), qPrintable(out.errorString()));
}

void appendMoment(const QString &file, const char *name, qint64 value)
{
    append(file, QByteArray(name) + ' ' + QByteArray::number(value) + '\n');
}

} // namespace

QString fileFromEnvironment() { return qEnvironmentVariable(kVariable); }

void arm(MainWindow &window, const QString &file)
{
    // The window counts as shown once its first frame is painted: a call
    // merely queued at start would run before the window system's exposure
    // of the window, that is before anything is drawn.
    afterFirstPaint(window, [&window, file] {
        appendMoment(file, "window-shown", monotonicNs());
        // What a user does first: "Применить" with the roll-out as it starts
        // (no filter ticked), which fills the list with the whole register.
        window.btApply->click();
        QTimer::singleShot(0, &window, [&window, file] {
            appendMoment(file, "list-filled", monotonicNs());
            appendMoment(file, "list-rows", window.rdbgr->model() ? window.rdbgr->model()->rowCount() : 0);
            appendMoment(file, "peak-memory", peakResidentBytes());
            window.close();
        });
    });
}

} // namespace talvis::startreport
