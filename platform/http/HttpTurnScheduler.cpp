/*
 * Gathers waiting turns and hands them over by swap, so turns queued after a take form a new
 * batch.
 */
#include "platform/http/HttpTurnScheduler.h"

namespace varnel {

bool HttpTurnScheduler::queue(int fd, quint64 serial)
{
    m_queued.emplace_back(fd, serial);
    return m_queued.size() == 1;
}

std::vector<std::pair<int, quint64>> HttpTurnScheduler::take()
{
    std::vector<std::pair<int, quint64>> turns;
    turns.swap(m_queued);
    return turns;
}

} // namespace varnel
