// The floor under the program's start in bench/run: a Qt program that shows
// an empty main window and reports its start as the program does (see
// app/StartReport.h, TALVIS_START_REPORT): "window-shown NS" once its first
// frame is painted, then "peak-memory BYTES", and it closes. It links only Qt
// Core, Gui and Widgets and opens no table, so the time and memory it takes
// are what any window of these libraries takes on this machine.
#include "platform/StartMoments.h"
#include "platform/ui/FirstPaint.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString report = qEnvironmentVariable("TALVIS_START_REPORT");
    if (report.isEmpty()) {
        std::fputs("bench_bare_window: TALVIS_START_REPORT names no file\n", stderr);
        return 2;
    }
    QMainWindow window;
    window.resize(781, 506); // the main window's designed size
    talvis::afterFirstPaint(window, [&window, report] {
        talvis::startmoments::append(report, "window-shown", talvis::startmoments::monotonicNs());
        talvis::startmoments::append(report, "peak-memory", talvis::startmoments::peakResidentBytes());
        window.close();
    });
    window.show();
    return app.exec();
}
