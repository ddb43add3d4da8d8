#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace varnel::test {

// One account of an accounts file written for a test, with its password known.
struct KnownAccount
{
    QByteArray user;
    QByteArray password;
    QByteArray download = QByteArrayLiteral("1mbit");
    QByteArray upload = QByteArrayLiteral("512kbit");
    QByteArray quota = QByteArrayLiteral("100000000");
    QByteArray time = QByteArrayLiteral("3600");
};

// Writes an accounts file of these entries with Argon2id hashes of their passwords.
void writeAccountsFile(const QString& path, const QList<KnownAccount>& accounts);

} // namespace varnel::test
