/*
 * Writes numbered log lines to one file and splits them over rotated files when the size limit is
 * reached. append gathers lines into a chunk, writes it, and at the limit goes through rotate and
 * openCurrent before it continues. The segment list mirrors the files on disk: each entry holds a
 * line range and an age that rotate raises together with the renames. A negative m_fd is the
 * stopped state, both before open and after a failure.
 */
#include "server/LogFilesWriter.h"

#include "router/TrafficLog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat looks at the name itself, so a dangling link counts as existing and its name is not taken
// for free.
bool exists(const QString& path)
{
    struct stat status = {};
    return ::lstat(encoded(path).constData(), &status) == 0;
}

} // namespace

// The limits are clamped to at least one byte and no fewer than zero kept files. With zero kept
// files a rotation deletes the current file.
LogFilesWriter::LogFilesWriter(QString dir, QString fileName, qint64 maxBytes, int keptFiles)
    : m_dir(std::move(dir)), m_fileName(std::move(fileName)), m_maxBytes(std::max<qint64>(1, maxBytes)),
      m_keptFiles(std::max(0, keptFiles))
{
}

LogFilesWriter::~LogFilesWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString LogFilesWriter::path() const
{
    return QDir(m_dir).filePath(m_fileName);
}

QString LogFilesWriter::nameOfAge(int age) const
{
    return age == 0 ? m_fileName : m_fileName + QLatin1Char('.') + QString::number(age);
}

QString LogFilesWriter::open(qint64 firstLine)
{
    m_nextLine = firstLine;
    struct stat status = {};
    if (::lstat(encoded(path()).constData(), &status) == 0 && S_ISLNK(status.st_mode))
        return QStringLiteral("The log file %1 is a symbolic link; nothing is written through it")
            .arg(path());
    if (exists(path())) {
        if (QString error = rotate(); !error.isEmpty())
            return error;
    }
    if (QString error = openCurrent(); !error.isEmpty())
        return error;
    // Added only once the file exists, so no segment stands for a file that could not be created.
    m_segments.append({firstLine, 0, 0});
    return {};
}

// Shifts the older files up by one and the current one to ".1"; renaming moves a link itself, never
// what it leads to.
QString LogFilesWriter::rotate()
{
    const QDir dir(m_dir);
    // Runs from the oldest name down, so each rename finds its target free. With 4 kept files,
    // ".4" is deleted, ".3" becomes ".4", and last the bare name becomes ".1".
    for (int age = m_keptFiles; age >= 0; --age) {
        const QByteArray from = encoded(dir.filePath(nameOfAge(age)));
        if (!exists(dir.filePath(nameOfAge(age))))
            continue;
        const int result =
            age == m_keptFiles
                ? ::unlink(from.constData())
                : ::rename(from.constData(), encoded(dir.filePath(nameOfAge(age + 1))).constData());
        if (result != 0)
            return QStringLiteral("Cannot rotate the log file %1: %2")
                .arg(dir.filePath(nameOfAge(age)), systemError(errno));
    }
    for (Segment& segment : m_segments)
        ++segment.age;
    return {};
}

QString LogFilesWriter::openCurrent()
{
    // O_EXCL: the name was just moved aside, so a file or link there now was put there by someone else.
    m_fd = ::open(encoded(path()).constData(),
                  O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd < 0)
        return QStringLiteral("Cannot open the log file %1: %2").arg(path(), systemError(errno));
    m_size = 0;
    return {};
}

bool LogFilesWriter::writeAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A chunk holds whole lines only, so the size before it is a length to which the file can be
    // cut back.
    const qint64 wholeLines = m_size;
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before ftruncate can overwrite errno. A write that returns 0 sets no errno, so
            // EIO stands in.
            const int error = n < 0 ? errno : EIO;
            // The file ends with a whole line, as a reader expects.
            if (::ftruncate(m_fd, wholeLines) == 0)
                m_size = wholeLines;
            fail(QStringLiteral("Cannot write the log file %1: %2").arg(path(), systemError(error)));
            return false;
        }
        data += n;
        left -= n;
        m_size += n;
    }
    return true;
}

// The open segment ends at m_nextLine, which counts only lines of fully written chunks, so it
// claims no line that was cut off.
void LogFilesWriter::fail(const QString& reason)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_failure = reason;
    if (!m_segments.isEmpty() && m_segments.last().endLine == 0)
        m_segments.last().endLine = m_nextLine;
}

void LogFilesWriter::append(const TrafficLog& log, qint64 first, qint64 end)
{
    if (m_fd < 0)
        return;
    QByteArray chunk;
    qsizetype chunkLines = 0;
    const auto flush = [&] {
        const bool ok = chunk.isEmpty() || writeAll(chunk);
        if (ok)
            m_nextLine += chunkLines;
        chunk.clear();
        chunkLines = 0;
        return ok;
    };
    for (qint64 number = first; number < end; ++number) {
        const QByteArrayView line = log.lineByNumber(number);
        const qint64 lineBytes = line.size() + 1;
        // An empty file takes any line, so an oversized one cannot cause endless rotation. With a
        // limit of 100, 60 bytes written and 30 pending, a line of 9 characters and its newline
        // still fits; one of 10 rotates first.
        if (m_size + chunk.size() > 0 && m_size + chunk.size() + lineBytes > m_maxBytes) {
            // The pending lines belong to the old file, and writing them brings m_nextLine to the
            // first line of the new one.
            if (!flush())
                return;
            m_segments.last().endLine = m_nextLine;
            ::close(m_fd);
            // Cleared before rotating, so a failure there leaves the writer stopped and the
            // destructor does not close the descriptor twice.
            m_fd = -1;
            QString error = rotate();
            if (error.isEmpty())
                error = openCurrent();
            if (!error.isEmpty()) {
                m_failure = error;
                return;
            }
            m_segments.append({m_nextLine, 0, 0});
        }
        chunk += line;
        chunk += '\n';
        ++chunkLines;
    }
    flush();
}

QList<LogFileSegment> LogFilesWriter::segments() const
{
    QList<LogFileSegment> result;
    // A file rotated out of the kept range is deleted, but its line range stays listed with an
    // empty name: age 5 when 4 are kept.
    for (const Segment& s : m_segments)
        result.append({s.firstLine, s.endLine, s.age <= m_keptFiles ? nameOfAge(s.age) : QString()});
    return result;
}

} // namespace varnel
