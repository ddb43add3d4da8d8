/*
 * Turns the text of account limits into display text: seconds into a clock time, bytes into
 * megabytes. Both public limit functions first handle "0", then parse, then format by the regional
 * settings. Megabytes are computed in 128-bit integers scaled by 10^20, so the only rounding is
 * the deliberate one to two decimals and at most eight significant digits. Larger values change to
 * scientific form.
 */
#include "portal/LimitTexts.h"

#include "core/Error.h"
#include "platform/Text8.h"

#include <algorithm>

namespace varnel {

namespace {

__extension__ typedef unsigned __int128 UInt128;

// The exponent may be at most 38; 10^39 no longer fits in 128 bits.
constexpr UInt128 powerOfTen(int exponent)
{
    UInt128 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// Zero has no digits here, not one; megabytesText() clamps the negative difference this gives.
int digitCount(UInt128 value)
{
    int count = 0;
    for (; value != 0; value /= 10)
        ++count;
    return count;
}

QByteArray decimalDigits(UInt128 value)
{
    if (value == 0)
        return QByteArrayLiteral("0");
    QByteArray digits;
    for (; value != 0; value /= 10)
        digits.prepend(static_cast<char>('0' + static_cast<int>(value % 10)));
    return digits;
}

// The value must lie between 0 and 99, or the first character is no digit.
QByteArray twoDigits(int value)
{
    const char digits[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    return QByteArray(digits, 2);
}

// value / unit rounded to an integer, a remainder of half a unit or more rounding up.
UInt128 roundedQuotient(UInt128 value, UInt128 unit)
{
    const UInt128 quotient = value / unit;
    return value % unit * 2 >= unit ? quotient + 1 : quotient;
}

// n bytes are n / 2^20 MB = n * 5^20 / 10^20 MB exactly: the megabytes as a decimal with 20 places.
constexpr int kScale = 20;
// The shift divides by 2^20 without a remainder, as 10^20 = 2^20 * 5^20; the result is
// 95367431640625.
constexpr UInt128 kFiveToTheScale = powerOfTen(kScale) >> kScale;
constexpr int kPrecision = 8;
constexpr int kDecimals = 2;

// At most 8 significant digits: first digit, the rest with trailing zeros dropped, "E" and the exponent.
QByteArray scientificForm(UInt128 scaled, const QByteArray& decimalSeparator)
{
    const int digits = digitCount(scaled);
    // 10^8 MB is 10^28 when scaled, which has 29 digits, so the exponent is 29 - 1 - 20 = 8. The
    // significand 10000000 loses its zeros and the text becomes "1E08".
    int exponent = digits - 1 - kScale;
    UInt128 significand = digits > kPrecision ? roundedQuotient(scaled, powerOfTen(digits - kPrecision))
                                              : scaled * powerOfTen(kPrecision - digits);
    // Rounding can carry into a ninth digit: 99999999.996 MB rounds to 100000000 with exponent 7,
    // which becomes 10000000 with exponent 8.
    if (significand == powerOfTen(kPrecision)) {
        significand /= 10;
        ++exponent;
    }
    QByteArray text = decimalDigits(significand);
    while (text.size() > 1 && text.endsWith('0'))
        text.chop(1);
    QByteArray result = text.first(1);
    if (text.size() > 1)
        result += decimalSeparator + text.sliced(1);
    result += 'E';
    if (exponent < 0)
        result += '-';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    result += magnitude < 10 ? twoDigits(magnitude) : QByteArray::number(magnitude);
    return result;
}

QByteArray megabytesText(qint64 bytes, const RegionalSettings& settings)
{
    const bool negative = bytes < 0;
    // Unsigned negation is exact for the most negative value too.
    const quint64 magnitude = negative ? 0ULL - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
    // Cannot overflow: the largest magnitude, 2^63, gives about 8.8 * 10^32, and 128 bits hold
    // about 3.4 * 10^38.
    const UInt128 scaled = static_cast<UInt128>(magnitude) * kFiveToTheScale;
    const QByteArray separator = settings.decimalSeparatorChar();
    const QByteArray sign = negative ? QByteArrayLiteral("-") : QByteArray();

    const int integerDigits = std::max(0, digitCount(scaled) - kScale);
    if (integerDigits > kPrecision)
        return sign + scientificForm(scaled, separator);
    // Seven integer digits leave room for one decimal: about 1234567.89 MB is rounded to 1234567.9
    // and shown as "1234567.90". With eight, none is left.
    const int kept = std::min(kDecimals, kPrecision - integerDigits);
    // The rounded value in hundredths; places beyond the significant digits are zero.
    const UInt128 hundredths =
        roundedQuotient(scaled, powerOfTen(kScale - kept)) * powerOfTen(kDecimals - kept);
    // Rounding may have reached 100000000 MB, which has nine integer digits and so takes the
    // scientific form after all.
    if (hundredths >= powerOfTen(kPrecision + kDecimals))
        return sign + scientificForm(scaled, separator);
    // Amounts that round to nothing lose their sign as well: -1 byte shows as zero. 5242 bytes
    // still round to 0.00, 5243 to 0.01.
    if (hundredths == 0)
        return QByteArrayLiteral("0") + separator + QByteArrayLiteral("00");
    return sign + decimalDigits(hundredths / 100) + separator + twoDigits(static_cast<int>(hundredths % 100));
}

} // namespace

// 90061 seconds give 1 day, 1 hour, 1 minute and 1 second.
TimeOfDay SecondsToTime(quint32 seconds)
{
    TimeOfDay time;
    time.days = seconds / 86400;
    const quint32 rest = seconds % 86400;
    time.hours = static_cast<int>(rest / 3600);
    time.minutes = static_cast<int>(rest % 3600 / 60);
    time.seconds = static_cast<int>(rest % 60);
    return time;
}

QByteArray LongTimeText(const TimeOfDay& time, const RegionalSettings& settings)
{
    int hour = time.hours;
    // Hour 0 becomes 12 and 13 becomes 1, while 12 stays.
    if (settings.twelveHourClock) {
        if (hour == 0)
            hour = 12;
        else if (hour > 12)
            hour -= 12;
    }
    const QByteArray separator = settings.timeSeparatorChar();
    QByteArray text = settings.hourLeadingZero || hour >= 10 ? twoDigits(hour) : QByteArray::number(hour);
    text += separator + twoDigits(time.minutes) + separator + twoDigits(time.seconds);
    if (!settings.twelveHourClock)
        return text;
    // Chosen by the original hour, since the converted one is 12 at midnight and at noon alike.
    const QByteArray marker = time.hours < 12 ? settings.morningMarkerText() : settings.afternoonMarkerText();
    return settings.markerBeforeTime ? marker + ' ' + text : text + ' ' + marker;
}

QByteArray TimeLimitText(QByteArrayView timeText, const RegionalSettings& settings)
{
    if (trim8(timeText) == "0")
        return QByteArrayLiteral("Unlimited");
    // The account's time is an unsigned 32-bit count; a signed text still reads as its two's complement.
    auto seconds = parseUInt32(timeText);
    if (!seconds) {
        const auto count = parseInt32(timeText);
        if (!count)
            throw invalidIntegerError(timeText.toByteArray());
        // "-1" becomes 4294967295 seconds, that is 49710 days and 6:28:15, of which the time of
        // day is shown.
        seconds = static_cast<quint32>(*count);
    }
    return LongTimeText(SecondsToTime(*seconds), settings);
}

QByteArray QuotaLimitText(QByteArrayView quotaText, const RegionalSettings& settings)
{
    if (trim8(quotaText) == "0")
        return QByteArrayLiteral("Unlimited");
    const auto bytes = parseInt64(quotaText);
    if (!bytes)
        throw invalidIntegerError(quotaText.toByteArray());
    return megabytesText(*bytes, settings) + QByteArrayLiteral(" MB");
}

} // namespace varnel
