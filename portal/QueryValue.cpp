#include "portal/QueryValue.h"

#include "core/PasswordHash.h"
#include "platform/Text8.h"

#include <algorithm>

namespace varnel {

namespace {

// The escape's two characters (fewer at the end of the query): leading blanks skipped, then the hex
// digits that follow read as a number, 0 when there are none.
char decodeEscape(QByteArrayView two)
{
    qsizetype i = 0;
    while (i < two.size() && two[i] == ' ')
        ++i;
    int value = 0;
    for (; i < two.size(); ++i) {
        const int digit = hexDigitValue(two[i]);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return static_cast<char>(value);
}

QByteArray decodeValue(QByteArrayView query, qsizetype pos)
{
    QByteArray value;
    const qsizetype ampersand = query.indexOf('&', pos);
    value.reserve((ampersand < 0 ? query.size() : ampersand) - pos); // never longer than its raw bytes
    while (pos < query.size() && query[pos] != '&') {
        const char c = query[pos];
        if (c == '+') {
            value += ' ';
            ++pos;
        } else if (c == '%') {
            // Never past the end: a cut-short escape takes only what is there. Never past an '&'
            // either: that would carry the next pair (a password) into this value, so the escape ends
            // there and the '%' stays as it is.
            const qsizetype take = std::min<qsizetype>(2, query.size() - pos - 1);
            const QByteArrayView escape = query.sliced(pos + 1, take);
            if (escape.contains('&')) {
                value += '%';
                ++pos;
                continue;
            }
            value += decodeEscape(escape);
            pos += 1 + take;
        } else {
            value += c;
            ++pos;
        }
    }
    return value;
}

} // namespace

void GetQueryValues(QByteArrayView query, std::span<const QByteArrayView> names, std::span<QByteArray> values)
{
    Q_ASSERT(names.size() == values.size() && names.size() <= 64);
    std::fill(values.begin(), values.end(), QByteArray());
    // The pairs are found the same way whatever name is asked for: one pass serves every name.
    quint64 found = 0;
    std::size_t left = names.size();
    qsizetype pos = 0;
    while (pos < query.size() && left > 0) {
        const qsizetype equals = query.indexOf('=', pos);
        const qsizetype nameEnd = equals < 0 ? query.size() : equals;
        const QByteArrayView pairName = query.sliced(pos, nameEnd - pos);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if ((found >> i & 1) != 0 || !asciiEqualsNoCase(pairName, names[i]))
                continue;
            found |= quint64(1) << i;
            --left;
            if (equals >= 0)
                values[i] = decodeValue(query, equals + 1);
        }
        if (equals < 0)
            return;
        const qsizetype ampersand = query.indexOf('&', equals + 1);
        if (ampersand < 0)
            return;
        pos = ampersand + 1;
    }
}

QByteArray GetQueryValue(QByteArrayView query, QByteArrayView name)
{
    QByteArray value;
    GetQueryValues(query, std::span(&name, 1), std::span(&value, 1));
    return value;
}

void appendMaskedUserPass(QByteArray& out, QByteArrayView params)
{
    static constexpr QByteArrayView kName = "userpass";
    qsizetype pos = 0;
    while (true) {
        const qsizetype ampersand = params.indexOf('&', pos);
        const qsizetype end = ampersand < 0 ? params.size() : ampersand;
        const QByteArrayView piece = params.sliced(pos, end - pos);
        const qsizetype equals = piece.indexOf('=');
        if (equals >= 0 && asciiEqualsNoCase(piece.first(equals), kName)) {
            // The value ends at the next '&', as the decoder reads it (no escape takes an '&').
            out += piece.first(equals + 1);
            out += kPasswordMask;
        } else {
            out += piece;
        }
        if (end >= params.size())
            break;
        out += '&';
        pos = end + 1;
    }
}

QByteArray maskUserPass(QByteArrayView params)
{
    QByteArray result;
    result.reserve(params.size() + kPasswordMask.size());
    appendMaskedUserPass(result, params);
    return result;
}

} // namespace varnel
