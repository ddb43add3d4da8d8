/*
 * Maps the three router paths to registry operations and builds their XML replies. Each request
 * first goes through catchUp, which charges the time since the previous call, so the operation
 * works on current usage. The operation's reply then passes through withFaults, which applies the
 * configured disturbances last. Refusals such as a bad parameter or a full router are reported in
 * the XML Status element, not by an HTTP error. The registry is held by reference and must outlive
 * the handler.
 */
#include "tools/varnel-router-sim/RouterSimHandler.h"

#include "platform/RateText.h"
#include "platform/Text8.h"
#include "tools/varnel-router-sim/MacAddress.h"
#include "tools/varnel-router-sim/RouterQuery.h"
#include "tools/varnel-router-sim/XmlText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace varnel::routersim {

namespace {

const QByteArray kLoggedIn = QByteArrayLiteral("Logged In");
const QByteArray kLoggedOut = QByteArrayLiteral("Logged Out");
const QByteArray kBadRequest = QByteArrayLiteral("Bad request");

// The status serves twice, as the Status element and as the reply's log text. extra is inserted as
// it stands, so it must already be XML.
SimReply statusReply(const QByteArray& root, const QByteArray& status, const QByteArray& message,
                     const QByteArray& extra = {})
{
    QByteArray body = '<' + root + '>' + xmlElement("Status", status) + xmlElement("Message", message) +
                      extra + "</" + root + '>';
    return SimReply::xml(body, status);
}

// The first of the named parameters that is missing or not percent-encoded correctly, as a message.
std::optional<QByteArray> missingParameter(const RouterQuery& query, std::initializer_list<const char*> names)
{
    // The order of names decides which problem is reported when several parameters are wrong.
    for (const char* name : names) {
        switch (query.state(name)) {
        case RouterQuery::State::Missing:
            return QByteArrayLiteral("Missing parameter ") + name;
        case RouterQuery::State::Malformed:
            return QByteArrayLiteral("Parameter ") + name + " has a malformed percent-encoding";
        case RouterQuery::State::Present:
            break;
        }
    }
    // Both callers list "end" among their names, so its absence is reported above and only a wrong
    // value gets this far.
    if (query.value("end") != "end")
        return QByteArrayLiteral("Parameter end must read \"end\"");
    return std::nullopt;
}

QByteArray clientText(const OnlineClient& client)
{
    return client.userName + " (" + client.mac + ", " + client.ip + ')';
}

} // namespace

RouterSimHandler::RouterSimHandler(ClientRegistry& registry, LogSink log, SimFaults faults)
    : m_registry(registry), m_log(std::move(log)), m_faults(std::move(faults))
{
    // m_lastMs starts at 0 on this clock, so the first catchUp charges the time since
    // construction.
    m_clock.start();
}

SimReply RouterSimHandler::handle(const QByteArray& method, const QByteArray& path, const QByteArray& query)
{
    // Runs even for requests that are refused below. A client whose time has run out is therefore
    // gone before it could be listed, logged out or reported as already online.
    catchUp();
    const bool known = path == "/adduser" || path == "/deluser" || path == "/listusers";
    // The path is judged before the method, so a POST to an unknown path gets 404, not 405.
    // Neither error goes through withFaults.
    if (!known)
        return SimReply::error(404, QByteArrayLiteral("Not Found"));
    if (method != "GET")
        return SimReply::error(405, QByteArrayLiteral("Method Not Allowed"));
    if (path == "/adduser")
        return withFaults(addUser(RouterQuery(query)));
    if (path == "/deluser")
        return withFaults(delUser(RouterQuery(query)));
    return withFaults(listUsers());
}

SimReply RouterSimHandler::withFaults(SimReply reply) const
{
    if (!m_faults.any())
        return reply;
    // Comes first because the cut below is worked out from the length of the altered body.
    reply.body = m_faults.applyToBody(reply.body);
    // Only the status line and the log text change; the XML body is still sent with the fault
    // status.
    if (m_faults.httpStatus) {
        reply.statusCode = m_faults.httpStatus;
        reply.reason = QByteArrayLiteral("Fault");
        reply.logStatus += " (fault: HTTP " + QByteArray::number(m_faults.httpStatus) + ')';
    }
    reply.delayMs = m_faults.slowMs;
    // A negative truncateAt means half the body, so 301 bytes are cut at 150. The body itself
    // stays whole here and only the cut position is recorded.
    if (m_faults.truncateAt)
        reply.cutBodyAt = *m_faults.truncateAt < 0 ? reply.body.size() / 2 : *m_faults.truncateAt;
    return reply;
}

void RouterSimHandler::catchUp()
{
    // The clock is read once and that same value is stored, so no time is lost or charged twice
    // between calls. With m_lastMs at 1200 and now at 1950, 750 ms are charged.
    const qint64 now = m_clock.elapsed();
    const qint64 elapsed = now - m_lastMs;
    m_lastMs = now;
    const QList<OnlineClient> dropped = m_registry.advance(elapsed);
    for (const OnlineClient& client : dropped) {
        // When both limits ran out in the same step, the quota is named as the reason.
        const QByteArray reason =
            client.quotaUsedUp() ? QByteArrayLiteral("quota used up") : QByteArrayLiteral("time used up");
        m_log("dropped " + clientText(client) + ": " + reason + ", " + QByteArray::number(client.bytesUsed) +
              " bytes");
    }
}

// Checks run one after another and the first failure sets the reply. The registry is not touched
// until all of them have passed, so a refused request leaves no trace there.
SimReply RouterSimHandler::addUser(const RouterQuery& query)
{
    const QByteArray root = QByteArrayLiteral("AddUserReply");
    if (const auto missing = missingParameter(query, {"macaddr", "ipaddr", "device", "username", "download",
                                                      "upload", "quota", "remaingsec", "end"}))
        return statusReply(root, kBadRequest, *missing);

    // The registry compares MACs as bytes, so it must be given the normalised form. The error
    // message repeats the text as the request had it.
    const auto mac = normaliseMac(query.value("macaddr"));
    if (!mac)
        return statusReply(root, kBadRequest,
                           "Parameter macaddr is not a MAC address: " + query.value("macaddr"));
    const QByteArray ip = query.value("ipaddr");
    if (!isIpAddress(ip))
        return statusReply(root, kBadRequest, "Parameter ipaddr is not an IP address: " + ip);
    if (query.value("username").isEmpty())
        return statusReply(root, kBadRequest, QByteArrayLiteral("Parameter username is empty"));
    const auto quota = parseInt64(query.value("quota"));
    if (!quota)
        return statusReply(root, kBadRequest, "Parameter quota is not an integer: " + query.value("quota"));
    const auto seconds = parseInt64(query.value("remaingsec"));
    if (!seconds)
        return statusReply(root, kBadRequest,
                           "Parameter remaingsec is not an integer: " + query.value("remaingsec"));

    OnlineClient client;
    client.mac = *mac;
    client.ip = ip;
    client.device = query.value("device");
    client.userName = query.value("username");
    client.download = query.value("download");
    client.upload = query.value("upload");
    // A router holds a client to the rates it was given, however fast --rate says clients are.
    const auto down = rateBytesPerSecond(client.download);
    const auto up = rateBytesPerSecond(client.upload);
    // The two rates are added because bytesUsed is one total for both directions. If either text
    // is not a rate, maxBytesPerSecond stays -1 and the registry's own rate alone applies.
    if (down && up) {
        const double both = *down + *up;
        const qint64 most = ClientRegistry::kMaxBytesPerSecond;
        // The cap is tested while the sum is still a double, because converting a double beyond
        // the range of qint64 is undefined. Rates of 1000000 and 500000 give 1500000.
        client.maxBytesPerSecond = both >= double(most) ? most : qint64(both);
    }
    client.quotaBytes = *quota;
    client.timeSeconds = *seconds;
    // Zero passes this check and the next, since it stands for unlimited; only negative values
    // count as exhausted.
    if (*quota < 0)
        return statusReply(root, QByteArrayLiteral("Quota exhausted"),
                           "No quota left for " + client.userName);
    if (*seconds < 0)
        return statusReply(root, QByteArrayLiteral("Time exhausted"), "No time left for " + client.userName);

    switch (m_registry.add(client)) {
    case ClientRegistry::AddOutcome::Added:
        return statusReply(root, kLoggedIn, "Logged in " + clientText(client));
    case ClientRegistry::AddOutcome::AlreadyOnline: {
        // The stored record is looked up so that the message shows the user name and IP address
        // that are online, which may differ from those in this request.
        const OnlineClient* online = m_registry.find(client.mac);
        return statusReply(root, QByteArrayLiteral("Already logged in"),
                           "Already logged in: " + (online ? clientText(*online) : client.mac));
    }
    // Leaves the switch for the reply below it.
    case ClientRegistry::AddOutcome::Full:
        break;
    }
    return statusReply(root, QByteArrayLiteral("Router full"),
                       "At most " + QByteArray::number(ClientRegistry::kMaxClients) +
                           " clients can be online");
}

SimReply RouterSimHandler::delUser(const RouterQuery& query)
{
    const QByteArray root = QByteArrayLiteral("DelUserReply");
    if (const auto missing = missingParameter(query, {"macaddr", "ipaddr", "end"}))
        return statusReply(root, kBadRequest, *missing);
    const auto mac = normaliseMac(query.value("macaddr"));
    if (!mac)
        return statusReply(root, kBadRequest,
                           "Parameter macaddr is not a MAC address: " + query.value("macaddr"));

    const QByteArray notLoggedIn = QByteArrayLiteral("Not logged in");
    // ipaddr is not checked for being an address here. It only has to equal the bytes stored at
    // login, and any other text gives OtherIp if the MAC is online.
    const ClientRegistry::Removal removal = m_registry.remove(*mac, query.value("ipaddr"));
    switch (removal.outcome) {
    case ClientRegistry::RemoveOutcome::Removed:
        // The copy keeps its counters as they were at logout, because advance only reaches clients
        // in the registry. The reply still reports a successful logout.
        if (m_faults.stickyClient)
            m_sticky.append(removal.client);
        // Bandwidth is the final byte count, brought up to date by the catchUp at the start of
        // this request.
        return statusReply(root, kLoggedOut, "Logged out " + clientText(removal.client),
                           xmlElement("Bandwidth", QByteArray::number(removal.client.bytesUsed)));
    case ClientRegistry::RemoveOutcome::OtherIp:
        return statusReply(root, notLoggedIn, *mac + " is logged in from another IP address");
    case ClientRegistry::RemoveOutcome::UnknownMac:
        break;
    }
    return statusReply(root, notLoggedIn, "No client with MAC " + *mac + " is logged in");
}

SimReply RouterSimHandler::listUsers() const
{
    QByteArray body = QByteArrayLiteral("<ListUsersReply>");
    // The hidden-client fault leaves out those in the registry, but the sticky ones are still
    // appended. Working on a copy keeps the registry itself unchanged.
    QList<OnlineClient> listed = m_faults.hiddenClient ? QList<OnlineClient>() : m_registry.clients();
    listed += m_sticky;
    // Iterating over a const view keeps the loop from detaching the Qt list, which could copy it.
    for (const OnlineClient& client : std::as_const(listed)) {
        // For a client with 60 seconds that has been online for 12500 ms, this is normally 48 and
        // under the fault 12. With unlimited time it is normally 0.
        const qint64 timeLeft = m_faults.timeCountsUp ? client.onlineMs / 1000 : client.timeLeftSeconds();
        body += "\n<OnlineUser>" + xmlElement("UserName", client.userName) + xmlElement("IP", client.ip) +
                xmlElement("MacAddr", client.mac) +
                xmlElement("Bandwidth", QByteArray::number(client.bytesUsed)) +
                xmlElement("TimeLeft", QByteArray::number(timeLeft)) + "</OnlineUser>";
    }
    body += "\n</ListUsersReply>";
    // The log text counts the clients really in the registry, so it can differ from the listed
    // number when the hidden or sticky fault is on.
    return SimReply::xml(body, QByteArray::number(m_registry.clients().size()) + " online");
}

} // namespace varnel::routersim
