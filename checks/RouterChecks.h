#pragma once

#include "checks/CheckSettings.h"
#include "checks/Finding.h"
#include "checks/FindingCase.h"
#include "checks/SessionModel.h"
#include "router/RouterCallObserver.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <deque>

namespace varnel {

// Checks every router reply against the router interface, and against what the router said before,
// and keeps the findings. It only observes: nothing it does changes a call, a page, a cell or a log.
class RouterChecks : public QObject, public RouterCallObserver
{
    Q_OBJECT

public:
    // Passes are kept one by one until this many findings are kept, and only counted after that.
    // Warnings and faults are always kept: a report never loses one.
    static constexpr qsizetype kMaxFindings = 50000;
    // The problem lists of all kept findings together hold at most this many characters (a router that
    // lists a thousand strangers at every refresh would add a list a second). Past it a finding keeps its
    // evidence alone, which names the first problem and counts the others.
    static constexpr qsizetype kMaxProblemCharacters = 4 * 1024 * 1024;
    // Replies are a few hundred bytes; a larger one is judged by its size alone, so the checks never
    // hold up the caller (they run before a login's page is answered).
    static constexpr qsizetype kMaxReadBytes = 1024 * 1024;

    explicit RouterChecks(QObject* parent = nullptr);

    void routerCallFinished(const RouterCallRecord& call) override;

    CheckSettings& settings() { return m_settings; }
    const CheckSettings& settings() const { return m_settings; }
    // The kept findings in the order found. They are only ever appended, so an index (from 0) names
    // the same finding for the whole run and a view may hold indexes instead of copies.
    const std::deque<Finding>& findings() const { return m_findings; }
    qsizetype findingCount() const { return qsizetype(m_findings.size()); }
    const Finding& finding(qsizetype index) const { return m_findings[std::size_t(index)]; }
    // Every check and kind of call that spoke, in the order they first did, with the counts of all calls.
    const QList<FindingCase>& cases() const { return m_cases; }

    // When the checks began: the run's start unless told otherwise.
    QDateTime startedAt() const { return m_startedAt; }
    qint64 count(Verdict verdict) const { return m_counts[static_cast<int>(verdict)]; }
    qint64 callCount() const { return m_calls; }
    // Passes counted but not kept as findings, because kMaxFindings were kept already.
    qint64 passesNotKept() const { return m_passesNotKept; }

signals:
    // A finding was kept, at index findingCount() - 1; passes past the cap are not announced.
    void findingAdded(const Finding& finding);

private:
    CheckSettings m_settings;
    SessionModel m_sessions{m_settings};
    void tally(const Finding& finding);
    void keepProblemsWithinBound(Finding& finding);

    QDateTime m_startedAt = QDateTime::currentDateTimeUtc();
    std::deque<Finding> m_findings;
    QList<FindingCase> m_cases;
    QHash<QByteArray, qsizetype> m_caseIndex; // by FindingCase::name()
    qint64 m_counts[3] = {0, 0, 0};
    qint64 m_calls = 0;
    qint64 m_passesNotKept = 0;
    qsizetype m_problemCharacters = 0; // of the problem lists kept
    qint64 m_next = 1;
};

} // namespace varnel
