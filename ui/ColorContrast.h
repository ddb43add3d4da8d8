#pragma once

#include <QColor>

#include <initializer_list>

namespace varnel {

// Contrast as the readability guidelines measure it: (L1 + 0.05) / (L2 + 0.05) of the relative
// luminances, from 1 (the same) to 21 (black on white).
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);

// wanted itself when it reaches ratio on background, else the nearest shade of its hue that does
// (darker on a light background, lighter on a dark one).
QColor readableOn(const QColor& wanted, const QColor& background, double ratio);

// Of the candidates, the one whose lower contrast against the two backgrounds is the highest.
QColor clearestAgainst(std::initializer_list<QColor> candidates, const QColor& first, const QColor& second);

} // namespace varnel
