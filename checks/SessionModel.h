#pragma once

#include "checks/CheckResult.h"
#include "checks/CheckSettings.h"
#include "router/RouterRequest.h"

#include <QHash>

#include <optional>

namespace varnel {

struct RouterCallRecord;

// What the router said across calls, one small record per client this program had admitted, checked
// against each new list and logout: "admitted-listed", "logout-unlisted", "unknown-client", "time-left",
// "bandwidth", "time-limit", "logout-bandwidth".
// Calls complete nested (a list may have been asked before a login it completes after), so a list is
// held against a login or logout only when it was asked after that call's reply was in.
class SessionModel
{
public:
    explicit SessionModel(const CheckSettings& settings) : m_settings(settings) {}

    // Only complete 200 replies: a failed call tells nothing about the router's clients.
    CheckResults apply(const RouterRequest& call, const RouterCallRecord& record);

    qsizetype sessionCount() const { return m_sessions.size(); }

private:
    struct Listing
    {
        qint64 startedMs = 0;
        qint64 atMs = 0;
        std::optional<qint64> bandwidth;
        std::optional<qint64> timeLeft;
    };
    struct Session
    {
        QByteArray user;
        QByteArray ip;
        QByteArray mac; // upper case, '-' between the pairs
        qint64 admittedMs = 0;
        qint64 admittedLine = 0;              // the add-user call's line in the request log
        qint64 loggedOutLine = 0;             // the delete-user call's
        qint64 quota = 0;                     // 0: unlimited
        qint64 timeLimit = 0;                 // seconds; 0: unlimited
        std::optional<qint64> bytesPerSecond; // what the account's rates allow at most; none: unbounded
        bool checkedListed = false;
        std::optional<Listing> last;
        std::optional<qint64> loggedOutMs;
    };

    CheckResults addUser(const RouterRequest& call, const RouterCallRecord& record);
    CheckResults delUser(const RouterRequest& call, const RouterCallRecord& record);
    CheckResults listUsers(const RouterCallRecord& record);

    const CheckSettings& m_settings;
    QHash<QByteArray, Session> m_sessions;      // by user and IP
    QHash<QByteArray, QString> m_unknownBefore; // listed in the last list, never admitted: who they were
};

} // namespace varnel
