#include "platform/FileLock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

constexpr std::chrono::milliseconds kRetryEvery{5};

QString systemError(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

FileLock::FileLock(const QString& lockPath, std::chrono::milliseconds wait)
    : m_path(QFile::encodeName(lockPath))
{
    // Polled rather than blocking, so a writer that hangs holding the lock cannot hold us for ever.
    const QDeadlineTimer deadline(wait);
    while (true) {
        // O_NOFOLLOW: a link planted in place of the lock file must not make us create or lock another file.
        const int fd =
            ::open(m_path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            m_error = systemError(QStringLiteral("Cannot open the lock file"), lockPath, errno);
            return;
        }
        bool locked = false;
        int error = 0;
        while (!locked) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || deadline.hasExpired())
                break;
            std::this_thread::sleep_for(kRetryEvery);
        }
        if (!locked) {
            ::close(fd);
            m_error = error == EWOULDBLOCK
                          ? QStringLiteral("\"%1\" is still locked by another program after %2 s")
                                .arg(lockPath)
                                .arg(double(wait.count()) / 1000)
                          : systemError(QStringLiteral("Cannot lock"), lockPath, error);
            return;
        }
        // The holder before us removes the lock file as it lets go: a lock on a file that no longer has
        // the name locks nothing, so try again on the name's current file.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(m_path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

FileLock::~FileLock()
{
    if (m_fd < 0)
        return;
    // Removed while still held: a waiter that then gets the old file finds the name gone and tries
    // again. Closing the only descriptor of the open file releases its flock.
    ::unlink(m_path.constData());
    ::close(m_fd);
}

} // namespace varnel
