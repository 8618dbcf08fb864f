#include "platform/qt/design_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

// MS Sans Serif's raster faces, in points, and the advance of a digit in each at 96 dpi.
struct RasterFace {
    double points;
    double digit;
};
constexpr RasterFace kFaces[] = {{8, 6}, {10, 7}, {12, 9}, {14, 11}, {18, 13}, {24, 18}};

// The face drawn for a size: the largest one not above it (the smallest below 8 points).
const RasterFace& FaceFor(double points)
{
    const RasterFace* face = &kFaces[0];
    for (const RasterFace& f : kFaces)
        if (f.points <= points + 1e-9) face = &f;
    return *face;
}

double LogicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

}  // namespace

double DesignPointSize(const QFont& base, double designPoints)
{
    const RasterFace& face = FaceFor(designPoints);
    const double dpi = LogicalDpi();
    const double wanted = face.digit * dpi / 96.0 + 0.01;
    // Fonts are drawn at whole pixel sizes: the largest whose digits are not wider than the face's,
    // so that the design's widths hold what they held.
    QFont probe(base);
    const int start = static_cast<int>(std::ceil(face.points * dpi / 72.0)) + 2;
    int pixels = 6;
    for (int px = start; px > 6; --px) {
        probe.setPixelSize(px);
        if (QFontMetricsF(probe).horizontalAdvance(QLatin1Char('0')) <= wanted) {
            pixels = px;
            break;
        }
    }
    return pixels * 72.0 / dpi;
}

QFont DesignFont(const QFont& base, double designPoints)
{
    QFont font(base);
    font.setPointSizeF(DesignPointSize(base, designPoints));
    return font;
}
