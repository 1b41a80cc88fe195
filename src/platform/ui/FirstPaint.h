#pragma once

#include <functional>

class QWidget;

namespace talvis {

// Runs work once, from the event loop, right after widget has been painted
// for the first time, so that work a first screen does not need waits until
// that screen is up. A call posted to the event loop at start is no such
// moment: posted calls run before the window system's first exposure of the
// window, that is before anything is drawn. A widget that is never painted
// (never shown) never runs the work; whatever needs its result must be able to
// ask for it earlier. The work is dropped with the widget.
void afterFirstPaint(QWidget &widget, std::function<void()> work);

} // namespace talvis
