/*
 * Splits a raw query once, in the constructor, into a list of decoded pairs that later lookups
 * scan in order. Splitting comes before decoding, so an encoded '&' or '=' stays part of its name
 * or value. A value that fails to decode is stored as nullopt, which lets state tell a malformed
 * parameter from a missing one.
 */
#include "tools/varnel-router-sim/RouterQuery.h"

#include "platform/Text8.h"

namespace varnel::routersim {

namespace {

} // namespace

RouterQuery::RouterQuery(QByteArrayView query)
{
    qsizetype start = 0;
    // An empty piece is skipped: "a=1&&b" gives a with "1" and b with an empty value.
    while (start <= query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView pair = query.sliced(start, end - start);
        if (!pair.isEmpty()) {
            const qsizetype equals = pair.indexOf('=');
            const QByteArrayView rawName = equals < 0 ? pair : pair.first(equals);
            // Only the first '=' splits, so "a=b=c" gives a the value "b=c".
            const QByteArrayView rawValue = equals < 0 ? QByteArrayView() : pair.sliced(equals + 1);
            // A name that does not decode is kept raw so that it can never match a wanted name.
            const auto name = percentDecode(rawName);
            m_pairs.append({name ? *name : rawName.toByteArray(), percentDecode(rawValue)});
        }
        start = end + 1;
    }
}

RouterQuery::State RouterQuery::state(QByteArrayView name) const
{
    const Pair* pair = find(name);
    if (!pair)
        return State::Missing;
    return pair->value ? State::Present : State::Malformed;
}

// Missing, malformed and empty values all come back empty here; call state first to tell them
// apart.
QByteArray RouterQuery::value(QByteArrayView name) const
{
    const Pair* pair = find(name);
    return pair && pair->value ? *pair->value : QByteArray();
}

std::optional<QByteArray> RouterQuery::percentDecode(QByteArrayView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.append(text[i]);
            continue;
        }
        // Both digits must exist: "%41" gives 4 * 16 + 1 = 65, the letter 'A', while "%4" fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        result.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return result;
}

const RouterQuery::Pair* RouterQuery::find(QByteArrayView name) const
{
    for (const Pair& pair : m_pairs) {
        if (pair.name == name)
            return &pair;
    }
    return nullptr;
}

} // namespace varnel::routersim
