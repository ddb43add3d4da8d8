#pragma once

#include "portal/RegionalSettings.h"

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

struct TimeOfDay
{
    quint32 days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

TimeOfDay SecondsToTime(quint32 seconds);

// hours:minutes:seconds in the long time format: optional marker prefix or suffix on a 12-hour clock,
// "h" or "hh", then ":mm:ss" with the settings' time separator.
QByteArray LongTimeText(const TimeOfDay& time, const RegionalSettings& settings);

// "Unlimited" for "0"; otherwise the time of day of an unsigned 32-bit count of seconds (a signed 32-bit
// text is taken as unsigned). Throws invalidIntegerError when the text is neither.
QByteArray TimeLimitText(QByteArrayView timeText, const RegionalSettings& settings);

// "Unlimited" for "0"; otherwise a signed 64-bit byte count in megabytes ("95.37 MB", "1E08 MB").
// Throws invalidIntegerError when the text is not a signed 64-bit decimal integer.
QByteArray QuotaLimitText(QByteArrayView quotaText, const RegionalSettings& settings);

} // namespace varnel
