#include "core/AccountsFile.h"

#include "core/Error.h"
#include "platform/Text8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::AccountsFile {

namespace {

bool hasForbiddenByte(QByteArrayView field)
{
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':' || byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

QString display(QByteArrayView text)
{
    return decodeForDisplay(text);
}

QString systemError(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile
{
public:
    explicit TempFile(const QString& targetPath)
    {
        const QFileInfo info(targetPath);
        m_path = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') +
                                   info.fileName() + QStringLiteral(".XXXXXX"));
        // mkstemp creates the file with mode 0600 and O_EXCL.
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            throw Error(
                systemError(QStringLiteral("Cannot create a temporary file beside"), targetPath, errno));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_released)
            ::unlink(m_path.constData());
    }

    void writeAndSync(const QByteArray& bytes, const QString& targetPath)
    {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Error(systemError(QStringLiteral("Cannot write"), targetPath, n < 0 ? errno : EIO));
            data += n;
            left -= n;
        }
        // mkstemp honours 0600 already; fchmod guards against an unusual umask-free platform.
        if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0 || ::fsync(m_fd) != 0)
            throw Error(systemError(QStringLiteral("Cannot write"), targetPath, errno));
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw Error(systemError(QStringLiteral("Cannot write"), targetPath, errno));
    }

    const char* path() const { return m_path.constData(); }
    void release() { m_released = true; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_released = false;
};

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

std::optional<TUsers> parseLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line.front() == '#' || trim8(line).isEmpty())
        return std::nullopt;
    const QList<QByteArray> fields = line.toByteArray().split(':');
    if (fields.size() != kFieldCount)
        return std::nullopt;
    if (trim8(fields[0]).isEmpty() || fields[1].isEmpty())
        return std::nullopt;
    const auto quota = parseInt64(fields[4]);
    const auto time = parseUInt32(fields[5]);
    if (!quota || !time)
        return std::nullopt;
    return TUsers{fields[0], fields[1], fields[2], fields[3], *quota, *time};
}

QList<TUsers> parse(QByteArrayView bytes, qsizetype maxEntries)
{
    QList<TUsers> accounts;
    qsizetype start = 0;
    while (start < bytes.size() && (maxEntries < 0 || accounts.size() < maxEntries)) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (auto account = parseLine(bytes.sliced(start, end - start)))
            accounts.append(std::move(*account));
        start = end + 1;
    }
    return accounts;
}

QList<TUsers> read(const QString& path, qsizetype maxEntries)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll(), maxEntries);
}

QString fieldProblem(QByteArrayView user, QByteArrayView download, QByteArrayView upload,
                     QByteArrayView quota, QByteArrayView time)
{
    const std::pair<const char*, QByteArrayView> fields[] = {
        {"user name", user}, {"download", download}, {"upload", upload}, {"quota", quota}, {"time", time}};
    for (const auto& [name, value] : fields) {
        if (hasForbiddenByte(value))
            return QStringLiteral("The %1 must not contain ':' or control characters such as a line end")
                .arg(QLatin1String(name));
    }
    if (trim8(user).isEmpty())
        return QStringLiteral("The user name must not be empty");
    if (trim8(user) != user)
        return QStringLiteral("The user name must not begin or end with blanks");
    if (user.front() == '#')
        return QStringLiteral("The user name must not begin with '#' (such lines are comments)");
    if (!parseInt64(quota))
        return QStringLiteral("The quota '%1' is not a signed 64-bit decimal integer").arg(display(quota));
    if (!parseUInt32(time))
        return QStringLiteral("The time '%1' is not an unsigned 32-bit decimal integer").arg(display(time));
    return {};
}

QByteArray formatLine(const TUsers& account)
{
    return account.UserName + ':' + account.PasswordHash + ':' + account.Download + ':' + account.Upload +
           ':' + QByteArray::number(account.Quota) + ':' + QByteArray::number(account.Time) + '\n';
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    TempFile temp(path);
    temp.writeAndSync(bytes, path);
    if (::rename(temp.path(), QFile::encodeName(path).constData()) != 0)
        throw Error(systemError(QStringLiteral("Cannot replace"), path, errno));
    temp.release();
    syncFolderOf(path);
}

void createAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    TempFile temp(path);
    temp.writeAndSync(bytes, path);
    // link() never replaces an existing name, so a file that appears meanwhile is not lost.
    if (::link(temp.path(), target.constData()) != 0) {
        if (errno == EEXIST)
            throw Error(QStringLiteral("The file \"%1\" already exists; it is left unchanged").arg(path));
        throw Error(systemError(QStringLiteral("Cannot create"), path, errno));
    }
    syncFolderOf(path);
}

void appendLine(const QString& path, const QByteArray& line)
{
    QByteArray bytes;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        file.close();
    }
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes += '\n';
    bytes += line;
    writeAtomically(path, bytes);
}

} // namespace varnel::AccountsFile
