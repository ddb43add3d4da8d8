#pragma once

#include "checks/Finding.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QTimer>

namespace varnel {

class RouterChecks;

// The router checks' findings as table rows, newest last: each row is an index into the findings the
// checks keep, never a copy. New findings are announced to the view in batches, as the logs are, so a
// burst of calls never waits for the table.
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

    // The verdict colours follow the view's base colour: at least 4.5:1 on it as drawn.
    void setBackground(const QColor& base);

    // Shows the findings still waiting for the batch timer at once.
    void flushPending();
    qsizetype pendingCount() const;

signals:
    // After each batch was shown.
    void batchShown();

private:
    void onFindingAdded();
    const Finding* findingAt(int row) const;

    const RouterChecks& m_checks;
    // Row i is the checks' finding i: they only ever append, so an index names one finding for good.
    qsizetype m_shown = 0;
    QColor m_warning;
    QColor m_fault;
    QTimer m_batch;
};

} // namespace varnel
