#include "checks/FormatChecks.h"

#include "checks/StrictXml.h"
#include "platform/Text8.h"
#include "platform/XmlScanner.h"
#include "router/ReplyReader.h"

#include <array>

namespace varnel {

namespace {

constexpr std::array<QByteArrayView, 4> kEntryFields = {"UserName", "IP", "Bandwidth", "TimeLeft"};

// Which wanted elements a reply holds (a start or empty-element tag of that name, case ignored as the
// reader ignores it), per OnlineUser for the list.
struct Presence
{
    bool status = false;
    bool bandwidth = false;
    QList<std::array<bool, 4>> entries;
};

Presence scanPresence(QByteArrayView reply)
{
    Presence presence;
    XmlScanner scanner(reply);
    for (auto part = scanner.next(); part != XmlScanner::Part::EndOfInput; part = scanner.next()) {
        if (part != XmlScanner::Part::StartTag && part != XmlScanner::Part::EmptyElementTag)
            continue;
        const QByteArrayView name = scanner.name();
        if (part == XmlScanner::Part::StartTag && name == "OnlineUser") {
            presence.entries.append({false, false, false, false});
            continue;
        }
        if (asciiEqualsNoCase(name, "Status"))
            presence.status = true;
        if (asciiEqualsNoCase(name, "Bandwidth"))
            presence.bandwidth = true;
        if (presence.entries.isEmpty())
            continue;
        for (std::size_t i = 0; i < kEntryFields.size(); ++i) {
            if (asciiEqualsNoCase(name, kEntryFields[i]))
                presence.entries.last()[i] = true;
        }
    }
    return presence;
}

// The status texts this interface knows: success first, then the refusals.
const QByteArrayList& knownStatuses(RouterRequest::Kind kind)
{
    static const QByteArrayList addUser = {"Logged In",       "Already logged in", "Bad request",
                                           "Quota exhausted", "Time exhausted",    "Router full"};
    static const QByteArrayList delUser = {"Logged Out", "Not logged in", "Bad request"};
    return kind == RouterRequest::Kind::AddUser ? addUser : delUser;
}

CheckResult statusCheck(RouterRequest::Kind kind, const QByteArray& status)
{
    const QByteArrayList& known = knownStatuses(kind);
    const QByteArray& otherSuccess = kind == RouterRequest::Kind::AddUser
                                         ? knownStatuses(RouterRequest::Kind::DelUser)[0]
                                         : knownStatuses(RouterRequest::Kind::AddUser)[0];
    if (known.contains(status))
        return {"status-text", Verdict::Pass, evidenceText(status)};
    if (asciiEqualsNoCase(status, otherSuccess))
        return {"status-text", Verdict::Fault,
                QStringLiteral("%1 answers another entry").arg(evidenceText(status))};
    for (const QByteArray& text : known) {
        if (asciiEqualsNoCase(status, text))
            return {"status-text", Verdict::Warning,
                    QStringLiteral("%1 differs from %2 in letter case only")
                        .arg(evidenceText(status), evidenceText(text))};
    }
    return {"status-text", Verdict::Warning,
            QStringLiteral("%1 is none of the interface's status texts").arg(evidenceText(status))};
}

void addIntegerProblem(QStringList& problems, const char* what, const QByteArray& text, qsizetype entry)
{
    if (parseInt64(trimmedView(text)))
        return;
    problems.append(entry >= 0 ? QStringLiteral("OnlineUser %1 %2 %3")
                                     .arg(entry + 1)
                                     .arg(QLatin1String(what), evidenceText(text))
                               : QStringLiteral("%1 %2").arg(QLatin1String(what), evidenceText(text)));
}

} // namespace

CheckResults formatChecks(RouterRequest::Kind kind, QByteArrayView reply)
{
    CheckResults results;
    if (const auto refusal = strictXmlRefusal(reply))
        results.append({"well-formed", Verdict::Fault,
                        QStringLiteral("at byte %1: %2").arg(refusal->byteOffset).arg(refusal->reason)});
    else
        results.append({"well-formed", Verdict::Pass, QStringLiteral("%1 bytes").arg(reply.size())});
    if (kind == RouterRequest::Kind::Other)
        return results;

    const Presence presence = scanPresence(reply);
    QStringList missing;
    QStringList notIntegers;
    if (kind == RouterRequest::Kind::ListUsers) {
        const TArrUpdateUser users = ReadOnlineUsers(reply);
        for (qsizetype i = 0; i < presence.entries.size(); ++i) {
            for (std::size_t f = 0; f < kEntryFields.size(); ++f) {
                if (!presence.entries[i][f])
                    missing.append(QStringLiteral("OnlineUser %1 has no %2")
                                       .arg(i + 1)
                                       .arg(QLatin1String(kEntryFields[f].toByteArray())));
            }
            if (i < users.size()) {
                if (presence.entries[i][2])
                    addIntegerProblem(notIntegers, "Bandwidth", users[i].Bandwidth, i);
                if (presence.entries[i][3])
                    addIntegerProblem(notIntegers, "TimeLeft", users[i].TimeLeft, i);
            }
        }
        results.append(resultOfProblems(
            "elements", missing, Verdict::Fault,
            QStringLiteral("%1 OnlineUser entries, each complete").arg(presence.entries.size())));
        if (!presence.entries.isEmpty())
            results.append(resultOfProblems("integers", notIntegers, Verdict::Fault,
                                            QStringLiteral("every number whole")));
        return results;
    }

    const QByteArrayList fields =
        ReadReplyFields(reply, {QByteArrayLiteral("Status"), QByteArrayLiteral("Bandwidth")});
    const QByteArray& status = fields.at(0);
    if (!presence.status)
        missing.append(QStringLiteral("no Status"));
    const bool loggedOut = kind == RouterRequest::Kind::DelUser && asciiUpper(status) == "LOGGED OUT";
    if (loggedOut && !presence.bandwidth)
        missing.append(QStringLiteral("a \"Logged Out\" without Bandwidth"));
    results.append(
        resultOfProblems("elements", missing, Verdict::Fault, QStringLiteral("every expected element")));
    if (kind == RouterRequest::Kind::DelUser && presence.bandwidth) {
        addIntegerProblem(notIntegers, "Bandwidth", fields.at(1), -1);
        results.append(
            resultOfProblems("integers", notIntegers, Verdict::Fault, QStringLiteral("every number whole")));
    }
    if (presence.status)
        results.append(statusCheck(kind, status));
    return results;
}

} // namespace varnel
