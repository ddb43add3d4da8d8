#pragma once

#include <chrono>

namespace varnel {

class HttpConnection;

// What a connection asks of the listener that accepted it. A connection closed inside its hook is told when
// the listener goes (HttpConnection::detach) and then cleans up after itself.
class HttpConnectionOwner
{
public:
    // Whether a turn that began at start has used up its time.
    virtual bool turnSpent(std::chrono::steady_clock::time_point start) const = 0;
    // Call HttpConnection::resumeTurn() soon, after the other connections' events.
    virtual void wantTurn(HttpConnection& connection) = 0;
    // The socket is closed: no events for it any more. inHook: it is finished later.
    virtual void connectionClosed(HttpConnection& connection, bool inHook) = 0;
    // Closed and out of its hook: delete it soon.
    virtual void connectionFinished(HttpConnection& connection) = 0;

protected:
    ~HttpConnectionOwner() = default;
};

} // namespace varnel
