/*
 * Builds each router request as a finished URL together with the raw parameters that went into it.
 * Add-user and delete-user share withQuery, list-users appends its path without a query, and a URL
 * given whole is stored untouched. param() searches the stored list, so the percent-encoding never
 * has to be undone.
 */
#include "router/RouterRequest.h"

#include "router/PercentEncode.h"
#include "router/RouterWords.h"

namespace varnel {

namespace {

// For delete-user with values A and B this appends /deluser?macaddr=A&ipaddr=B&end=end to base.
// Values are encoded but names are not, so names must be fit for a URL as they stand.
RouterRequest withQuery(RouterRequest::Kind kind, const QByteArray& base, QByteArrayView path,
                        QList<std::pair<QByteArray, QByteArray>> params)
{
    RouterRequest request;
    request.kind = kind;
    request.url = base;
    request.url += path;
    char separator = '?';
    for (const auto& [name, value] : params) {
        request.url += separator + name + '=' + PercentEncode(value);
        separator = '&';
    }
    // Still a question mark if params was empty, so the closing pair makes a valid query either
    // way.
    request.url += separator;
    request.url += RouterWords::kQueryEnd;
    // Moved only after the loop, which reads params by reference.
    request.params = std::move(params);
    return request;
}

QByteArray word(QByteArrayView text)
{
    return text.toByteArray();
}

} // namespace

RouterRequest RouterRequest::addUser(const QByteArray& base, const AddUser& v)
{
    using namespace RouterWords;
    return withQuery(Kind::AddUser, base, kAddUserPath,
                     {{word(kMacAddr), v.mac},
                      {word(kIpAddr), v.ip},
                      {word(kDevice), v.device},
                      {word(kUserName), v.user},
                      {word(kDownload), v.download},
                      {word(kUpload), v.upload},
                      {word(kQuota), v.quota},
                      {word(kRemainingSeconds), v.time}});
}

RouterRequest RouterRequest::delUser(const QByteArray& base, const QByteArray& mac, const QByteArray& ip)
{
    using namespace RouterWords;
    return withQuery(Kind::DelUser, base, kDelUserPath, {{word(kMacAddr), mac}, {word(kIpAddr), ip}});
}

RouterRequest RouterRequest::listUsers(const QByteArray& base)
{
    RouterRequest request;
    request.kind = Kind::ListUsers;
    request.url = base;
    request.url += RouterWords::kListUsersPath;
    return request;
}

RouterRequest RouterRequest::other(const QByteArray& url)
{
    // kind keeps its default, Other, and params stays empty.
    RouterRequest request;
    request.url = url;
    return request;
}

QByteArray RouterRequest::kindName(Kind kind)
{
    switch (kind) {
    // The entry's path without its slash.
    case Kind::AddUser:
        // sliced(1) needs a path of at least one byte; /adduser gives adduser.
        return word(RouterWords::kAddUserPath.sliced(1));
    case Kind::DelUser:
        return word(RouterWords::kDelUserPath.sliced(1));
    case Kind::ListUsers:
        return word(RouterWords::kListUsersPath.sliced(1));
    case Kind::Other:
        break;
    }
    return QByteArrayLiteral("other");
}

QByteArray RouterRequest::param(QByteArrayView name) const
{
    // The first exact match wins, case included; a parameter given as empty looks the same as one
    // not given.
    for (const auto& [key, value] : params) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace varnel
