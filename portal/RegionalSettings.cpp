/*
 * Turns a strftime-style time format and the process locale into the choices a time display needs:
 * clock type, hour padding, marker position and separators. The locale's formats go through one
 * scan, which first writes composite conversions out and then settles everything at the first hour
 * conversion; the marker texts and the decimal separator are added after it. Texts are stored
 * whole and may be empty, and only the getters cut a separator to one character or put a fallback
 * in.
 */
#include "portal/RegionalSettings.h"

#include "platform/SystemLocale.h"

namespace varnel {

namespace {

// The first character of text: one byte, or a whole UTF-8 sequence when the text starts with one
// (locales with a UTF-8 code set give multi-byte separators).
QByteArray firstCharacter(const QByteArray& text, char fallback)
{
    if (text.isEmpty())
        return QByteArray(1, fallback);
    const auto lead = static_cast<unsigned char>(text[0]);
    qsizetype length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // Checked before the loop reads the continuation bytes. A sequence cut short, or broken by a
    // byte outside 0x80 to 0xBF, gives its first byte alone.
    if (length > text.size())
        return text.first(1);
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (next < 0x80 || next > 0xBF)
            return text.first(1);
    }
    return text.first(length);
}

// %T, %r, %R and %X written out, so the hour field and what follows it can be read directly.
QByteArray expandCompositeConversions(const QByteArray& format, const QByteArray& ampmFormat)
{
    QByteArray result;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            result += format[i];
            continue;
        }
        // The '%' is taken together with the character after it, so in "%%T" the pair "%%" is
        // copied and the T stays plain text.
        const char conversion = format[i + 1];
        if (conversion == 'T' || conversion == 'X')
            result += "%H:%M:%S";
        else if (conversion == 'R')
            result += "%H:%M";
        else if (conversion == 'r')
            result += ampmFormat.contains("%r") ? QByteArrayLiteral("%I:%M:%S %p") : ampmFormat;
        else
            result += format.sliced(i, 2);
        ++i;
    }
    return result;
}

bool isFlag(char c)
{
    return c == '-' || c == '_' || c == '0' || c == '^' || c == '#';
}

} // namespace

QByteArray RegionalSettings::timeSeparatorChar() const
{
    return firstCharacter(timeSeparator, ':');
}

QByteArray RegionalSettings::decimalSeparatorChar() const
{
    return firstCharacter(decimalSeparator, '.');
}

QByteArray RegionalSettings::morningMarkerText() const
{
    return morningMarker.isEmpty() ? QByteArrayLiteral("am") : morningMarker;
}

QByteArray RegionalSettings::afternoonMarkerText() const
{
    return afternoonMarker.isEmpty() ? QByteArrayLiteral("pm") : afternoonMarker;
}

RegionalSettings RegionalSettings::fromTimeFormat(const QByteArray& timeFormat, const QByteArray& ampmFormat)
{
    RegionalSettings settings;
    const QByteArray format = expandCompositeConversions(timeFormat, ampmFormat);
    bool hourSeen = false;
    bool markerSeen = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        qsizetype j = i + 1;
        char flag = 0;
        // With repeated flags the last one counts. A '0' right after the '%' is read here as a
        // flag, not as part of the width.
        while (j < format.size() && isFlag(format[j]))
            flag = format[j++];
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            ++j;
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O'))
            ++j;
        if (j == format.size())
            break;
        const char conversion = format[j];
        // Resumes after the conversion character, so the second '%' of "%%" does not open a new
        // conversion.
        i = j;
        if (conversion == 'p' || conversion == 'P') {
            markerSeen = true;
            continue;
        }
        if (hourSeen || (conversion != 'H' && conversion != 'k' && conversion != 'I' && conversion != 'l'))
            continue;
        hourSeen = true;
        settings.twelveHourClock = conversion == 'I' || conversion == 'l';
        const bool paddedByDefault = conversion == 'H' || conversion == 'I';
        // "%-I:%M %p" gives a 12-hour clock without a leading zero, as '-' cancels the default
        // padding of %I; "%0k" gains the zero that %k lacks.
        settings.hourLeadingZero = flag == '0' || (paddedByDefault && flag != '-' && flag != '_');
        // Only a marker met before the hour counts: true for "%p %I:%M", false for "%I:%M %p".
        settings.markerBeforeTime = markerSeen;
        // The separator is the text between the hour and the next '%', ":" in "%H:%M". It is empty
        // when nothing stands there, and timeSeparatorChar then falls back to ':'.
        const qsizetype literalEnd = format.indexOf('%', j + 1);
        settings.timeSeparator = format.sliced(j + 1, (literalEnd < 0 ? format.size() : literalEnd) - j - 1);
    }
    return settings;
}

RegionalSettings RegionalSettings::fromProcessLocale()
{
    const std::optional<SystemLocale> locale = SystemLocale::fromEnvironment();
    if (!locale)
        return {};
    RegionalSettings settings = fromTimeFormat(locale->timeFormat, locale->ampmFormat);
    settings.morningMarker = locale->morningMarker;
    settings.afternoonMarker = locale->afternoonMarker;
    settings.decimalSeparator = locale->decimalSeparator;
    return settings;
}

} // namespace varnel
