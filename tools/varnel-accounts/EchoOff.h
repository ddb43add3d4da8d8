#pragma once

#include <termios.h>

namespace varnel {

// Switches a terminal's echo off for its lifetime (the line end still shows).
class EchoOff
{
public:
    explicit EchoOff(int fd);
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff();

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

} // namespace varnel
