#pragma once

#include <QFont>

// Fonts of the window designs. The designs name Tahoma and Fixedsys; where
// those are not installed the platform's sans-serif or fixed-pitch font of
// the same pixel size stands in.
namespace talvis::fonts {

QFont tahoma(int pixelSize, bool bold = false);
QFont fixedPitch(int pixelSize);

} // namespace talvis::fonts
