#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace varnel::routersim {

// The name=value pairs of a raw query string, percent-decoded ('+' stays '+').
class RouterQuery
{
public:
    enum class State
    {
        Missing,
        Malformed, // a '%' not followed by two hex digits
        Present
    };

    explicit RouterQuery(QByteArrayView query);

    // The first pair of that name decides.
    State state(QByteArrayView name) const;
    QByteArray value(QByteArrayView name) const;

    static std::optional<QByteArray> percentDecode(QByteArrayView text);

private:
    struct Pair
    {
        QByteArray name;
        std::optional<QByteArray> value;
    };
    const Pair* find(QByteArrayView name) const;

    QList<Pair> m_pairs;
};

} // namespace varnel::routersim
