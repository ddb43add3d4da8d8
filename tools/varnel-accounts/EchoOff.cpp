/*
 * Clears ECHO and sets ECHONL in a copy of the terminal's settings; the destructor restores the
 * saved ones only if both calls succeeded.
 */
#include "tools/varnel-accounts/EchoOff.h"

namespace varnel {

EchoOff::EchoOff(int fd) : m_fd(fd)
{
    m_active = ::tcgetattr(fd, &m_saved) == 0;
    if (m_active) {
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
}

EchoOff::~EchoOff()
{
    if (m_active)
        ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
}

} // namespace varnel
