#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>

namespace varnel::test {

// The contrast of two colours as the readability guidelines define it, computed here on its own.
inline double contrastOf(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto lin = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a.toRgb());
    const double lb = luminance(b.toRgb());
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette as desktops ship it.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Sets the application palette for one test: "default" keeps the style's own, "dark" a dark one.
struct PaletteScope
{
    QPalette saved = QApplication::palette();
    explicit PaletteScope(const QString& name)
    {
        if (name == QStringLiteral("dark"))
            QApplication::setPalette(darkPalette());
    }
    ~PaletteScope() { QApplication::setPalette(saved); }
};

// The pixel of an area that contrasts most with a background: the core of a text's strokes.
inline QColor strongestInk(const QImage& image, const QRect& area, const QColor& background)
{
    QColor strongest = background;
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const double ratio = contrastOf(c, background); ratio > best) {
                best = ratio;
                strongest = c;
            }
        }
    }
    return strongest;
}

} // namespace varnel::test
