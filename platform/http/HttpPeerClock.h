#pragma once

#include <chrono>

namespace varnel {

// The times a connection keeps of its peer: since when part of a request head has waited for the rest, and
// when its pending answer last moved.
class HttpPeerClock
{
public:
    using Clock = std::chrono::steady_clock;

    // After the input has been worked through: unfinished tells whether part of a request still waits.
    void noteHead(bool unfinished);
    void headDone() { m_headSince = {}; }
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
    Clock::time_point m_headSince; // zero when no head is unfinished
    Clock::time_point m_sendSince;
    int m_kernelQueued = -1; // the socket's unsent bytes at the last look
};

} // namespace varnel
