/*
 * Keeps two steady-clock marks that callers compare with their own now; a zero head mark means
 * that no head is owed.
 */
#include "platform/http/HttpPeerClock.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace varnel {

void HttpPeerClock::awaitHead()
{
    // A running mark is kept, so repeated calls cannot extend the peer's time.
    if (m_headSince == Clock::time_point())
        m_headSince = Clock::now();
}

bool HttpPeerClock::headStalled(Clock::time_point now, std::chrono::milliseconds timeout) const
{
    return m_headSince != Clock::time_point() && now - m_headSince >= timeout;
}

void HttpPeerClock::noteKernelQueue(int socketFd, Clock::time_point now)
{
    int queued = 0;
    // The first successful look differs from the initial -1 and so counts as movement.
    if (::ioctl(socketFd, SIOCOUTQ, &queued) == 0 && queued != m_kernelQueued) {
        m_kernelQueued = queued;
        m_sendSince = now;
    }
}

} // namespace varnel
