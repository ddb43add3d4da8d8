/*
 * Trims, compares, parses and converts 8-bit texts without consulting a locale. The integer
 * parsers share parseMagnitude, which checks the range digit by digit, and the signed ones add the
 * sign afterwards in parseSigned. Both directions of the Windows-1252 conversion read the same
 * table, so they stay each other's inverse; decodeForDisplay falls back on it when a text is not
 * valid UTF-8.
 */
#include "platform/Text8.h"

#include <QStringDecoder>

#include <array>
#include <cstring>
#include <limits>

namespace varnel {

namespace {

// Unicode characters of the bytes 0x80..0x9F in Windows-1252; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Parses an optional sign and digits into a magnitude no larger than limit; nothing else is accepted.
std::optional<std::pair<bool, quint64>> parseMagnitude(QByteArrayView text, bool allowSign, quint64 limit)
{
    qsizetype i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses an empty text as well as a sign with no digit after it.
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return std::nullopt;
        const auto digit = static_cast<quint64>(text[i] - '0');
        // Tested before multiplying, so value cannot overflow. With limit 4294967295 and value
        // 429496729, a digit 5 passes, since (4294967295 - 5) / 10 is 429496729, while a digit 6
        // gives 429496728 and is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return std::make_pair(negative, value);
}

template <typename T> std::optional<T> parseSigned(QByteArrayView text)
{
    constexpr quint64 maxPositive = static_cast<quint64>(std::numeric_limits<T>::max());
    // One more than the largest positive value, because the negative range reaches one further:
    // for qint32 the magnitude 2147483648 is let through here and accepted below only with a minus
    // sign.
    const auto parsed = parseMagnitude(text, true, maxPositive + 1);
    if (!parsed)
        return std::nullopt;
    const auto [negative, magnitude] = *parsed;
    if (!negative) {
        if (magnitude > maxPositive)
            return std::nullopt;
        return static_cast<T>(magnitude);
    }
    // The smallest value is returned directly, as its magnitude does not fit in T and could not be
    // negated there.
    if (magnitude == maxPositive + 1)
        return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
}

} // namespace

QByteArrayView trimmedView(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and an accented
    // letter at the edge would be trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QByteArray trim8(QByteArrayView text)
{
    return trimmedView(text).toByteArray();
}

QByteArray asciiUpper(QByteArrayView text)
{
    QByteArray result = text.toByteArray();
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool asciiEqualsNoCaseSameSize(QByteArrayView a, QByteArrayView b)
{
    // The caller must have compared the sizes: both texts are read up to the size of a.
    Q_ASSERT(a.size() == b.size());
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const char* const x = a.data();
    const char* const y = b.data();
    const qsizetype size = a.size();
    // Texts in the same case are the usual match: eight bytes compared at a time, folded only where
    // they differ.
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        if (std::memcmp(x + i, y + i, 8) == 0)
            continue;
        for (qsizetype k = i; k < i + 8; ++k) {
            if (fold(x[k]) != fold(y[k]))
                return false;
        }
    }
    // The last bytes that do not fill a block of eight: a text of 20 bytes leaves four.
    for (; i < size; ++i) {
        if (x[i] != y[i] && fold(x[i]) != fold(y[i]))
            return false;
    }
    return true;
}

std::optional<qint64> parseInt64(QByteArrayView text)
{
    return parseSigned<qint64>(text);
}

std::optional<qint32> parseInt32(QByteArrayView text)
{
    return parseSigned<qint32>(text);
}

std::optional<quint32> parseUInt32(QByteArrayView text)
{
    const auto parsed = parseMagnitude(text, false, std::numeric_limits<quint32>::max());
    if (!parsed)
        return std::nullopt;
    return static_cast<quint32>(parsed->second);
}

std::optional<char> windows1252FromCodePoint(char32_t codePoint)
{
    // Outside 0x80..0x9F the code page and Unicode agree, so the value is the byte itself.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        // An undefined byte answers to the control of its own value, so U+0081 gives 0x81; U+0080
        // gives nothing, because byte 0x80 belongs to U+20AC.
        const char32_t mapped = kHighControls[i] ? kHighControls[i] : static_cast<char32_t>(0x80 + i);
        if (mapped == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

char16_t windows1252ToUtf16(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F && kHighControls[byte - 0x80] != 0)
        return kHighControls[byte - 0x80];
    return byte;
}

QString fromWindows1252(QByteArrayView text)
{
    QString result(text.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(windows1252ToUtf16(static_cast<unsigned char>(text[i])));
    return result;
}

QString decodeForDisplay(QByteArrayView text)
{
    // Stateless makes a sequence cut off at the end an error instead of leaving it pending: a text
    // ending in a lone 0xE9 is therefore shown as Windows-1252, with an e acute.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is converted to QString, so hasError() may be asked only
    // after this line.
    QString decoded = decoder.decode(text);
    if (!decoder.hasError())
        return decoded;
    return fromWindows1252(text);
}

} // namespace varnel
