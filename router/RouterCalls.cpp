#include "router/RouterCalls.h"

#include "core/TSettings.h"
#include "platform/Text8.h"
#include "platform/http/HttpClient.h"
#include "router/TrafficLog.h"

#include <exception>

namespace varnel {

RouterCalls::RouterCalls(const TSettings& settings, TrafficLog& requestLog, TrafficLog& responseLog)
    : m_settings(settings), m_requestLog(requestLog), m_responseLog(responseLog)
{
}

RouterCalls::~RouterCalls()
{
    *m_alive = false;
}

QByteArray RouterCalls::routerBaseUrl() const
{
    return trim8(m_settings.RouterURL);
}

QByteArray RouterCalls::FetchRouterReply(const QByteArray& url)
{
    try {
        m_requestLog.appendEntry(url);
        QByteArray reply;
        bool timedOut = false;
        {
            HttpClient client;
            client.setTimeLimit(m_timeLimit);
            const std::shared_ptr<bool> alive = m_alive;
            reply = client.get(url);
            timedOut = client.outcome() == HttpClient::Outcome::TimedOut;
            if (!*alive)
                return timedOut ? QByteArray() : reply; // the logs may be gone with this object
        }
        m_responseLog.appendEntry(reply);
        // What arrived before the time limit is logged but never acted on: a cut reply may still read
        // as a verdict ("Logged In" before the rest of a body that never came).
        if (timedOut)
            return {};
        return reply;
    } catch (const std::exception&) {
        // Only resource exhaustion gets here; the caller reads an empty reply.
        return {};
    }
}

} // namespace varnel
