#include "portal/QueryValue.h"

#include "core/PasswordHash.h"
#include "platform/ByteScan.h"
#include "platform/Text8.h"

#include <algorithm>
#include <cstring>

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

// Decodes the value from pos up to end (the next '&' or the end of the query) to out, which has room for
// end - pos bytes: a value is never longer than its raw bytes. Returns the end of what was written.
char* decodeValueTo(QByteArrayView query, qsizetype pos, qsizetype end, char* out)
{
    const char* const bytes = query.data();
    while (pos < end) {
        // The plain bytes up to the next '+' or '%' in one copy; a short run byte by byte, as a call
        // costs more.
        const qsizetype special = findAnyOf(bytes + pos, bytes + end, '+', '%') - bytes;
        if (special - pos > 16) {
            std::memcpy(out, bytes + pos, size_t(special - pos));
            out += special - pos;
        } else {
            for (qsizetype i = pos; i < special; ++i)
                *out++ = bytes[i];
        }
        pos = special;
        if (pos == end)
            break;
        if (bytes[pos] == '+') {
            *out++ = ' ';
            ++pos;
        } else { // '%'
            // Never past the end: a cut-short escape takes only what is there. Never past an '&'
            // either: that would carry the next pair (a password) into this value, so the escape ends
            // there and the '%' stays as it is.
            const qsizetype take = std::min<qsizetype>(2, query.size() - pos - 1);
            const QByteArrayView escape = query.sliced(pos + 1, take);
            if (std::find(escape.begin(), escape.end(), '&') != escape.end()) {
                *out++ = '%';
                ++pos;
                continue;
            }
            *out++ = decodeEscape(escape);
            pos += 1 + take;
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
        const qsizetype equals = indexOfByteOrEnd(query, pos, '=');
        const qsizetype ampersand = equals < size ? indexOfByteOrEnd(query, equals + 1, '&') : size;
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
    qsizetype decodedPos = -1;
    QByteArrayView decodedValue;
    findNamedValues(query, names, [&](std::size_t i, qsizetype pos, qsizetype end) {
        if (pos < 0)
            return;
        const QByteArrayView raw = query.sliced(pos, end - pos);
        if (!containsAnyOf(raw, '+', '%')) {
            values[i] = raw;
            return;
        }
        // A name asked twice finds the same pair: decoded once, or the buffer would not hold it.
        if (pos != decodedPos) {
            char* const start = out;
            out = decodeValueTo(query, pos, end, out);
            decodedPos = pos;
            decodedValue = QByteArrayView(start, out - start);
        }
        values[i] = decodedValue;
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
    // Copied in runs: only a userpass value breaks one.
    static constexpr QByteArrayView kName = "userpass=";
    qsizetype copiedTo = 0;
    qsizetype pos = 0;
    while (pos <= params.size()) {
        const qsizetype end = indexOfByteOrEnd(params, pos, '&');
        // The name is the text before the pair's first '=': "userpass" only when that '=' comes next.
        if (end - pos >= kName.size() && asciiEqualsNoCaseSameSize(params.sliced(pos, kName.size()), kName)) {
            out += params.sliced(copiedTo, pos + kName.size() - copiedTo);
            out += kPasswordMask;
            copiedTo = end;
        }
        pos = end + 1;
    }
    out += params.sliced(copiedTo);
}

QByteArray maskUserPass(QByteArrayView params)
{
    QByteArray result;
    result.reserve(params.size() + kPasswordMask.size());
    appendMaskedUserPass(result, params);
    return result;
}

} // namespace varnel
