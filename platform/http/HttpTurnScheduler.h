#pragma once

#include <QtGlobal>

#include <chrono>
#include <utility>
#include <vector>

namespace varnel {

// The turns of a listener's connections: how long one may hold the thread, and which wait for a further
// turn. A request is never cut, so a costly one (a password check) ends its connection's turn by itself.
class HttpTurnScheduler
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kTurnBudget{4};

    void setBudget(std::chrono::nanoseconds budget) { m_budget = budget; }
    bool spent(Clock::time_point start) const { return Clock::now() - start >= m_budget; }

    // Queues a further turn of the connection filed under fd with serial; true when the queue was empty,
    // so that the caller arranges a run.
    bool queue(int fd, quint64 serial);
    // The queued turns in their order, by fd and serial (a connection may close meanwhile); empties the
    // queue.
    std::vector<std::pair<int, quint64>> take();

private:
    std::chrono::nanoseconds m_budget = kTurnBudget;
    std::vector<std::pair<int, quint64>> m_queued;
};

} // namespace varnel
