/*
 * Validates the addresses that a request carries. MACs are also rewritten to a single spelling, so
 * that equal addresses compare equal as bytes, while IP addresses are only checked and keep the
 * spelling they came in.
 */
#include "tools/varnel-router-sim/MacAddress.h"

#include "platform/Text8.h"

#include <QHostAddress>

namespace varnel::routersim {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isIpv4(QByteArrayView text)
{
    const QList<QByteArrayView> parts = [text] {
        QList<QByteArrayView> result;
        qsizetype start = 0;
        // Runs one step past the end to add the last part. Empty parts are kept, so "1.2.3." has
        // four and an empty text has one.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '.') {
                result.append(text.sliced(start, i - start));
                start = i + 1;
            }
        }
        return result;
    }();
    if (parts.size() != 4)
        return false;
    for (QByteArrayView part : parts) {
        // No leading zeros: "010" reads as octal in some stacks.
        if (part.size() > 1 && part[0] == '0')
            return false;
        const auto value = parseUInt32(part);
        if (!value || *value > 255)
            return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> normaliseMac(QByteArrayView text)
{
    if (text.size() != 17)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Separators belong at indexes 2, 5, 8, 11 and 14. Each place is checked on its own, so
        // ':' and '-' may be mixed.
        const bool separatorPlace = i % 3 == 2;
        if (separatorPlace ? (text[i] != ':' && text[i] != '-') : !isHexDigit(text[i]))
            return std::nullopt;
    }
    QByteArray result = asciiUpper(text);
    result.replace(':', '-');
    return result;
}

bool isIpAddress(QByteArrayView text)
{
    if (isIpv4(text))
        return true;
    if (!text.contains(':'))
        return false;
    QHostAddress address;
    // The protocol check accepts only what was parsed as IPv6; IPv4 has been decided above by the
    // stricter test.
    return address.setAddress(QString::fromLatin1(text)) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace varnel::routersim
