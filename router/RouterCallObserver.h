#pragma once

#include "router/RouterReply.h"
#include "router/RouterRequest.h"

#include <QByteArray>
#include <QDateTime>

namespace varnel {

// What one router call did, as the caller cannot see it: the reply bytes alone hide a refused
// connection, a 500 or a redirect.
struct RouterCallRecord
{
    enum class Outcome
    {
        Complete,      // the final reply arrived whole
        NotHttp,       // a URL that cannot be fetched over http
        ConnectFailed, // unknown host, refused or failed connection
        Broken,        // the connection closed before the reply was complete
        BadReply,      // not an HTTP reply
        TimedOut,      // the call's time limit struck
        Abandoned,     // the program is shutting down
        TooLarge,      // the body ran past kMaxRouterReplyBytes; refused, read as the empty reply
    };
    // Why a ConnectFailed call found no router.
    enum class ConnectFailure
    {
        None,
        UnknownHost,
        Refused,
        Unreachable,
        Other,
    };

    RouterRequest request; // what was asked, and its URL
    RouterReply reply;     // what arrived, time limit or not, and what it says
    Outcome outcome = Outcome::Complete;
    int statusCode = 0; // of the final reply; 0 when no header arrived
    int relocations = 0;
    QDateTime finishedAt;  // wall clock, for people
    qint64 startedMs = 0;  // steady clock, for sums
    qint64 finishedMs = 0; // when the caller took the reply up
    // Of finishedMs - startedMs, the time the finished call waited for calls nested in its wait to
    // return: not the router's.
    qint64 heldMs = 0;
    qint64 timeLimitMs = 0;     // the time limit that was set
    qint64 announcedBytes = -1; // the body length the reply's header announced; -1 for none
    ConnectFailure connectFailure = ConnectFailure::None;

    // How long the router took: the call's own time, calls nested in its wait left out.
    qint64 replyMs() const { return finishedMs - startedMs - heldMs; }
    // Numbers (from 1, never reused) of the lines where the call's entries begin in the two logs, so a
    // finding can point at them after older lines were dropped; 0 when nothing was logged.
    qint64 requestLine = 0;
    qint64 responseLine = 0;
};

// Told of every router call once its reply is in the logs. Must not throw and must not wait.
class RouterCallObserver
{
public:
    virtual ~RouterCallObserver() = default;
    virtual void routerCallFinished(const RouterCallRecord& call) = 0;
};

} // namespace varnel
