/*
 * Caches one descriptor for the folder: a changed path or an age of kRecheck closes it, and
 * descriptor() opens the folder again when next asked.
 */
#include "platform/http/DocumentFolder.h"

#include <fcntl.h>
#include <unistd.h>

namespace varnel {

DocumentFolder::~DocumentFolder()
{
    close();
}

void DocumentFolder::setPath(const QByteArray& path)
{
    if (path == m_path)
        return;
    close();
    m_path = path;
    m_root = HttpDocumentRoot(path);
}

int DocumentFolder::descriptor(Clock::time_point now)
{
    if (m_fd >= 0 && now - m_opened < kRecheck)
        return m_fd;
    close();
    if (m_path.isEmpty())
        return -1;
    m_fd = ::open(m_path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_opened = now;
    // Failed opens count as well; m_fd is then -1.
    ++m_opening;
    return m_fd;
}

void DocumentFolder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace varnel
