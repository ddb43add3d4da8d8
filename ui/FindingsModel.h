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
    // Findings are numbered from the first the checks ever kept; the oldest leave the checks first.
    qint64 frontNumber() const;
    qint64 endNumber() const;
    const Finding* findingAt(int row) const;

    const RouterChecks& m_checks;
    qint64 m_first = 0; // the number of row 0
    qint64 m_end = 0;   // the number after the last row shown
    QColor m_warning;
    QColor m_fault;
    QTimer m_batch;
};

} // namespace varnel
