#include "router/RouterCalls.h"

#include "core/TSettings.h"
#include "platform/Text8.h"
#include "platform/http/HttpClient.h"
#include "router/RouterCallObserver.h"
#include "router/TrafficLog.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace varnel {

namespace {

// The record repeats the client's outcomes so that observers need not know the client.
static_assert(int(RouterCallRecord::Outcome::Complete) == int(HttpClient::Outcome::Complete) &&
              int(RouterCallRecord::Outcome::NotHttp) == int(HttpClient::Outcome::NotHttp) &&
              int(RouterCallRecord::Outcome::ConnectFailed) == int(HttpClient::Outcome::ConnectFailed) &&
              int(RouterCallRecord::Outcome::Broken) == int(HttpClient::Outcome::Broken) &&
              int(RouterCallRecord::Outcome::BadReply) == int(HttpClient::Outcome::BadReply) &&
              int(RouterCallRecord::Outcome::TimedOut) == int(HttpClient::Outcome::TimedOut) &&
              int(RouterCallRecord::Outcome::Abandoned) == int(HttpClient::Outcome::Abandoned));

RouterCallRecord::ConnectFailure connectFailureOf(QAbstractSocket::SocketError error)
{
    using Failure = RouterCallRecord::ConnectFailure;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return Failure::UnknownHost;
    case QAbstractSocket::ConnectionRefusedError:
        return Failure::Refused;
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return Failure::Unreachable;
    default:
        break;
    }
    return Failure::Other;
}

} // namespace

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

RouterReply RouterCalls::FetchRouterReply(const RouterRequest& request)
{
    try {
        RouterCallRecord record;
        record.requestLine = m_requestLog.endLineNumber() + 1;
        m_requestLog.appendEntry(request.url);
        QByteArray reply;
        bool timedOut = false;
        bool tooLarge = false;
        {
            HttpClient client;
            client.setTimeLimit(m_timeLimit);
            // One byte past the bound tells a body at the bound from a longer one.
            client.setMaxBodyBytes(kMaxRouterReplyBytes + 1);
            const std::shared_ptr<bool> alive = m_alive;
            QElapsedTimer clock;
            clock.start();
            record.startedMs = clock.msecsSinceReference();
            reply = client.get(request.url);
            timedOut = client.outcome() == HttpClient::Outcome::TimedOut;
            tooLarge = reply.size() > kMaxRouterReplyBytes;
            if (!*alive)
                // the logs may be gone with this object
                return timedOut || tooLarge ? RouterReply() : RouterReply::read(request.kind, reply);
            // Read off the clock as the start and the client's end were, not added up: a sum of two
            // truncated figures can fall a millisecond short of a nested call's end.
            QElapsedTimer end;
            end.start();
            record.finishedMs = end.msecsSinceReference();
            record.heldMs = std::clamp<qint64>(record.finishedMs - client.finishedMs(), 0,
                                               record.finishedMs - record.startedMs);
            record.timeLimitMs = m_timeLimit.count();
            record.announcedBytes = client.announcedBodyBytes().value_or(-1);
            record.outcome = tooLarge ? RouterCallRecord::Outcome::TooLarge
                                      : static_cast<RouterCallRecord::Outcome>(client.outcome());
            if (record.outcome == RouterCallRecord::Outcome::ConnectFailed)
                record.connectFailure = connectFailureOf(client.connectError());
            record.statusCode = client.statusCode();
            record.relocations = client.relocationCount();
        }
        record.responseLine = m_responseLog.endLineNumber() + 1;
        m_responseLog.appendEntry(reply);
        // What arrived before the time limit is logged but never acted on: a cut reply may still read
        // as a verdict ("Logged In" before the rest of a body that never came).
        RouterReply read;
        if (!tooLarge && (!timedOut || (m_observer && reply.size() <= kMaxCutReplyRead)))
            read = RouterReply::read(request.kind, reply);
        else
            read.body = reply;
        if (m_observer) {
            record.request = request;
            record.reply = read;
            record.finishedAt = QDateTime::currentDateTime();
            m_observer->routerCallFinished(record);
        }
        if (timedOut || tooLarge)
            return {};
        return read;
    } catch (const std::exception&) {
        // Only resource exhaustion gets here; the caller reads an empty reply.
        return {};
    }
}

} // namespace varnel
