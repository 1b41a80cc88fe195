#include "app/StartReport.h"

#include "platform/StartMoments.h"
#include "platform/ui/FirstPaint.h"
#include "shell/ui/MainWindow.h"

#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace talvis::startreport {

using startmoments::append;
using startmoments::monotonicNs;
using startmoments::peakResidentBytes;

QString fileFromEnvironment() { return qEnvironmentVariable(kVariable); }

void arm(MainWindow &window, const QString &file)
{
    // The window counts as shown once its first frame is painted: a call
    // merely queued at start would run before the window system's exposure
    // of the window, that is before anything is drawn.
    afterFirstPaint(window, [&window, file] {
        append(file, "window-shown", monotonicNs());
        // What a user does first: "Применить" with the roll-out as it starts
        // (no filter ticked), which fills the list with the whole register.
        window.btApply->click();
        QTimer::singleShot(0, &window, [&window, file] {
            append(file, "list-filled", monotonicNs());
            append(file, "list-rows", window.rdbgr->model() ? window.rdbgr->model()->rowCount() : 0);
            append(file, "peak-memory", peakResidentBytes());
            window.close();
        });
    });
}

} // namespace talvis::startreport
