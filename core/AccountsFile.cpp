/*
 * Converts account entries to text lines and back, and reads and changes the file that holds them.
 * Loading runs from read through parse to parseLine, which drops a line that breaks a rule without
 * reporting it, so fieldProblem is the place to learn the reason before formatLine builds an
 * entry. Writers resolve or take the path, hold WriterLock while they work, and hand the bytes to
 * AtomicFile, whose failures become Error. appendLine is an update with a small edit, and read
 * alone opens the file without the lock.
 */
#include "core/AccountsFile.h"

#include "core/Error.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/Text8.h"

#include <QFile>

namespace varnel::AccountsFile {

namespace {

bool hasForbiddenByte(QByteArrayView field)
{
    for (const char c : field) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as below 0x20;
        // the cast keeps names with such bytes allowed.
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

} // namespace

std::optional<TUsers> parseLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // The empty test must come first, since front() needs at least one byte.
    if (line.isEmpty() || line.front() == '#' || trim8(line).isEmpty())
        return std::nullopt;
    // split keeps empty parts, so "bob:h:::0:60" still has six fields, with download and upload
    // empty. A ':' inside a field makes seven and the line is dropped.
    const QList<QByteArray> fields = line.toByteArray().split(':');
    if (fields.size() != kFieldCount)
        return std::nullopt;
    if (trim8(fields[0]).isEmpty() || fields[1].isEmpty())
        return std::nullopt;
    const auto quota = parseInt64(fields[4]);
    const auto time = parseUInt32(fields[5]);
    // Tests whether a number was read, not its value: a quota or time of 0 is accepted.
    if (!quota || !time)
        return std::nullopt;
    return TUsers{fields[0], fields[1], fields[2], fields[3], *quota, *time};
}

QList<TUsers> parse(QByteArrayView bytes, qsizetype maxEntries)
{
    QList<TUsers> accounts;
    qsizetype start = 0;
    // Only accepted entries count towards maxEntries: with a limit of 7, three comments followed
    // by nine entries give the first seven entries.
    while (start < bytes.size() && (maxEntries < 0 || accounts.size() < maxEntries)) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (auto account = parseLine(bytes.sliced(start, end - start)))
            accounts.append(std::move(*account));
        // Steps over the LF. For "a\nb" the ends are 1 and 3, so start goes 0, 2, 4 and the loop
        // stops, with the unterminated last line included.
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
    // Relies on the empty check above, as front() needs a byte.
    if (user.front() == '#')
        return QStringLiteral("The user name must not begin with '#' (such lines are comments)");
    if (!parseInt64(quota))
        return QStringLiteral("The quota '%1' is not a signed 64-bit decimal integer").arg(display(quota));
    if (!parseUInt32(time))
        return QStringLiteral("The time '%1' is not an unsigned 32-bit decimal integer").arg(display(time));
    return {};
}

// Checks nothing itself. User "bob", hash "h", limits "10" and "5", quota 0 and time 60 give
// "bob:h:10:5:0:60" and an LF.
QByteArray formatLine(const TUsers& account)
{
    return account.UserName + ':' + account.PasswordHash + ':' + account.Download + ':' + account.Upload +
           ':' + QByteArray::number(account.Quota) + ':' + QByteArray::number(account.Time) + '\n';
}

namespace {

// The lock every writer of the file at target holds, with the leftovers of dead writers cleared.
class WriterLock
{
public:
    // Keep the object in a named local: an unnamed temporary would be destroyed at the end of its
    // own statement, before the file is touched.
    explicit WriterLock(const QString& target) : m_lock(AtomicFile::lockPathFor(target))
    {
        if (!m_lock.isLocked())
            throw Error(m_lock.errorString());
        // Only after the lock is held, because until then a temporary file could belong to a
        // writer still at work.
        AtomicFile::removeStaleTemporaries(target);
    }

private:
    FileLock m_lock;
};

void replace(const QString& path, const QByteArray& bytes)
{
    if (const AtomicFile::Result result = AtomicFile::replace(path, bytes); !result.done())
        throw Error(result.reason);
}

QString writeTarget(const QString& path)
{
    QString reason;
    const QString target = AtomicFile::writeTarget(path, reason);
    if (target.isEmpty())
        throw Error(reason);
    return target;
}

} // namespace

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    const WriterLock lock(writeTarget(path));
    replace(path, bytes);
}

void createAtomically(const QString& path, const QByteArray& bytes)
{
    const WriterLock lock(path);
    const AtomicFile::Result result = AtomicFile::create(path, bytes);
    // The answer comes from the create step itself, so no gap lies between a check for the file
    // and its making.
    if (result.status == AtomicFile::Status::Exists)
        throw Error(QStringLiteral("The file \"%1\" already exists; it is left unchanged").arg(path));
    if (!result.done())
        throw Error(result.reason);
}

namespace {

// The bytes of target, which the caller holds the lock of; nothing when it is missing.
std::optional<QByteArray> readTarget(const QString& target, const QString& path)
{
    QFile file(target);
    // Missing and unreadable are kept apart: if an unreadable file passed for an empty one, update
    // would replace its entries with the new edit alone.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so without this check update could write back
    // a shortened file.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace

void update(const QString& path, const std::function<void(QByteArray& bytes)>& change)
{
    // The lock path comes from the resolved target, so updates through a link and updates by the
    // file's own name share one lock.
    const QString target = writeTarget(path);
    const WriterLock lock(target);
    QByteArray bytes = readTarget(target, path).value_or(QByteArray());
    // Runs with the lock held, so other writers wait until change returns.
    change(bytes);
    replace(target, bytes);
}

std::optional<QByteArray> readLocked(const QString& path)
{
    const QString target = writeTarget(path);
    // This is the writers' lock, so a read also clears stale temporaries.
    const WriterLock lock(target);
    return readTarget(target, path);
}

void appendLine(const QString& path, const QByteArray& line)
{
    update(path, [&line](QByteArray& bytes) {
        // Without the added LF the new entry would join an unterminated last line; two entries of
        // six fields would become one line of eleven, and parseLine would drop both.
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += '\n';
        bytes += line;
    });
}

} // namespace varnel::AccountsFile
