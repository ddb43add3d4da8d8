/*
 * Judges the content of one router reply and returns the results in a fixed order: well-formed,
 * elements, integers, status-text. formatChecks first tests the raw bytes with the strict XML
 * reader, then looks at the fields already parsed into the reply, by a separate path for user
 * lists and for status replies. Problems are collected in lists, so one result can name several. A
 * check with nothing to judge adds no result, which keeps it from being counted as a pass. No
 * state is carried from one reply to the next.
 */
#include "checks/FormatChecks.h"

#include "checks/StrictXml.h"
#include "platform/Text8.h"
#include "router/RouterWords.h"

#include <array>

namespace varnel {

namespace {

// Indexed in step with an entry's present flags, so the order must be that of UserList's fields;
// otherwise a missing field would be reported under another's name.
constexpr std::array<QByteArrayView, UserList::FieldCount> kEntryFields = {
    RouterWords::kEntryUserName, RouterWords::kEntryIp, RouterWords::kEntryBandwidth,
    RouterWords::kEntryTimeLeft};

// The status texts this interface knows: success first, then the refusals.
const QByteArrayList& knownStatuses(RouterRequest::Kind kind)
{
    static const auto listOf = [](const auto& words) {
        QByteArrayList list;
        for (const QByteArrayView word : words)
            list.append(word.toByteArray());
        return list;
    };
    // Converted once and then kept, which lets callers hold references into the lists. Any kind
    // but AddUser gets the DelUser list, so other kinds must not be passed in.
    static const QByteArrayList addUser = listOf(RouterWords::kAddUserStatuses);
    static const QByteArrayList delUser = listOf(RouterWords::kDelUserStatuses);
    return kind == RouterRequest::Kind::AddUser ? addUser : delUser;
}

// Goes from exact match to no match, and the order decides the verdict: an exact known text passes
// before anything else is tried.
CheckResult statusCheck(RouterRequest::Kind kind, const QByteArray& status)
{
    const QByteArrayList& known = knownStatuses(kind);
    // Takes element 0 of the other entry's list, so the success text has to stay first there.
    const QByteArray& otherSuccess = kind == RouterRequest::Kind::AddUser
                                         ? knownStatuses(RouterRequest::Kind::DelUser)[0]
                                         : knownStatuses(RouterRequest::Kind::AddUser)[0];
    if (known.contains(status))
        return {checkName(Check::StatusText), Verdict::Pass, evidenceText(status)};
    // A fault in any letter case, since a client would read it as the answer to a different
    // request. It comes before the milder tests below, which would otherwise turn it into a
    // warning.
    if (asciiEqualsNoCase(status, otherSuccess))
        return {checkName(Check::StatusText), Verdict::Fault,
                QStringLiteral("%1 answers another entry").arg(evidenceText(status))};
    for (const QByteArray& text : known) {
        if (asciiEqualsNoCase(status, text))
            return {checkName(Check::StatusText), Verdict::Warning,
                    QStringLiteral("%1 differs from %2 in letter case only")
                        .arg(evidenceText(status), evidenceText(text))};
    }
    // An unknown text is a warning, not a fault.
    return {checkName(Check::StatusText), Verdict::Warning,
            QStringLiteral("%1 is none of the interface's status texts").arg(evidenceText(status))};
}

// Adds a line to problems if text is not an acceptable number. entry counts from 0 and is shown
// from 1, so 2 reads "OnlineUser 3"; -1 stands for a status reply, which has no entries.
void addIntegerProblem(QStringList& problems, QByteArrayView what, const QByteArray& text, qsizetype entry)
{
    // A byte count below zero is no count, whatever its form.
    const auto number = parseInt64(trimmedView(text));
    // "-5" is accepted for a time left, but not where what equals kBandwidth. Space around the
    // number is ignored.
    if (number && (*number >= 0 || what != RouterWords::kBandwidth))
        return;
    // A number that parsed gets this far only by being negative; text that did not parse is quoted
    // without a reason.
    const QString negative = number ? QStringLiteral(" is negative") : QString();
    problems.append((entry >= 0
                         ? QStringLiteral("OnlineUser %1 %2 %3")
                               .arg(QString::number(entry + 1), QLatin1StringView(what), evidenceText(text))
                         : QStringLiteral("%1 %2").arg(QLatin1StringView(what), evidenceText(text))) +
                    negative);
}

} // namespace

CheckResults formatChecks(RouterRequest::Kind kind, const RouterReply& reply, qint64 firstLine)
{
    CheckResults results;
    if (const auto refusal = strictXmlRefusal(reply.body)) {
        const QString where = firstLine > 0
                                  ? QStringLiteral("response log line %1").arg(firstLine + refusal->line)
                                  : QStringLiteral("line %1 of the reply").arg(refusal->line + 1);
        results.append(
            {checkName(Check::WellFormed), Verdict::Fault, where + QStringLiteral(": ") + refusal->reason});
    } else
        results.append(
            {checkName(Check::WellFormed), Verdict::Pass, QStringLiteral("%1 bytes").arg(reply.body.size())});
    // The fields of a call to an unknown entry have no expected form, so its reply is judged as
    // XML alone.
    if (kind == RouterRequest::Kind::Other)
        return results;

    QStringList missing;
    QStringList notIntegers;
    if (kind == RouterRequest::Kind::ListUsers) {
        const UserList& list = reply.list;
        for (qsizetype i = 0; i < list.present.size(); ++i) {
            // present and users run in parallel: the same index must mean the same entry in both.
            const auto& present = list.present[i];
            for (std::size_t f = 0; f < kEntryFields.size(); ++f) {
                if (!present[f])
                    missing.append(QStringLiteral("OnlineUser %1 has no %2")
                                       .arg(i + 1)
                                       .arg(QLatin1String(kEntryFields[f].toByteArray())));
            }
            // Absent fields are left out here, as they are already listed as missing and would
            // otherwise count twice.
            if (present[UserList::Bandwidth])
                addIntegerProblem(notIntegers, RouterWords::kEntryBandwidth, list.users[i].Bandwidth, i);
            if (present[UserList::TimeLeft])
                addIntegerProblem(notIntegers, RouterWords::kEntryTimeLeft, list.users[i].TimeLeft, i);
        }
        results.append(resultOfProblems(
            Check::Elements, missing, Verdict::Fault,
            QStringLiteral("%1 OnlineUser entries, each complete").arg(list.present.size())));
        // An empty list has no numbers to judge, so it gives no integers result, while elements
        // still reports its 0 entries.
        if (!list.present.isEmpty())
            results.append(resultOfProblems(Check::Integers, notIntegers, Verdict::Fault,
                                            QStringLiteral("every number whole")));
        return results;
    }

    const StatusReply& status = reply.status;
    if (!status.hasStatus)
        missing.append(QStringLiteral("no Status"));
    // Bandwidth is demanded only of a successful logout; a refusal may come without it.
    const bool loggedOut = kind == RouterRequest::Kind::DelUser && status.loggedOut();
    if (loggedOut && !status.hasBandwidth)
        missing.append(QStringLiteral("a \"Logged Out\" without Bandwidth"));
    results.append(
        resultOfProblems(Check::Elements, missing, Verdict::Fault, QStringLiteral("every expected element")));
    // Judged whenever it was sent, even with a refusal.
    if (kind == RouterRequest::Kind::DelUser && status.hasBandwidth) {
        addIntegerProblem(notIntegers, RouterWords::kBandwidth, status.bandwidth, -1);
        results.append(resultOfProblems(Check::Integers, notIntegers, Verdict::Fault,
                                        QStringLiteral("every number whole")));
    }
    // Without a Status the elements result has already said so, and there is no text to compare.
    if (status.hasStatus)
        results.append(statusCheck(kind, status.status));
    return results;
}

} // namespace varnel
