#pragma once

#include "checks/CheckSettings.h"
#include "checks/Finding.h"
#include "checks/SessionModel.h"
#include "router/RouterCallObserver.h"

#include <QObject>

#include <deque>

namespace varnel {

// Checks every router reply against the router interface, and against what the router said before,
// and keeps the findings. It only observes: nothing it does changes a call, a page, a cell or a log.
class RouterChecks : public QObject, public RouterCallObserver
{
    Q_OBJECT

public:
    // The newest findings kept; the counts go on counting past it.
    static constexpr qsizetype kMaxFindings = 50000;
    // Replies are a few hundred bytes; a larger one is judged by its size alone, so the checks never
    // hold up the caller (they run before a login's page is answered).
    static constexpr qsizetype kMaxReadBytes = 1024 * 1024;

    explicit RouterChecks(QObject* parent = nullptr);

    void routerCallFinished(const RouterCallRecord& call) override;

    CheckSettings& settings() { return m_settings; }
    const std::deque<Finding>& findings() const { return m_findings; }
    qint64 count(Verdict verdict) const { return m_counts[static_cast<int>(verdict)]; }
    qint64 callCount() const { return m_calls; }
    qint64 droppedCount() const { return m_dropped; }

signals:
    void findingAdded(const Finding& finding);

private:
    CheckSettings m_settings;
    SessionModel m_sessions{m_settings};
    std::deque<Finding> m_findings;
    qint64 m_counts[3] = {0, 0, 0};
    qint64 m_calls = 0;
    qint64 m_dropped = 0;
    qint64 m_next = 1;
};

} // namespace varnel
