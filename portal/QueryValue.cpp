#include "portal/QueryValue.h"

#include "core/PasswordHash.h"
#include "platform/Text8.h"

#include <algorithm>
#include <cstring>

namespace varnel {

namespace {

// The index of the first c at or after from, or the end of text: memchr, as a value may be tens of
// kilobytes long.
qsizetype findOrEnd(QByteArrayView text, qsizetype from, char c)
{
    if (from >= text.size())
        return text.size();
    const void* found = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return found ? static_cast<const char*>(found) - text.data() : text.size();
}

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

// Decodes the value from pos up to end (the next '&' or the end of the query) to out, which has room for
// end - pos bytes: a value is never longer than its raw bytes. Returns the end of what was written.
char* decodeValueTo(QByteArrayView query, qsizetype pos, qsizetype end, char* out)
{
    while (pos < end) {
        const char c = query[pos];
        if (c == '+') {
            *out++ = ' ';
            ++pos;
        } else if (c == '%') {
            // Never past the end: a cut-short escape takes only what is there. Never past an '&'
            // either: that would carry the next pair (a password) into this value, so the escape ends
            // there and the '%' stays as it is.
            const qsizetype take = std::min<qsizetype>(2, query.size() - pos - 1);
            const QByteArrayView escape = query.sliced(pos + 1, take);
            if (escape.contains('&')) {
                *out++ = '%';
                ++pos;
                continue;
            }
            *out++ = decodeEscape(escape);
            pos += 1 + take;
        } else {
            *out++ = c;
            ++pos;
        }
    }
    return out;
}

// Calls found(i, pos, end) for the first pair named names[i], for each name there is; pos is where its
// value begins (-1 without "=") and end where it ends. The pairs are found the same way whatever name is
// asked for: one pass serves every name.
template <typename Found>
void findNamedValues(QByteArrayView query, std::span<const QByteArrayView> names, Found found)
{
    Q_ASSERT(names.size() <= 64);
    quint64 seen = 0;
    std::size_t left = names.size();
    const qsizetype size = query.size();
    qsizetype pos = 0;
    while (pos < size && left > 0) {
        const qsizetype equals = findOrEnd(query, pos, '=');
        const qsizetype ampersand = equals < size ? findOrEnd(query, equals + 1, '&') : size;
        const QByteArrayView pairName = query.sliced(pos, equals - pos);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if ((seen >> i & 1) != 0 || !asciiEqualsNoCase(pairName, names[i]))
                continue;
            seen |= quint64(1) << i;
            --left;
            found(i, equals < size ? equals + 1 : -1, ampersand);
        }
        pos = ampersand + 1;
    }
}

} // namespace

void GetQueryValueViews(QByteArrayView query, std::span<const QByteArrayView> names,
                        std::span<QByteArrayView> values, QByteArray& decoded)
{
    Q_ASSERT(names.size() == values.size());
    std::fill(values.begin(), values.end(), QByteArrayView());
    // Room for every decoded value at once: no view into it moves while the others are written.
    decoded.resize(query.size());
    char* out = decoded.data();
    findNamedValues(query, names, [&](std::size_t i, qsizetype pos, qsizetype end) {
        if (pos < 0)
            return;
        const QByteArrayView raw = query.sliced(pos, end - pos);
        if (!raw.contains('%') && !raw.contains('+')) {
            values[i] = raw;
            return;
        }
        char* const start = out;
        out = decodeValueTo(query, pos, end, out);
        values[i] = QByteArrayView(start, out - start);
    });
}

QByteArray GetQueryValue(QByteArrayView query, QByteArrayView name)
{
    QByteArrayView value;
    QByteArray decoded;
    GetQueryValueViews(query, std::span(&name, 1), std::span(&value, 1), decoded);
    return value.toByteArray();
}

void appendMaskedUserPass(QByteArray& out, QByteArrayView params)
{
    static constexpr QByteArrayView kName = "userpass";
    qsizetype pos = 0;
    while (true) {
        const qsizetype end = findOrEnd(params, pos, '&');
        const qsizetype equals = findOrEnd(params.first(end), pos, '=');
        if (equals < end && asciiEqualsNoCase(params.sliced(pos, equals - pos), kName)) {
            // The value ends at the next '&', as the decoder reads it (no escape takes an '&').
            out += params.sliced(pos, equals + 1 - pos);
            out += kPasswordMask;
        } else {
            out += params.sliced(pos, end - pos);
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
