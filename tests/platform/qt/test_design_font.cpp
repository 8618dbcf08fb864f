// The design's font: the system's family at the largest size whose digits are not wider than
// those of the design face (MS Sans Serif, a raster font whose 8-point face also serves 9 points).
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/qt/design_font.h"

namespace {

TEST(DesignFont, DigitsAreAsWideAsTheDesignFacesOrJustBelowAtTheScreensDpi)
{
    QWidget widget;
    const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
    struct Case {
        double points;
        double digit;  // pixels at 96 dpi
    };
    const Case cases[] = {{8, 6}, {9, 6}, {7, 6}, {10, 7}, {11, 7}, {12, 9}};
    for (const Case& c : cases) {
        const QFont font = DesignFont(widget.font(), c.points);
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')), c.digit * scale + 0.01) << c.points;
        QFont larger = font;
        larger.setPixelSize(QFontInfo(font).pixelSize() + 1);
        EXPECT_GT(QFontMetricsF(larger).horizontalAdvance(QLatin1Char('0')), c.digit * scale) << c.points;
        EXPECT_EQ(font.family(), widget.font().family());
        EXPECT_DOUBLE_EQ(font.pointSizeF(), DesignPointSize(widget.font(), c.points));
    }
    // A family of other widths gets another size with the same digits.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    const QFont monoDesign = DesignFont(mono, 8);
    EXPECT_LE(QFontMetricsF(monoDesign).horizontalAdvance(QLatin1Char('0')), 6 * scale + 0.01);
    QFont monoLarger = monoDesign;
    monoLarger.setPixelSize(QFontInfo(monoDesign).pixelSize() + 1);
    EXPECT_GT(QFontMetricsF(monoLarger).horizontalAdvance(QLatin1Char('0')), 6 * scale);
}

}  // namespace
