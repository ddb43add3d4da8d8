#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <optional>

// Helpers for the system's 8-bit texts (QByteArray end to end, Windows-1252 where a code page matters).
namespace varnel {

// Removes every leading and trailing byte whose value is 32 or below.
QByteArray trim8(QByteArrayView text);
// The same, as a view into text (no copy).
QByteArrayView trimmedView(QByteArrayView text);

// Folds only the ASCII letters a-z to A-Z; every other byte stays.
QByteArray asciiUpper(QByteArrayView text);

// Same length and same bytes. Inline, unlike Qt's operators: a literal's compare then needs no call, and
// a shared copy is known equal by its address.
inline bool bytesEqual(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && (a.data() == b.data() || a.isEmpty() ||
                                    std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0);
}

// Same bytes of equal length, ASCII letters compared without regard to case.
bool asciiEqualsNoCaseSameSize(QByteArrayView a, QByteArrayView b);

// Same length and same bytes, ASCII letters compared without regard to case. Inline: most calls compare
// texts of different lengths.
inline bool asciiEqualsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && asciiEqualsNoCaseSameSize(a, b);
}

// Strict decimal parsing: an optional sign (signed forms only) then one or more digits, nothing else,
// within the type's range. Nothing is trimmed.
std::optional<qint64> parseInt64(QByteArrayView text);
std::optional<qint32> parseInt32(QByteArrayView text);
std::optional<quint32> parseUInt32(QByteArrayView text);

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The Windows-1252 byte for a Unicode code point, or nothing when the code page has no such character.
std::optional<char> windows1252FromCodePoint(char32_t codePoint);

// The Unicode character of a Windows-1252 byte (undefined bytes map to the C1 control of the same value).
char16_t windows1252ToUtf16(unsigned char byte);
QString fromWindows1252(QByteArrayView text);

// How the window shows a byte text: as UTF-8 when it is valid UTF-8, otherwise as Windows-1252.
QString decodeForDisplay(QByteArrayView text);

} // namespace varnel
