#pragma once

class QWidget;

namespace talvis {

// Gives every control under root that has no visible caption of its own
// (edits, lists, grids, spin boxes, progress bars, caption-less check boxes)
// an accessible name, so screen readers can announce it: the text of the
// label that points at it as its buddy, else its hint. Names set by hand
// beforehand are kept.
void applyAccessibleNames(QWidget *root);

} // namespace talvis
