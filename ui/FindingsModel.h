#pragma once

#include "checks/Finding.h"

#include <QAbstractTableModel>
#include <QList>
#include <QTimer>

#include <deque>

namespace varnel {

class RouterChecks;

// The router checks' findings as table rows, newest last. New findings are collected and shown in
// batches, as the logs are, so a burst of calls never waits for the table.
class FindingsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Column
    {
        Time,
        Call,
        Check,
        Verdict,
        Evidence,
        ResponseLine,
    };
    static constexpr int kColumnCount = 6;
    static constexpr int section(Column column) { return static_cast<int>(column); }
    static constexpr int kBatchDelayMs = 100;
    // The verdict name ("pass", "warning", "fault") of a row, for filtering.
    static constexpr int kVerdictRole = Qt::UserRole;
    static constexpr int kResponseLineRole = Qt::UserRole + 1;

    explicit FindingsModel(RouterChecks& checks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows the findings still waiting for the batch timer at once.
    void flushPending();
    qsizetype pendingCount() const { return m_pending.size(); }

signals:
    // After each batch was shown.
    void batchShown();

private:
    void onFindingAdded(const Finding& finding);

    std::deque<Finding> m_rows;
    QList<Finding> m_pending;
    QTimer m_batch;
};

} // namespace varnel
