#pragma once

#include <QWidget>
#include <QtMath>

namespace varnel {

// Sizes are given in pixels at 96 dots per inch and follow the screen's logical dpi.
inline int dpiScaled(const QWidget* widget, int pixelsAt96)
{
    return qRound(pixelsAt96 * widget->logicalDpiY() / 96.0);
}

} // namespace varnel
