/*
 * Receives finished router calls, runs the checks on them and keeps the results as numbered
 * findings. A call passes through the transport checks, then the format checks and the session
 * flows if its reply can be used. Each result of an enabled check is tallied, then kept and
 * announced by findingAdded, unless it is a pass beyond the limit. The tallies therefore cover
 * more than the kept findings, and the reports draw on both.
 */
#include "checks/RouterChecks.h"

#include "checks/FormatChecks.h"
#include "checks/TransportChecks.h"
#include "router/RouterRequest.h"

#include <exception>

namespace varnel {

RouterChecks::RouterChecks(QObject* parent) : QObject(parent) {}

void RouterChecks::routerCallFinished(const RouterCallRecord& record)
{
    // Calls cut short by the program's own end say nothing about the router.
    if (record.outcome == RouterCallRecord::Outcome::Abandoned)
        return;
    try {
        const RouterRequest& call = record.request;
        CheckResults results = transportChecks(record, m_settings);
        if (record.outcome == RouterCallRecord::Outcome::TooLarge) {
            // Refused unread: reply-received said so, and the flows never saw it.
        } else if (record.reply.body.size() > kMaxReadBytes) {
            results.append({checkName(Check::WellFormed), Verdict::Fault,
                            QStringLiteral("a reply of %1 bytes, not read past %2")
                                .arg(record.reply.body.size())
                                .arg(kMaxReadBytes)});
        } else {
            // Status code 0 means there is no HTTP reply to read, but the session flows still
            // learn of the call.
            if (record.statusCode != 0)
                results += formatChecks(call.kind, record.reply, record.responseLine);
            results += m_sessions.apply(call, record);
        }

        // Counted after the abandoned calls were turned away, so call numbers run from 1 without
        // gaps for them.
        ++m_calls;
        for (CheckResult& result : results) {
            // Checks that are switched off leave no trace in counts or findings, though the
            // session flows have already taken in the call.
            if (!m_settings.runs(result.check))
                continue;
            Finding finding;
            // Used up even by a pass that is then not kept, so the kept numbers can have gaps.
            finding.number = m_next++;
            finding.time = record.finishedAt;
            finding.callNumber = m_calls;
            finding.call = RouterRequest::kindName(call.kind);
            finding.check = std::move(result.check);
            finding.verdict = result.verdict;
            finding.evidence = std::move(result.evidence);
            finding.problems = std::move(result.problems);
            finding.seconds = double(record.replyMs()) / 1000.0;
            finding.requestLine = record.requestLine;
            finding.responseLine = record.responseLine;
            // Must come before the limit below, or dropped passes would be missing from the
            // counts.
            tally(finding);
            // Passes alone are dropped; warnings and faults are kept however many there are.
            if (finding.verdict == Verdict::Pass && findingCount() >= kMaxFindings) {
                ++m_passesNotKept;
                continue;
            }
            keepProblemsWithinBound(finding);
            m_findings.push_back(std::move(finding));
            emit findingAdded(m_findings.back());
        }
    } catch (const std::exception&) {
        // Only memory exhaustion gets here; the call itself has already been answered.
    }
}

// The bound is shared by the whole run. With 100 characters left, a list of 120 is dropped whole
// and the 100 remain for a shorter one; the finding keeps its one-line evidence.
void RouterChecks::keepProblemsWithinBound(Finding& finding)
{
    qsizetype characters = 0;
    for (const QString& problem : std::as_const(finding.problems))
        characters += problem.size();
    // Assigned, not cleared: a cleared list keeps its capacity.
    if (characters > kMaxProblemCharacters - m_problemCharacters)
        finding.problems = QStringList();
    else
        m_problemCharacters += characters;
}

void RouterChecks::tally(const Finding& finding)
{
    ++m_counts[static_cast<int>(finding.verdict)];
    const QByteArray name = finding.check + '.' + finding.call;
    // The index holds positions, since appending to m_cases can move its elements. For the same
    // reason the reference below is taken after the append.
    auto it = m_caseIndex.constFind(name);
    if (it == m_caseIndex.constEnd()) {
        FindingCase added;
        added.check = finding.check;
        added.call = finding.call;
        m_cases.append(added);
        it = m_caseIndex.insert(name, m_cases.size() - 1);
    }
    FindingCase& c = m_cases[*it];
    ++c.counts[static_cast<int>(finding.verdict)];
    c.seconds += finding.seconds;
}

} // namespace varnel
