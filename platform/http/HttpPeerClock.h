#pragma once

#include <chrono>

namespace varnel {

// The times a connection keeps of its peer: when its current turn began, since when part of a request
// head has waited for the rest, and when its pending answer last moved.
class HttpPeerClock
{
public:
    using Clock = std::chrono::steady_clock;

    void startTurn() { m_turnStart = Clock::now(); }
    bool turnSpent(std::chrono::nanoseconds budget) const { return Clock::now() - m_turnStart >= budget; }

    // After the input has been worked through: unfinished tells whether part of a request still waits.
    void noteHead(bool unfinished);
    void headDone() { m_headSince = {}; }
    bool headStalled(Clock::time_point now, std::chrono::milliseconds timeout) const;

    void sendMoved() { m_sendSince = Clock::now(); }
    // Whether pending output has not moved for timeout; the kernel's queue of socketFd shrinking counts as
    // movement even while our own queue waits for the kernel to report room.
    bool sendStalled(int socketFd, Clock::time_point now, std::chrono::milliseconds timeout);

private:
    Clock::time_point m_turnStart;
    Clock::time_point m_headSince; // zero when no head is unfinished
    Clock::time_point m_sendSince;
    int m_kernelQueued = -1; // the socket's unsent bytes at the last look
};

} // namespace varnel
