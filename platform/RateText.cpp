/*
 * Reads a leading decimal number and the first letter of the unit after it, trimming and
 * upper-casing the text first so that either letter case matches.
 */
#include "platform/RateText.h"

#include "platform/Text8.h"

#include <QByteArray>

namespace varnel {

std::optional<double> rateBytesPerSecond(QByteArrayView text)
{
    const QByteArray t = asciiUpper(trimmedView(text));
    qsizetype digits = 0;
    while (digits < t.size() && ((t[digits] >= '0' && t[digits] <= '9') || t[digits] == '.'))
        ++digits;
    bool ok = false;
    const double value = t.first(digits).toDouble(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    // Only the first letter is examined: "1.5mbps" gives 1.5 x 1e6 = 1500000.
    const QByteArray unit = t.sliced(digits);
    double factor = 1;
    if (unit.startsWith('K'))
        factor = 1e3;
    else if (unit.startsWith('M'))
        factor = 1e6;
    else if (unit.startsWith('G'))
        factor = 1e9;
    else if (!unit.isEmpty() && !unit.startsWith('B'))
        return std::nullopt;
    return value * factor;
}

} // namespace varnel
