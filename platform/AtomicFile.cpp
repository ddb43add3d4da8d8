/*
 * Gives a path its new content in one step: replace and create both write a temporary file beside
 * the target, sync it, bring it to the final name with rename or link, and then sync the folder.
 * TempFile owns the descriptor and the temporary name, so an early return on failure cleans up
 * both. writeTarget settles beforehand where a write through a symbolic link lands. lockPathFor
 * and removeStaleTemporaries serve writers that coordinate through a lock file; nothing here takes
 * that lock itself.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::AtomicFile {

namespace {

// All three texts go in through one arg call, so a "%2" inside a path is not taken for a
// placeholder.
QString systemError(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

Result failed(QString reason)
{
    return Result{Status::Failed, std::move(reason)};
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile
{
public:
    explicit TempFile(const QString& targetPath)
    {
        // The target's own folder is used because rename and link work only within one file
        // system. A target "/a/users" gives the template "/a/.users.varnel-tmp.XXXXXX", whose last
        // six characters mkstemp overwrites in m_path.
        const QFileInfo info(targetPath);
        m_path =
            QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                              QLatin1String(kTemporaryMarker) + QStringLiteral("XXXXXX"));
        // mkstemp creates the file with mode 0600 and O_EXCL.
        m_fd = ::mkstemp(m_path.data());
        // Kept apart from m_fd, which returns to -1 once writeAndSync closes the file while the
        // name still has to be removed.
        m_created = m_fd >= 0;
        if (!m_created)
            m_error = systemError(QStringLiteral("Cannot create a temporary file beside"), targetPath, errno);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_released)
            ::unlink(m_path.constData());
    }

    // Empty when the bytes are on disk and the descriptor closed, else the reason.
    QString writeAndSync(const QByteArray& bytes, const QString& targetPath, unsigned mode = 0600)
    {
        if (!m_error.isEmpty())
            return m_error;
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes no bytes sets no errno, so it is reported as EIO instead of being
            // retried for ever.
            if (n <= 0)
                return systemError(QStringLiteral("Cannot write"), targetPath, n < 0 ? errno : EIO);
            data += n;
            left -= n;
        }
        // mkstemp honours 0600 already; fchmod guards against an unusual umask-free platform.
        if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0 || ::fsync(m_fd) != 0)
            return systemError(QStringLiteral("Cannot write"), targetPath, errno);
        // Forgotten before the close, so that the destructor does not close the same number again,
        // even when close reports an error.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return systemError(QStringLiteral("Cannot write"), targetPath, errno);
        return {};
    }

    const char* path() const { return m_path.constData(); }
    void release() { m_released = true; }

private:
    QByteArray m_path;
    QString m_error;
    int m_fd = -1;
    bool m_created = false;
    bool m_released = false;
};

// Best effort: the file already has its name by now, so a folder that cannot be opened or synced
// does not turn the write into a failure.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Result replace(const QString& path, const QByteArray& bytes, Link link, unsigned mode)
{
    QString reason;
    // Renaming over a link replaces the link, and the file it leads to would never change.
    const QString target = link == Link::Follow ? writeTarget(path, reason) : path;
    if (target.isEmpty())
        return failed(reason);
    // Built beside the resolved target, not beside the link, which may lie on another file system.
    // Error texts still name the path the caller gave.
    TempFile temp(target);
    if (reason = temp.writeAndSync(bytes, path, mode); !reason.isEmpty())
        return failed(std::move(reason));
    if (::rename(temp.path(), QFile::encodeName(target).constData()) != 0)
        return failed(systemError(QStringLiteral("Cannot replace"), path, errno));
    // The temporary name went away with the rename, so the destructor has nothing left to unlink.
    temp.release();
    syncFolderOf(target);
    return {};
}

Result create(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // Not released even on success: link gives the file a second name, and the destructor then
    // drops the temporary one.
    TempFile temp(path);
    if (QString reason = temp.writeAndSync(bytes, path); !reason.isEmpty())
        return failed(std::move(reason));
    // link() never replaces an existing name, so a file that appears meanwhile is not lost.
    if (::link(temp.path(), target.constData()) != 0) {
        if (errno == EEXIST)
            return Result{Status::Exists, systemError(QStringLiteral("Cannot create"), path, errno)};
        return failed(systemError(QStringLiteral("Cannot create"), path, errno));
    }
    syncFolderOf(path);
    return {};
}

QString writeTarget(const QString& path, QString& reason)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    // A path that does not exist yet also comes back unchanged, which is what lets replace create
    // a new file.
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char* const resolved = ::realpath(encoded.constData(), nullptr);
    if (resolved == nullptr) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        reason = error == ENOENT
                     ? QStringLiteral("\"%1\" is a symbolic link to a file that does not exist; it is left "
                                      "unchanged")
                           .arg(path)
                     : systemError(QStringLiteral("Cannot follow the symbolic link"), path, error);
        return {};
    }
    const QString target = QFile::decodeName(resolved);
    std::free(resolved);
    return target;
}

QString lockPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
           QStringLiteral(".lock");
}

int removeStaleTemporaries(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1String(kTemporaryMarker);
    constexpr qsizetype kRandomPart = 6; // what mkstemp puts in place of XXXXXX
    const QDir folder(info.absolutePath());
    int removed = 0;
    // Hidden is needed because the temporary names begin with a dot.
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        // The exact length keeps out longer names that merely share the prefix: for "users" the
        // prefix has 18 characters, so only names of 24 match.
        if (!name.startsWith(prefix) || name.size() != prefix.size() + kRandomPart)
            continue;
        const QByteArray file = QFile::encodeName(folder.filePath(name));
        struct stat status = {};
        // Only regular files of our own: a writer of another user is never ours to clean up after.
        if (::lstat(file.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        if (::unlink(file.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace varnel::AtomicFile
