#pragma once

#include "router/RouterReply.h"
#include "router/RouterRequest.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace varnel {

struct TSettings;
class RouterCallObserver;
class TrafficLog;

// A router that accepts a call and never completes its reply must not hold the caller for ever.
constexpr std::chrono::milliseconds kRouterCallTimeLimit{10000};
// A router of seven accounts lists them in a few kilobytes. A larger body is not read past this bound:
// the call is refused (RouterCallRecord::Outcome::TooLarge) and read as the empty reply, so no reply can
// hold the thread while it is read and checked, or grow memory.
constexpr qsizetype kMaxRouterReplyBytes = 1024 * 1024;
// A reply cut by the time limit is read only for the observer, whose checks judge a larger one by its
// size alone.
constexpr qsizetype kMaxCutReplyRead = 1024 * 1024;

// Every exchange with the router: one GET per call, written into the request log when it starts and
// into the response log when it completes (so nested calls complete, and are logged, first).
class RouterCalls
{
public:
    RouterCalls(const TSettings& settings, TrafficLog& requestLog, TrafficLog& responseLog);
    ~RouterCalls();

    // The router URL setting without the bytes <= 0x20 at either end, read now.
    QByteArray routerBaseUrl() const;

    // The reply, read once for the request's entry; the empty reply when none was obtained or the time
    // limit struck (what arrived is logged all the same); a connection that broke early gives the body
    // received so far. Never throws. Waits in a nested event loop: handlers (and further calls) run
    // meanwhile.
    RouterReply FetchRouterReply(const RouterRequest& request);

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // Told of each call after its reply was logged; nullptr for none. Not owned.
    void setObserver(RouterCallObserver* observer) { m_observer = observer; }

private:
    const TSettings& m_settings;
    TrafficLog& m_requestLog;
    TrafficLog& m_responseLog;
    std::chrono::milliseconds m_timeLimit = kRouterCallTimeLimit;
    RouterCallObserver* m_observer = nullptr;
    // Lets a call that resumes after its wait notice that this object went away meanwhile.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace varnel
