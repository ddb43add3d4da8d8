/*
 * Escapes a byte string for a query in one pass, with isKept() deciding which bytes go through
 * unchanged.
 */
#include "router/PercentEncode.h"

namespace varnel {

namespace {

bool isKept(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == ':';
}

} // namespace

QByteArray PercentEncode(QByteArrayView value)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(value.size());
    for (const char byte : value) {
        // Where char is signed, bytes from 0x80 up would be negative and index outside hexDigits;
        // as unsigned, 0xE9 gives "%E9".
        const auto c = static_cast<unsigned char>(byte);
        if (isKept(c)) {
            result += byte;
        } else {
            result += '%';
            result += hexDigits[c >> 4];
            result += hexDigits[c & 0x0F];
        }
    }
    return result;
}

} // namespace varnel
