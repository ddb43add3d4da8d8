/*
 * Follows the router's clients through its replies and reports where a later reply contradicts an
 * earlier one. An accepted add-user opens a session, an accepted delete-user marks it closed and
 * compares the final byte count, and each user list is matched against the sessions by user name
 * and IP. Sessions are erased only in the list pass, once a list asked late enough no longer holds
 * them. The handlers share m_sessions and m_unknownBefore, so what a call yields depends on the
 * calls applied before it.
 */
#include "checks/SessionModel.h"

#include "core/AccountTable.h"
#include "platform/RateText.h"
#include "platform/Text8.h"
#include "router/RouterCallObserver.h"
#include "router/RouterWords.h"

#include <cmath>

namespace varnel {

namespace {

// Logins the router may have admitted but this program not yet seen answered: one per account.
constexpr qsizetype kMaxLoginsInFlight = AccountTable::kRowCount - 1;

// The newline keeps user "ab" with IP "c" apart from user "a" with IP "bc". Both parts are trimmed
// so that a request's parameters and a list's fields meet under the same key.
QByteArray sessionKey(QByteArrayView user, QByteArrayView ip)
{
    return trimmedView(user).toByteArray() + '\n' + trimmedView(ip).toByteArray();
}

// Turns "aa:bb:cc" into "AA-BB-CC", so a login and a logout that write the same MAC differently
// still match in delUser.
QByteArray normalMac(QByteArrayView mac)
{
    QByteArray result = asciiUpper(trimmedView(mac));
    result.replace(':', '-');
    return result;
}

QString who(QByteArrayView user, QByteArrayView ip)
{
    return QStringLiteral("%1 (%2)").arg(evidenceText(trimmedView(user)), evidenceText(trimmedView(ip)));
}

// Text that does not parse gives no value. An admission then takes 0, which means unlimited, while
// a list or logout figure stays absent and the comparisons that need it are skipped.
std::optional<qint64> number(QByteArrayView text)
{
    return parseInt64(trimmedView(text));
}

} // namespace

CheckResults SessionModel::apply(const RouterRequest& call, const RouterCallRecord& record)
{
    // A timed-out list is read as an empty one; without this test listUsers would take it for a
    // router without clients, report the new sessions and erase them.
    if (record.outcome != RouterCallRecord::Outcome::Complete || record.statusCode != 200)
        return {};
    switch (call.kind) {
    case RouterRequest::Kind::AddUser:
        return addUser(call, record);
    case RouterRequest::Kind::DelUser:
        return delUser(call, record);
    case RouterRequest::Kind::ListUsers:
        return listUsers(record);
    case RouterRequest::Kind::Other:
        break;
    }
    return {};
}

// Builds the session from the request's parameters; the reply only decides whether there is one.
// It gives no result itself, since the admission is judged by a later list.
CheckResults SessionModel::addUser(const RouterRequest& call, const RouterCallRecord& record)
{
    if (!record.reply.status.loggedIn())
        return {};
    Session session;
    session.user = trim8(call.param(RouterWords::kUserName));
    session.ip = trim8(call.param(RouterWords::kIpAddr));
    session.mac = normalMac(call.param(RouterWords::kMacAddr));
    // This is when the reply was in, not when the call was made: listUsers ignores lists asked
    // before this moment, which may rightly lack the client.
    session.admittedMs = record.finishedMs;
    session.admittedLine = record.requestLine;
    session.quota = number(call.param(RouterWords::kQuota)).value_or(0);
    session.timeLimit = number(call.param(RouterWords::kRemainingSeconds)).value_or(0);
    // The bound is both directions together: 1000 down and 500 up allow 1500 bytes a second. If
    // either rate is unreadable there is no bound, so the growth check at logout is skipped and an
    // unlisted client with a quota may have used it up at any time.
    const auto down = rateBytesPerSecond(call.param(RouterWords::kDownload));
    const auto up = rateBytesPerSecond(call.param(RouterWords::kUpload));
    // A rate past what qint64 holds (a hostile "999...9G") bounds nothing.
    if (down && up && *down + *up < 9e18)
        session.bytesPerSecond = qint64(*down + *up);
    // A new login under the same key replaces the old record, so its last listing and logout mark
    // are gone and the comparisons start afresh.
    m_sessions.insert(sessionKey(session.user, session.ip), session);
    return {};
}

// Marks the session closed and holds the router's final byte count against the last listed one.
// The session stays in the table, because listUsers has yet to see that the client is gone.
CheckResults SessionModel::delUser(const RouterRequest& call, const RouterCallRecord& record)
{
    if (!record.reply.status.loggedOut())
        return {};
    const QByteArray mac = normalMac(call.param(RouterWords::kMacAddr));
    const QByteArray ip = trim8(call.param(RouterWords::kIpAddr));
    Session* session = nullptr;
    // The sessions are keyed by user and IP but matched here by MAC and IP, hence the scan. Closed
    // ones are passed over, so a repeated logout cannot overwrite the time and log line of the
    // first.
    for (Session& candidate : m_sessions) {
        if (candidate.mac == mac && candidate.ip == ip && !candidate.loggedOutMs)
            session = &candidate;
    }
    if (!session)
        return {};
    // Set before the byte counts are looked at, so the logout is recorded even when one of the
    // returns below ends the check.
    session->loggedOutMs = record.finishedMs;
    session->loggedOutLine = record.requestLine;

    const auto bandwidth = number(record.reply.status.bandwidth);
    if (!bandwidth || !session->last || !session->last->bandwidth)
        return {};
    const qint64 listed = *session->last->bandwidth;
    // The count may stay equal or grow but not shrink: 900 bytes at logout after 1000 listed is a
    // fault.
    if (*bandwidth < listed)
        return {{checkName(Check::LogoutBandwidth), Verdict::Fault,
                 QStringLiteral("%1 logged out with %2 bytes, fewer than the %3 last listed")
                     .arg(who(session->user, session->ip), QString::number(*bandwidth),
                          QString::number(listed))}};
    if (session->bytesPerSecond) {
        // Growth is measured from the completion of the last list to that of the logout. At 1000
        // bytes a second, 10 s after stretching and a slack of 5000 bytes, up to 15000 more bytes
        // pass.
        const double seconds = double(record.finishedMs - session->last->atMs) / 1000.0;
        const double allowed = double(*session->bytesPerSecond) * m_settings.stretchedSeconds(seconds) +
                               double(m_settings.bandwidthSlackBytes);
        if (double(*bandwidth - listed) > allowed)
            return {{checkName(Check::LogoutBandwidth), Verdict::Warning,
                     QStringLiteral("%1 logged out with %2 bytes, %3 more than last listed; the rates allow "
                                    "%4 in %5 s")
                         .arg(who(session->user, session->ip), QString::number(*bandwidth),
                              QString::number(*bandwidth - listed), QString::number(qint64(allowed)),
                              QString::number(seconds, 'f', 1))}};
    }
    return {{checkName(Check::LogoutBandwidth), Verdict::Pass,
             QStringLiteral("%1 bytes at logout, %2 last listed").arg(*bandwidth).arg(listed)}};
}

// Works in three steps: index the list, sort out the clients unknown here, then walk the sessions
// collecting problem texts and counting what was checked. A check that had nothing to look at
// gives no result; the one for unknown clients always gives one.
CheckResults SessionModel::listUsers(const RouterCallRecord& record)
{
    const TArrUpdateUser& users = record.reply.list.users;
    // The values point into the record's own list, so they hold only while the record does. Of two
    // entries with the same key the later one wins.
    QHash<QByteArray, const TUpadateUser*> listed;
    QHash<QByteArray, QByteArray> ipsOfUser;
    for (const TUpadateUser& user : users) {
        listed.insert(sessionKey(user.UserName, user.IP), &user);
        ipsOfUser.insert(trim8(user.UserName), trim8(user.IP));
    }

    QStringList notListed, stillListed, unknown, timeProblems, timeWarnings, bandwidthProblems, overTime;
    qsizetype admittedChecked = 0, logoutsChecked = 0, timesChecked = 0, bandwidthsChecked = 0,
              limitsChecked = 0;

    // A list can complete inside a login's wait, before its "Logged In" is seen, so a client unknown in
    // one list may be a login in flight. It is one this program never admitted when it is unknown in two
    // lists running, when more are unknown than logins could be in flight (one per account), or when
    // the strangers change: one unknown in the last list is gone without having been admitted.
    qsizetype admittedHere = 0;
    QHash<QByteArray, QString> unknownNow;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // A closed session still in the table counts as admitted, so a client that lingers after
        // its logout is reported as still listed and not as a stranger as well.
        if (m_sessions.contains(it.key()))
            ++admittedHere;
        else
            unknownNow.insert(it.key(), who(it.value()->UserName, it.value()->IP));
    }
    QStringList vanished;
    // A stranger of the last list that has been admitted since is found in m_sessions and excused:
    // it was a login in flight.
    for (auto it = m_unknownBefore.cbegin(); it != m_unknownBefore.cend(); ++it) {
        if (!unknownNow.contains(it.key()) && !m_sessions.contains(it.key()))
            vanished.append(it.value() + QStringLiteral(" was listed, never admitted here, and is gone"));
    }
    const bool atOnce = unknownNow.size() > kMaxLoginsInFlight || !vanished.isEmpty();
    qsizetype pending = 0;
    // With atOnce set, every stranger in this list is reported without waiting. Otherwise a client
    // first seen unknown is only pending, and is reported if the next list still holds it and no
    // admission came between.
    for (auto it = unknownNow.cbegin(); it != unknownNow.cend(); ++it) {
        if (atOnce || m_unknownBefore.contains(it.key()))
            unknown.append(it.value() + QStringLiteral(" was never admitted here"));
        else
            ++pending;
    }
    unknown += vanished;
    // Replaced only after both loops above have read the old set, and on every list, so that
    // "before" means the list applied last.
    m_unknownBefore = std::move(unknownNow);

    // The loop has no step of its own because erase already returns the next session. Each path
    // must either advance or erase, exactly once.
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        Session& s = it.value();
        const TUpadateUser* entry = listed.value(it.key());
        const bool askedAfterAdmission = record.startedMs >= s.admittedMs;

        if (s.loggedOutMs) {
            // A list asked before the logout was answered may still hold the client, so it proves
            // nothing either way and the session waits for a later one.
            if (record.startedMs < *s.loggedOutMs) {
                ++it;
                continue;
            }
            ++logoutsChecked;
            // A client that is still listed keeps its session, so the problem is reported again at
            // each later list until the client goes.
            if (entry) {
                stillListed.append(
                    who(s.user, s.ip) +
                    QStringLiteral(" is still listed after \"Logged Out\" (request log line %1)")
                        .arg(s.loggedOutLine));
                ++it;
            } else {
                it = m_sessions.erase(it);
            }
            continue;
        }
        // Of two lists, the one asked later tells the newer state, whichever completed first.
        if (!askedAfterAdmission || (s.last && record.startedMs < s.last->startedMs)) {
            // The session keeps its newer listing, so figures from an older list cannot look like
            // a falling Bandwidth or a rising TimeLeft.
            ++it;
            continue;
        }
        if (!entry) {
            // Once listed, a client that goes is one the router dropped (its time or quota ran out).
            // Before that, a drop at the time limit or at the quota is no fault either.
            const double since = double(record.finishedMs - s.admittedMs) / 1000.0;
            const bool mayBeOverTime = s.timeLimit > 0 && since >= double(s.timeLimit);
            // Without a rate bound any quota may be used up. With 1000 bytes a second and 10 s
            // after stretching, a quota of 8000 is within reach and the absence is excused; one of
            // 50000 is not, unless the slack covers the rest.
            const bool mayBeOverQuota =
                s.quota > 0 &&
                (!s.bytesPerSecond || double(*s.bytesPerSecond) * m_settings.stretchedSeconds(since) +
                                              double(m_settings.bandwidthSlackBytes) >=
                                          double(s.quota));
            if (!s.checkedListed && !mayBeOverTime && !mayBeOverQuota) {
                ++admittedChecked;
                // The key includes the IP, so a client listed under another address looks absent
                // here. Looking it up by name alone lets the evidence say which address the router
                // gave.
                const QByteArray otherIp = ipsOfUser.value(s.user);
                if (ipsOfUser.contains(s.user))
                    notListed.append(
                        QStringLiteral("%1 is listed with IP %2 (admitted at request log line %3)")
                            .arg(who(s.user, s.ip), evidenceText(otherIp), QString::number(s.admittedLine)));
                else
                    notListed.append(QStringLiteral("%1, admitted at request log line %2, is not listed")
                                         .arg(who(s.user, s.ip), QString::number(s.admittedLine)));
            }
            // Erased whether or not it was reported, so one disappearance is reported at most
            // once.
            it = m_sessions.erase(it);
            continue;
        }
        // Counts a session as a new admission at its first sighting only. The flag also keeps a
        // later disappearance from being reported as a missing admission.
        if (!s.checkedListed) {
            ++admittedChecked;
            s.checkedListed = true;
        }

        Listing now{record.startedMs, record.finishedMs, number(entry->Bandwidth), number(entry->TimeLeft)};
        if (s.timeLimit > 0) {
            ++limitsChecked;
            const double since = double(record.startedMs - s.admittedMs) / 1000.0;
            // With a limit of 60 s and a grace of 5 s, a client still listed after 64 s passes and
            // one after 66 s is a fault.
            if (since > double(s.timeLimit) + m_settings.timeLimitGraceSeconds)
                overTime.append(QStringLiteral("%1 listed %2 s after admission with a limit of %3 s")
                                    .arg(who(s.user, s.ip), QString::number(since, 'f', 1),
                                         QString::number(s.timeLimit)));
        }
        // Needs a readable TimeLeft in this list and in the last one used, so the first listing of
        // a session is not judged.
        if (s.last && s.timeLimit > 0 && s.last->timeLeft && now.timeLeft) {
            ++timesChecked;
            const double passed = double(now.atMs - s.last->atMs) / 1000.0;
            // From 100 to 70 in 30 s the fall is 30 and matches the clock. From 70 to 75 it is -5:
            // a rise is a fault whatever the slack, while a fall at the wrong pace is only a
            // warning.
            const qint64 fell = *s.last->timeLeft - *now.timeLeft;
            if (fell < 0)
                timeProblems.append(QStringLiteral("%1 TimeLeft rose from %2 to %3")
                                        .arg(who(s.user, s.ip), QString::number(*s.last->timeLeft),
                                             QString::number(*now.timeLeft)));
            else if (std::abs(double(fell) - passed) > m_settings.clockSlack(passed))
                timeWarnings.append(
                    QStringLiteral("%1 TimeLeft fell %2 s in %3 s")
                        .arg(who(s.user, s.ip), QString::number(fell), QString::number(passed, 'f', 1)));
        }
        if (now.bandwidth) {
            ++bandwidthsChecked;
            // A fall is looked for first, so a client adds at most one Bandwidth problem per list.
            // Reaching the quota exactly is no problem; one byte more is.
            if (s.last && s.last->bandwidth && *now.bandwidth < *s.last->bandwidth)
                bandwidthProblems.append(QStringLiteral("%1 Bandwidth fell from %2 to %3")
                                             .arg(who(s.user, s.ip), QString::number(*s.last->bandwidth),
                                                  QString::number(*now.bandwidth)));
            else if (s.quota > 0 && *now.bandwidth > s.quota)
                bandwidthProblems.append(
                    QStringLiteral("%1 still listed with %2 bytes, past its quota of %3")
                        .arg(who(s.user, s.ip), QString::number(*now.bandwidth), QString::number(s.quota)));
        }
        // Stored last, since the comparisons above need the previous listing. A figure unreadable
        // now leaves the next list nothing to compare it with.
        s.last = now;
        ++it;
    }

    CheckResults results;
    if (admittedChecked > 0)
        results.append(resultOfProblems(Check::AdmittedListed, notListed, Verdict::Fault,
                                        QStringLiteral("%1 new admission(s) listed").arg(admittedChecked)));
    if (logoutsChecked > 0)
        results.append(resultOfProblems(Check::LogoutUnlisted, stillListed, Verdict::Fault,
                                        QStringLiteral("%1 logged-out client(s) gone").arg(logoutsChecked)));
    // The evidence counts what the list held; a pass says only what was checked.
    const QString counted = QStringLiteral("%1 listed, %2 admitted here").arg(users.size()).arg(admittedHere);
    CheckResult strangers = resultOfProblems(
        Check::UnknownClient, unknown, Verdict::Warning,
        pending > 0 ? counted + QStringLiteral(", %1 not yet known (a login may be in flight)").arg(pending)
                    : counted);
    // The strangers' evidence would otherwise lack the counts, which a pass already carries.
    if (!unknown.isEmpty())
        strangers.evidence = counted + QStringLiteral("; ") + strangers.evidence;
    results.append(strangers);
    if (limitsChecked > 0)
        results.append(
            resultOfProblems(Check::TimeLimit, overTime, Verdict::Fault,
                             QStringLiteral("%1 limited client(s) within their time").arg(limitsChecked)));
    if (timesChecked > 0) {
        // The check gives one result per list, so when any TimeLeft rose the fault is reported and
        // the pace warnings of that list are left out.
        if (!timeProblems.isEmpty())
            results.append(resultOfProblems(Check::TimeLeft, timeProblems, Verdict::Fault, {}));
        else
            results.append(
                resultOfProblems(Check::TimeLeft, timeWarnings, Verdict::Warning,
                                 QStringLiteral("%1 TimeLeft(s) follow the clock").arg(timesChecked)));
    }
    if (bandwidthsChecked > 0)
        results.append(
            resultOfProblems(Check::Bandwidth, bandwidthProblems, Verdict::Fault,
                             QStringLiteral("%1 Bandwidth(s) rising within quota").arg(bandwidthsChecked)));
    return results;
}

} // namespace varnel
