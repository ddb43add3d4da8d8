/*
 * Judges a single router call by how it went on the wire: whether the reply came whole, its HTTP
 * status, the time it took and the redirects on the way. The verdicts come from the call record
 * and the settings alone, with nothing kept between calls, and the two text helpers only word the
 * evidence. Each check is judged separately, so one call can fail several.
 */
#include "checks/TransportChecks.h"

#include "checks/CheckSettings.h"
#include "router/RouterCallObserver.h"
#include "router/RouterCalls.h"

namespace varnel {

namespace {

QString connectFailureText(RouterCallRecord::ConnectFailure failure)
{
    using Failure = RouterCallRecord::ConnectFailure;
    // There is no default case, so a compiler can warn when a new kind of failure has no text.
    // None and Other share the general word below.
    switch (failure) {
    case Failure::UnknownHost:
        return QStringLiteral("unknown host");
    case Failure::Refused:
        return QStringLiteral("refused");
    case Failure::Unreachable:
        return QStringLiteral("unreachable");
    case Failure::None:
    case Failure::Other:
        break;
    }
    return QStringLiteral("failed");
}

QString outcomeText(const RouterCallRecord& call)
{
    using Outcome = RouterCallRecord::Outcome;
    const qint64 ms = call.replyMs();
    switch (call.outcome) {
    case Outcome::Complete:
        return QStringLiteral("complete reply of %1 bytes").arg(call.reply.body.size());
    case Outcome::NotHttp:
        return QStringLiteral("the URL cannot be fetched over http");
    case Outcome::ConnectFailed:
        return QStringLiteral("no connection (%1) after %2 ms")
            .arg(connectFailureText(call.connectFailure))
            .arg(ms);
    case Outcome::Broken:
        // A status of 0 means no header came at all. After a header, a negative announcedBytes
        // means no length was given, so the text can say "after 300 of the 1200 bytes" only when
        // one was.
        return call.statusCode == 0 ? QStringLiteral("the connection closed before a reply header arrived")
               : call.announcedBytes >= 0
                   ? QStringLiteral("the connection closed mid-reply, after %1 of the %2 bytes announced")
                         .arg(call.reply.body.size())
                         .arg(call.announcedBytes)
                   : QStringLiteral("the connection closed mid-reply, after %1 bytes of the body")
                         .arg(call.reply.body.size());
    case Outcome::BadReply:
        return QStringLiteral("the router sent something that is not an HTTP reply");
    case Outcome::TimedOut:
        return QStringLiteral("no complete reply within the time limit (%1 ms), read as an empty reply")
            .arg(call.timeLimitMs);
    case Outcome::TooLarge:
        // A reply can be refused on its announced size or, when none was announced, once it proves
        // larger than the limit; only the first case has a size to quote.
        return call.announcedBytes >= 0
                   ? QStringLiteral("a reply of %1 bytes announced, refused past %2: read as an empty reply")
                         .arg(call.announcedBytes)
                         .arg(kMaxRouterReplyBytes)
                   : QStringLiteral("a reply of more than %1 bytes, refused: read as an empty reply")
                         .arg(kMaxRouterReplyBytes);
    case Outcome::Abandoned:
        break;
    }
    return QStringLiteral("abandoned at shutdown");
}

} // namespace

CheckResults transportChecks(const RouterCallRecord& call, const CheckSettings& settings)
{
    CheckResults results;
    // Complete says nothing about success: a whole 404 reply passes here and fails the status
    // check below.
    const bool received = call.outcome == RouterCallRecord::Outcome::Complete;
    results.append(
        {checkName(Check::ReplyReceived), received ? Verdict::Pass : Verdict::Fault, outcomeText(call)});

    // Without a status line there is nothing to judge, and the failed ReplyReceived already tells
    // why.
    if (call.statusCode != 0) {
        const bool ok = call.statusCode == 200;
        results.append({checkName(Check::HttpStatus), ok ? Verdict::Pass : Verdict::Fault,
                        QStringLiteral("HTTP status %1").arg(call.statusCode)});
    }

    const qint64 ms = call.replyMs();
    // A reply that takes exactly the limit still passes. Failed calls are timed too, so a timeout
    // can bring a fault above and a warning here.
    const bool slow = ms > settings.slowReplyMs;
    results.append({checkName(Check::ReplyTime), slow ? Verdict::Warning : Verdict::Pass,
                    slow ? QStringLiteral("%1 ms, above %2 ms").arg(ms).arg(settings.slowReplyMs)
                         : QStringLiteral("%1 ms").arg(ms)});

    results.append(
        {checkName(Check::Redirects), call.relocations > 0 ? Verdict::Warning : Verdict::Pass,
         call.relocations > 0
             ? QStringLiteral("%1 redirect(s) followed; only the last reply counts").arg(call.relocations)
             : QStringLiteral("none")});
    return results;
}

} // namespace varnel
