#pragma once

#include <QByteArray>

namespace varnel {

// One account as loaded from the accounts file; an empty slot has empty texts, 0 limits and no hash.
struct TUsers
{
    QByteArray UserName;
    QByteArray PasswordHash; // libsodium Argon2id string, salt included; never the password
    QByteArray Download;
    QByteArray Upload;
    qint64 Quota = 0; // from start-up on: the quota tally
    quint32 Time = 0;
};

} // namespace varnel
