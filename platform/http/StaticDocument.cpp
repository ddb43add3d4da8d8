/*
 * Opens a regular file below a root folder and holds its descriptor, size and modification time
 * together. open() completes folder paths with the default document, openBelow() does the confined
 * open, and fstat on the resulting descriptor supplies the metadata, so it describes the very file
 * that was opened. readSmall() relies on that size. The descriptor has one owner at a time: a move
 * or takeFd() leaves -1 behind, which the destructor skips.
 */
#include "platform/http/StaticDocument.h"

#include "platform/http/DocumentFolder.h"
#include "platform/http/HttpDocumentPath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace varnel {

namespace {

// The canonical form of a path: every symbolic link followed. Empty when it does not exist.
QByteArray canonicalPath(const QByteArray& path)
{
    // With a null buffer realpath allocates the result itself, so it must be released with free,
    // not delete.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

QByteArray joinRelative(const QByteArray& folder, const QByteArray& name)
{
    // An empty folder must not yield "/name": that is an absolute path, which RESOLVE_BENEATH
    // refuses.
    return folder.isEmpty() ? name : folder + '/' + name;
}

// The kernel checks every step (RESOLVE_BENEATH); older kernels get the same test on the canonical paths.
StaticDocument::State openBelow(int rootFd, const QByteArray& root, const QByteArray& relative, int& fd,
                                bool kernelCheck)
{
    using State = StaticDocument::State;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; open() turns away anything
    // but a regular file afterwards.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long opened =
        kernelCheck ? ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how) : -1;
    if (opened >= 0) {
        fd = int(opened);
        return State::Opened;
    }
    // EXDEV reports a step out of the root; ELOOP a magic link or too many symbolic links.
    if (kernelCheck && (errno == EXDEV || errno == ELOOP))
        return State::Outside;
    // Only ENOSYS, a kernel without openat2, goes on to the path comparison. Other errors, a
    // denied permission among them, count as missing.
    if (kernelCheck && errno != ENOSYS)
        return State::Missing;

    const QByteArray canonical = canonicalPath(root + '/' + relative);
    const QByteArray canonicalRoot = canonicalPath(root);
    if (canonical.isEmpty() || canonicalRoot.isEmpty())
        return State::Missing;
    // The closing slash matters: with the root "/srv/www", a bare prefix test would also accept
    // "/srv/www2/a". The root "/" already ends with one.
    if (!canonical.startsWith(canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/'))
        return State::Outside;
    fd = ::open(canonical.constData(), flags | O_NOFOLLOW);
    return fd >= 0 ? State::Opened : State::Missing;
}

} // namespace

StaticDocument StaticDocument::open(DocumentFolder& folder, const HttpDocumentPath& document,
                                    const QByteArray& defaultDoc, bool kernelCheck)
{
    StaticDocument result;
    if (!document.belowExactly) {
        result.m_state = State::Outside;
        return result;
    }
    result.m_relative = document.relative().toByteArray();
    struct stat status
    {
    };
    bool statted = false;
    const QByteArray& root = folder.path();
    const int rootFd = folder.descriptor();
    if (rootFd >= 0) {
        // A path known to name a folder gets the default document at once, which saves opening the
        // folder first.
        const bool namesFolder = document.namesDirectory || result.m_relative.isEmpty();
        if (namesFolder)
            result.m_relative = joinRelative(result.m_relative, defaultDoc);
        result.m_state = openBelow(rootFd, root, result.m_relative, result.m_fd, kernelCheck);
        // The status of a file opened at the first try serves below too: one fstat a request.
        statted = !namesFolder && result.m_state == State::Opened && ::fstat(result.m_fd, &status) == 0;
        // A path without a closing slash may still be a folder. Its descriptor is closed before
        // the second try overwrites m_fd, and statted is reset so that the check below reads the
        // status of the new file.
        if (statted && S_ISDIR(status.st_mode)) {
            ::close(result.m_fd);
            result.m_fd = -1;
            statted = false;
            result.m_relative = joinRelative(result.m_relative, defaultDoc);
            result.m_state = openBelow(rootFd, root, result.m_relative, result.m_fd, kernelCheck);
        }
    }
    // status is read only after a successful fstat, here or above. A folder named like the default
    // document ends here as missing.
    if (result.m_state == State::Opened &&
        ((!statted && ::fstat(result.m_fd, &status) != 0) || !S_ISREG(status.st_mode)))
        result.m_state = State::Missing;
    if (result.m_state != State::Opened) {
        if (result.m_fd >= 0)
            ::close(result.m_fd);
        result.m_fd = -1;
        return result;
    }
    result.m_size = qint64(status.st_size);
    result.m_modified = status.st_mtime;
    return result;
}

StaticDocument::StaticDocument(StaticDocument&& other) noexcept
    : m_state(other.m_state), m_relative(std::move(other.m_relative)), m_size(other.m_size),
      m_modified(other.m_modified), m_fd(std::exchange(other.m_fd, -1))
{
}

StaticDocument& StaticDocument::operator=(StaticDocument&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_state = other.m_state;
        m_relative = std::move(other.m_relative);
        m_size = other.m_size;
        m_modified = other.m_modified;
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

StaticDocument::~StaticDocument()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArrayView StaticDocument::readSmall(char* buffer, qsizetype capacity) const
{
    if (m_fd < 0 || m_size <= 0 || m_size > capacity)
        return {};
    ssize_t got;
    do {
        // pread leaves the file offset alone, so the descriptor can still be sent from its start.
        // If the file has grown, the bytes read still match m_size.
        got = ::pread(m_fd, buffer, size_t(m_size), 0);
    } while (got < 0 && errno == EINTR);
    return got == m_size ? QByteArrayView(buffer, got) : QByteArrayView();
}

int StaticDocument::takeFd()
{
    return std::exchange(m_fd, -1);
}

} // namespace varnel
