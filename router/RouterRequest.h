#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace varnel {

// One call to the router: which entry it asks, with which parameters (as given, before encoding) and
// the URL that carries them. Built here only, so the URL is never read back.
struct RouterRequest
{
    enum class Kind
    {
        AddUser,
        DelUser,
        ListUsers,
        Other, // a URL given whole (tests and tools), judged by transport alone
    };

    struct AddUser
    {
        QByteArray mac, ip, device, user, download, upload, quota, time;
    };

    Kind kind = Kind::Other;
    QList<std::pair<QByteArray, QByteArray>> params;
    QByteArray url;

    // base is the router URL (RouterCalls::routerBaseUrl()).
    static RouterRequest addUser(const QByteArray& base, const AddUser& values);
    static RouterRequest delUser(const QByteArray& base, const QByteArray& mac, const QByteArray& ip);
    static RouterRequest listUsers(const QByteArray& base);
    static RouterRequest other(const QByteArray& url);

    static QByteArray kindName(Kind kind);
    // The value given for name; empty when none was.
    QByteArray param(QByteArrayView name) const;
};

} // namespace varnel
