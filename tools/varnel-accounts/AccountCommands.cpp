#include "tools/varnel-accounts/AccountCommands.h"

#include "core/AccountsFile.h"
#include "core/Error.h"
#include "core/PasswordHash.h"
#include "platform/Text8.h"
#include "tools/varnel-accounts/PasswordInput.h"
#include "tools/varnel-accounts/Refusal.h"
#include "tools/varnel-accounts/SecretBytes.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace varnel::AccountCommands {

namespace {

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

} // namespace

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

} // namespace varnel::AccountCommands
