#pragma once

#include <chrono>

namespace varnel {

// The times a connection keeps of its peer: since when it has owed a request head (from the accept, and from
// the end of each answer), and when its pending answer last moved.
class HttpPeerClock
{
public:
    using Clock = std::chrono::steady_clock;

    HttpPeerClock() : m_headSince(Clock::now()) {}

    // A whole head has arrived: the next one is owed once its answer has gone out.
    void headDone() { m_headSince = {}; }
    // The answers have gone out; the peer owes the next head from now on, unless it already did.
    void awaitHead();
    // The time since which a head has been owed, or zero.
    Clock::time_point headOwedSince() const { return m_headSince; }
    bool headStalled(Clock::time_point now, std::chrono::milliseconds timeout) const;

    void sendMoved() { m_sendSince = Clock::now(); }
    // The kernel's queue of socketFd shrinking counts as movement even while our own queue waits for the
    // kernel to report room.
    void noteKernelQueue(int socketFd, Clock::time_point now);
    // Whether pending output has not moved for timeout.
    bool sendStalled(Clock::time_point now, std::chrono::milliseconds timeout) const
    {
        return now - m_sendSince >= timeout;
    }

private:
    Clock::time_point m_headSince; // zero while a request of the peer is ours to answer
    Clock::time_point m_sendSince;
    int m_kernelQueued = -1; // the socket's unsent bytes at the last look
};

} // namespace varnel
