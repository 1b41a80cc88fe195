#pragma once

#include <QString>

namespace talvis {

class MainWindow;

// The program's start as the speed measurements see it. With the environment
// variable TALVIS_START_REPORT naming a file, the program appends to that file
// one line per moment, "window-shown NS" once its window has been drawn and
// "list-filled NS" once the working list holds the whole register (the filter
// roll-out applied as it is at start), NS being the system's monotonic clock
// in nanoseconds, then "list-rows N" (the rows the list shows) and
// "peak-memory BYTES" (the process's peak resident size at that moment); then it closes its window as a user would, so
// the exit work runs as after any session. Without the variable nothing of this happens.
namespace startreport {

inline constexpr char kVariable[] = "TALVIS_START_REPORT";

// The file the variable names, or an empty string.
QString fileFromEnvironment();

// Takes the two moments on window, which start() has just shown. A line that
// cannot be written is reported on standard error; the start goes on.
void arm(MainWindow &window, const QString &file);

} // namespace startreport
} // namespace talvis
