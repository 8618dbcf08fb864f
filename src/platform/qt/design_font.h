#pragma once
// The window's design was laid out in pixels for "MS Sans Serif", a raster font whose 8-point face
// (digits 6 pixels wide at 96 dpi) also serves 9 points. Every pixel measure of the design (window
// and panel sizes, designed and stored column widths) holds its text only in a font of those
// metrics, so the window draws its text in the system's own family at the largest size whose
// digits are not wider than the design face's, at the screen's logical dpi.

#include <QFont>

// The font of the design's `designPoints`, in `base`'s family.
QFont DesignFont(const QFont& base, double designPoints = 8);
// The point size DesignFont gives (for style sheets).
double DesignPointSize(const QFont& base, double designPoints = 8);
