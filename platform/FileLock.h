#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace varnel {

// An exclusive advisory lock (flock) on a lock file, held from construction until destruction. Every
// writer of a file that takes the same lock file runs one at a time; the kernel releases the lock of a
// writer that dies, so a crash never leaves it taken. The holder removes the lock file as it lets go, so
// none is left behind.
class FileLock
{
public:
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    // Creates lockPath (mode 0600) when missing, and waits up to wait for the lock.
    explicit FileLock(const QString& lockPath, std::chrono::milliseconds wait = kDefaultWait);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isLocked() const { return m_fd >= 0; }
    // Why the lock is not held, naming the lock file; empty when it is.
    const QString& errorString() const { return m_error; }

private:
    QByteArray m_path;
    int m_fd = -1;
    QString m_error;
};

} // namespace varnel
