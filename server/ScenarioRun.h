#pragma once

#include "server/Scenario.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace varnel {

class VarnelServer;

// Plays a scenario against the server, step after step, through the flows a browser and the operator
// use: a login is a request to the portal's own login path, a logout the grid's "Delete" on the
// account's row, a refresh a tick of the refresh timer.
class ScenarioRun : public QObject
{
    Q_OBJECT

public:
    using Report = std::function<void(const QString& line)>;

    ScenarioRun(VarnelServer& server, Scenario scenario, Report report, QObject* parent = nullptr);
    ~ScenarioRun() override;

    // Starts with the first step; the portal must be listening.
    void start();
    // No further step is taken.
    void stop();

    bool isFinished() const { return m_next >= m_scenario.steps().size() && !m_busy; }
    // The line of the step that did not come to its end, or 0.
    int unfinishedLine() const;
    // What went wrong, one text per step.
    const QStringList& failures() const { return m_failures; }

signals:
    void finished();

private:
    void runNext();
    void login(const ScenarioStep& step);
    void logout(const ScenarioStep& step);
    void expect(const ScenarioStep& step);
    void fail(const ScenarioStep& step, const QString& what);
    int rowOf(const QByteArray& account) const;

    VarnelServer& m_server;
    Scenario m_scenario;
    Report m_report;
    qsizetype m_next = 0;
    bool m_busy = false;
    bool m_stopped = false;
    QTimer m_wait;
    QStringList m_failures;
    // A step that waits for the portal notices that this object went away meanwhile.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace varnel
