#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

class QLabel;
class QWidget;

namespace talvis {

// Gives every control under root that has no visible caption of its own
// (edits, lists, grids, spin boxes, progress bars, caption-less check boxes)
// an accessible name, so screen readers can announce it: the text of the
// label that points at it as its buddy, else its hint. Names set by hand
// beforehand are kept.
void applyAccessibleNames(QWidget *root);

// Labels whose text changes while the program runs (status panels, results):
// their text is what a screen reader must hear. A label without an accessible
// name of its own is announced by its current text, and Qt reports each
// change of it, so any fixed name is cleared; the label's purpose becomes its
// accessible description.
void describeLiveLabels(std::initializer_list<std::pair<QLabel *, QString>> labels);

} // namespace talvis
