/*
 * Holds the admitted clients in one list and simulates their traffic. The registry has no clock:
 * the caller passes elapsed time to advance, so add, remove and find see usage as of the latest
 * advance. Counters start from zero on admission, grow in advance, and leave with the client in
 * the copy that remove or advance returns.
 */
#include "tools/varnel-router-sim/ClientRegistry.h"

#include <algorithm>
#include <limits>

namespace varnel::routersim {

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

// Meant for non-negative operands: overflow in either direction gives the maximum.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return kInt64Max;
    return sum;
}

} // namespace

ClientRegistry::ClientRegistry(qint64 bytesPerSecond)
    : m_bytesPerSecond(std::clamp<qint64>(bytesPerSecond, 0, kMaxBytesPerSecond))
{
}

ClientRegistry::AddOutcome ClientRegistry::add(const OnlineClient& client)
{
    // Checked before capacity, so a MAC that is online gives AlreadyOnline even when the list is
    // full.
    if (find(client.mac))
        return AddOutcome::AlreadyOnline;
    if (m_clients.size() >= kMaxClients)
        return AddOutcome::Full;
    OnlineClient admitted = client;
    admitted.onlineMs = 0;
    admitted.bytesUsed = 0;
    admitted.byteRemainder = 0;
    m_clients.append(admitted);
    return AddOutcome::Added;
}

ClientRegistry::Removal ClientRegistry::remove(QByteArrayView mac, QByteArrayView ip)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [mac](const OnlineClient& client) { return client.mac == mac; });
    if (it == m_clients.end())
        return {};
    // The addresses are compared byte for byte, and on a mismatch the client stays online.
    if (it->ip != ip)
        return {RemoveOutcome::OtherIp, {}};
    // Copied first, because erase invalidates the iterator.
    Removal removal{RemoveOutcome::Removed, *it};
    m_clients.erase(it);
    return removal;
}

// The pointer leads into m_clients, so don't keep it across add, remove or advance.
const OnlineClient* ClientRegistry::find(QByteArrayView mac) const
{
    for (const OnlineClient& client : m_clients) {
        if (client.mac == mac)
            return &client;
    }
    return nullptr;
}

QList<OnlineClient> ClientRegistry::advance(qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return {};
    // Splitting the time avoids one large product, and the remainder carries fractions over. At
    // 1500 bytes per second, 2001 ms give 3000 bytes plus 1500 thousandths: 3001 bytes are counted
    // and 500 thousandths wait for the next call.
    const qint64 wholeSeconds = elapsedMs / 1000;
    const qint64 restMs = elapsedMs % 1000;
    QList<OnlineClient> dropped;
    for (OnlineClient& client : m_clients) {
        const qint64 rate = client.maxBytesPerSecond >= 0
                                ? std::min(m_bytesPerSecond, client.maxBytesPerSecond)
                                : m_bytesPerSecond;
        qint64 wholeBytes = 0;
        if (__builtin_mul_overflow(rate, wholeSeconds, &wholeBytes))
            wholeBytes = kInt64Max;
        client.onlineMs = saturatingAdd(client.onlineMs, elapsedMs);
        // Below 1000 ms the product stays far inside 64 bits (rate is capped).
        const qint64 milliBytes = rate * restMs + client.byteRemainder;
        client.bytesUsed = saturatingAdd(saturatingAdd(client.bytesUsed, wholeBytes), milliBytes / 1000);
        client.byteRemainder = milliBytes % 1000;
    }
    // The stable partition keeps the order of admission among both the remaining and the dropped
    // clients.
    const auto firstGone =
        std::stable_partition(m_clients.begin(), m_clients.end(),
                              [](const OnlineClient& c) { return !c.quotaUsedUp() && !c.timeUsedUp(); });
    for (auto it = firstGone; it != m_clients.end(); ++it)
        dropped.append(*it);
    m_clients.erase(firstGone, m_clients.end());
    return dropped;
}

} // namespace varnel::routersim
