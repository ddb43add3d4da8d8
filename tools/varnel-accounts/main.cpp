#include "core/AccountsFile.h"
#include "core/Error.h"
#include "core/PasswordHash.h"
#include "platform/Text8.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace {

using namespace varnel;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitRefused = 2;
constexpr qsizetype kMaxPasswordBytes = 4096;
constexpr int kGeneratedPasswordLength = 12;
// No 0/O, 1/l/I: passwords are read off a terminal and typed into a browser.
constexpr char kPasswordAlphabet[] = "23456789abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

constexpr char kUsage[] =
    "Usage:\n"
    "  varnel-accounts add FILE USER DOWNLOAD UPLOAD QUOTA TIME\n"
    "      Appends one account to FILE (created with mode 0600 when missing). The password is the first\n"
    "      line of standard input; on a terminal it is asked for twice without echo. Blanks at both ends\n"
    "      of the password are not part of it. QUOTA is in bytes (signed 64-bit), TIME in seconds\n"
    "      (unsigned 32-bit); 0 means unlimited.\n"
    "  varnel-accounts example FILE\n"
    "      Writes the seven example accounts USER1..USER7 to the new file FILE with fresh random\n"
    "      passwords, printed once to standard output as 'USER password' lines.\n"
    "  varnel-accounts --help\n"
    "\n"
    "Exit status: 0 done, 2 refused (bad fields, existing user or file; FILE unchanged), 1 other failure.\n";

struct ExampleAccount
{
    const char* user;
    const char* download;
    const char* upload;
    qint64 quota;
    quint32 time;
};

constexpr ExampleAccount kExampleAccounts[] = {
    {"USER1", "1000kbps", "100kbps", 100000000, 3600}, {"USER2", "10mbit", "1mbit", 200000000, 7200},
    {"USER3", "1.5mbps", "1.5mbit", 300000000, 9800},  {"USER4", "1500kbps", "150kbps", 0, 0},
    {"USER5", "1250kbps", "125kbps", 100000000, 3600}, {"USER6", "1000kbps", "100kbps", 100000000, 3600},
    {"USER7", "1000kbps", "100kbps", 100000000, 3600},
};

// A refusal: the message goes to standard error and the exit status is 2.
struct Refusal
{
    QString message;
};

void printError(const QString& message)
{
    std::fprintf(stderr, "varnel-accounts: %s\n", qPrintable(message));
}

// Keeps the password out of freed memory once it is no longer needed.
class SecretBytes
{
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    QByteArray& bytes() { return m_bytes; }
    void wipe()
    {
        if (!m_bytes.isEmpty())
            sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size()));
        m_bytes.clear();
    }

private:
    QByteArray m_bytes;
};

// Reads up to the first LF (dropped, with a CR before it); nothing on end of input before any byte.
bool readLine(std::FILE* in, SecretBytes& line)
{
    QByteArray& bytes = line.bytes();
    bytes.reserve(kMaxPasswordBytes + 2);
    bool any = false;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        any = true;
        if (c == '\n')
            break;
        if (bytes.size() > kMaxPasswordBytes)
            throw Refusal{QStringLiteral("The password is longer than %1 bytes").arg(kMaxPasswordBytes)};
        bytes.append(static_cast<char>(c));
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return any;
}

class EchoOff
{
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        m_active = ::tcgetattr(fd, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff()
    {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

void readPassword(SecretBytes& password)
{
    if (!::isatty(STDIN_FILENO)) {
        if (!readLine(stdin, password))
            throw Refusal{QStringLiteral("No password on standard input")};
        return;
    }
    SecretBytes repeated;
    {
        const EchoOff quiet(STDIN_FILENO);
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        readLine(stdin, password);
        std::fputs("Repeat password: ", stderr);
        std::fflush(stderr);
        readLine(stdin, repeated);
    }
    if (password.bytes() != repeated.bytes())
        throw Refusal{QStringLiteral("The two passwords do not match")};
}

QByteArray randomPassword()
{
    ensureSodiumReady();
    constexpr auto alphabetSize = static_cast<uint32_t>(sizeof(kPasswordAlphabet) - 1);
    QByteArray password;
    for (int i = 0; i < kGeneratedPasswordLength; ++i)
        password.append(kPasswordAlphabet[randombytes_uniform(alphabetSize)]);
    return password;
}

// Refuses when the file's bytes already hold the user, or as many accounts as are loaded.
void refuseUnlessRoomFor(const QByteArray& user, const QByteArray& bytes, const QString& path)
{
    const QList<TUsers> existing = AccountsFile::parse(bytes, -1);
    for (const TUsers& account : existing) {
        // A second entry of the same name would be reachable only with a different password.
        if (trim8(account.UserName) == user)
            throw Refusal{
                QStringLiteral("The user %1 already exists in \"%2\"").arg(decodeForDisplay(user), path)};
    }
    if (existing.size() >= AccountsFile::kLoadedEntries)
        throw Refusal{QStringLiteral("\"%1\" already holds %2 accounts; only the first %2 are loaded")
                          .arg(path)
                          .arg(AccountsFile::kLoadedEntries)};
}

int addAccount(const QList<QByteArray>& args)
{
    const QString path = QFile::decodeName(args[0]);
    const QByteArray& user = args[1];
    const QByteArray& download = args[2];
    const QByteArray& upload = args[3];
    const QByteArray& quotaText = args[4];
    const QByteArray& timeText = args[5];
    if (const QString problem = AccountsFile::fieldProblem(user, download, upload, quotaText, timeText);
        !problem.isEmpty())
        throw Refusal{problem};

    // Checked before the password is asked for, and again under the file's lock: another add may have
    // landed meanwhile.
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        refuseUnlessRoomFor(user, file.readAll(), path);
    }

    SecretBytes password;
    readPassword(password);
    if (trim8(password.bytes()).isEmpty())
        throw Refusal{QStringLiteral("The password must not be empty")};

    TUsers account{user,   hashPassword(password.bytes()), download,
                   upload, *parseInt64(quotaText),         *parseUInt32(timeText)};
    password.wipe();
    const QByteArray line = AccountsFile::formatLine(account);
    AccountsFile::update(path, [&](QByteArray& bytes) {
        refuseUnlessRoomFor(user, bytes, path);
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            bytes += '\n';
        bytes += line;
    });
    return kExitOk;
}

int writeExample(const QByteArray& fileArg)
{
    const QString path = QFile::decodeName(fileArg);
    if (QFile::exists(path))
        throw Refusal{QStringLiteral("The file \"%1\" already exists; it is left unchanged").arg(path)};

    QByteArray bytes = QByteArrayLiteral("# user:hash:download:upload:quota:time\n");
    QByteArray printed;
    for (const ExampleAccount& example : kExampleAccounts) {
        const QByteArray password = randomPassword();
        const TUsers account{QByteArray(example.user),   hashPassword(password), QByteArray(example.download),
                             QByteArray(example.upload), example.quota,          example.time};
        bytes += AccountsFile::formatLine(account);
        printed += account.UserName + ' ' + password + '\n';
    }
    try {
        AccountsFile::createAtomically(path, bytes);
    } catch (const Error& error) {
        if (QFile::exists(path))
            throw Refusal{error.text()};
        throw;
    }
    std::fwrite(printed.constData(), 1, static_cast<size_t>(printed.size()), stdout);
    std::fflush(stdout);
    return kExitOk;
}

int run(int argc, char** argv)
{
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    const QByteArray command = args.isEmpty() ? QByteArray() : args.takeFirst();
    if (command == "add" && args.size() == 6)
        return addAccount(args);
    if (command == "example" && args.size() == 1)
        return writeExample(args[0]);
    std::fputs(kUsage, stderr);
    return kExitRefused;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Refusal& refusal) {
        printError(refusal.message);
        return kExitRefused;
    } catch (const varnel::Error& error) {
        printError(error.text());
        return kExitFailure;
    }
}
