/*
 * Builds the whole accounts file in memory, one colon-separated line per account with its password
 * hashed, and writes it at once, aborting the test program when that fails.
 */
#include "tests/support/KnownAccounts.h"

#include "core/PasswordHash.h"

#include <QFile>

namespace varnel::test {

void writeAccountsFile(const QString& path, const QList<KnownAccount>& accounts)
{
    QByteArray text;
    // The fields are joined as they are, so none but the password may hold a colon or a line
    // break.
    for (const KnownAccount& account : accounts)
        text += account.user + ':' + hashPassword(account.password) + ':' + account.download + ':' +
                account.upload + ':' + account.quota + ':' + account.time + '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace varnel::test
