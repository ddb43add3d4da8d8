#pragma once

#include "tools/varnel-router-sim/OnlineClient.h"

#include <QByteArrayView>
#include <QList>

namespace varnel::routersim {

// The simulated router's clients, keyed by their normalised MAC, in the order of admission.
class ClientRegistry
{
public:
    // Bounds memory whatever peers send.
    static constexpr qsizetype kMaxClients = 1024;
    // Keeps rate times elapsed milliseconds inside 64 bits for any sane tick.
    static constexpr qint64 kMaxBytesPerSecond = 1'000'000'000'000;

    enum class AddOutcome
    {
        Added,
        AlreadyOnline,
        Full
    };
    enum class RemoveOutcome
    {
        Removed,
        UnknownMac,
        OtherIp
    };
    struct Removal
    {
        RemoveOutcome outcome = RemoveOutcome::UnknownMac;
        OnlineClient client; // the removed client, with the bytes it used
    };

    explicit ClientRegistry(qint64 bytesPerSecond);

    // client.mac must already be normalised.
    AddOutcome add(const OnlineClient& client);
    Removal remove(QByteArrayView mac, QByteArrayView ip);
    const OnlineClient* find(QByteArrayView mac) const;
    const QList<OnlineClient>& clients() const { return m_clients; }

    // Lets elapsedMs pass for every client and drops those whose quota or time ran out; returns them.
    QList<OnlineClient> advance(qint64 elapsedMs);

private:
    qint64 m_bytesPerSecond;
    QList<OnlineClient> m_clients;
};

} // namespace varnel::routersim
