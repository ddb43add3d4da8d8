#pragma once

#include <QByteArray>

namespace varnel {

// The regional choices behind the long time format and the quota text. The defaults are the C/POSIX
// locale's reading of "%H:%M:%S": hours with a leading zero, 24-hour clock, ':' separator, '.' decimals.
struct RegionalSettings
{
    bool hourLeadingZero = true;
    bool twelveHourClock = false;
    bool markerBeforeTime = false;
    QByteArray timeSeparator = QByteArrayLiteral(":");
    QByteArray morningMarker = QByteArrayLiteral("am");
    QByteArray afternoonMarker = QByteArrayLiteral("pm");
    QByteArray decimalSeparator = QByteArrayLiteral(".");

    // The first character of each separator (a whole UTF-8 sequence when it starts one), the fallback
    // when the text is empty; the markers fall back to "am" and "pm" when empty.
    QByteArray timeSeparatorChar() const;
    QByteArray decimalSeparatorChar() const;
    QByteArray morningMarkerText() const;
    QByteArray afternoonMarkerText() const;

    // Reads LC_TIME and LC_NUMERIC of the environment (the defaults when they cannot be read).
    static RegionalSettings fromProcessLocale();
    // The choices a strftime-style time format makes (%H %k %I %l and their flags, %p/%P, %T %r %R).
    // ampmFormat stands in for %r.
    static RegionalSettings fromTimeFormat(const QByteArray& timeFormat,
                                           const QByteArray& ampmFormat = QByteArrayLiteral("%I:%M:%S %p"));
};

} // namespace varnel
