/*
 * Measures the contrast between colours and picks colours by it. Both pickers rest on
 * contrastRatio, which compares relative luminances; the shade search walks the HSL lightness and
 * keeps hue and saturation.
 */
#include "ui/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace varnel {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // The weights sum to 1, so black gives 0 and white 1, and their ratio is 1.05 / 0.05 = 21.
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio)
{
    if (contrastRatio(wanted, background) >= ratio)
        return wanted;
    // Black and white are the ends of every hue: one of them is always at least 4.58:1.
    const bool darken = contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    const QColor hsl = wanted.toHsl();
    const int step = darken ? -4 : 4;
    // Steps of 4 can pass over the end: from 50 down, the last shade tried is 2, and the return
    // below supplies black itself.
    for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += step) {
        const QColor shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness);
        if (contrastRatio(shade, background) >= ratio)
            return shade.toRgb();
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor clearestAgainst(std::initializer_list<QColor> candidates, const QColor& first, const QColor& second)
{
    QColor best;
    double bestRatio = 0;
    for (const QColor& candidate : candidates) {
        const double ratio = std::min(contrastRatio(candidate, first), contrastRatio(candidate, second));
        // Strictly greater keeps the earlier of equal candidates; an empty list returns an invalid
        // colour.
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = candidate;
        }
    }
    return best;
}

} // namespace varnel
