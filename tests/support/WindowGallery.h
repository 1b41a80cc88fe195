#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace talvis::test {

// Opens every window and page of the program with sample data, one after
// the other, each shown and laid out, and hands it to look() with a short
// file-friendly name ("main-list", "card", "wizard-step-2-girl", ...).
// Modal dialogs (the column chooser, message boxes) are looked at while
// they are up and then closed. Runs the whole program on a temporary
// folder, as the widget tests do.
void showEveryWindow(const std::function<void(const QString &name, QWidget &window)> &look);

} // namespace talvis::test
