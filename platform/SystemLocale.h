#pragma once

#include <QByteArray>

#include <optional>

namespace varnel {

// What the environment's locale (LC_TIME and LC_NUMERIC) says about times and decimals, as the C library
// spells it.
struct SystemLocale
{
    QByteArray timeFormat;       // T_FMT, e.g. "%H:%M:%S"
    QByteArray ampmFormat;       // T_FMT_AMPM, e.g. "%I:%M:%S %p"
    QByteArray morningMarker;    // AM_STR
    QByteArray afternoonMarker;  // PM_STR
    QByteArray decimalSeparator; // RADIXCHAR

    // Nothing when the environment names a locale that cannot be loaded.
    static std::optional<SystemLocale> fromEnvironment();
};

} // namespace varnel
