#include "ui/FindingsModel.h"

#include "checks/RouterChecks.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace varnel {

FindingsModel::FindingsModel(RouterChecks& checks, QObject* parent)
    : QAbstractTableModel(parent), m_checks(checks), m_first(frontNumber()), m_end(endNumber())
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, &FindingsModel::flushPending);
    connect(&checks, &RouterChecks::findingAdded, this, &FindingsModel::onFindingAdded);
}

qint64 FindingsModel::frontNumber() const
{
    // The checks only ever append findings: the first kept is always the first found.
    return 0;
}

qint64 FindingsModel::endNumber() const
{
    return frontNumber() + qint64(m_checks.findings().size());
}

qsizetype FindingsModel::pendingCount() const
{
    return qsizetype(std::min<qint64>(endNumber() - m_end, qint64(m_checks.findings().size())));
}

const Finding* FindingsModel::findingAt(int row) const
{
    const qint64 number = m_first + row;
    // A row whose finding has left the checks since the last batch is gone with the next one.
    if (row < 0 || number >= m_end || number < frontNumber())
        return nullptr;
    return &m_checks.findings()[std::size_t(number - frontNumber())];
}

void FindingsModel::onFindingAdded()
{
    if (!m_batch.isActive())
        m_batch.start();
}

void FindingsModel::flushPending()
{
    m_batch.stop();
    const qint64 front = frontNumber();
    const qint64 end = endNumber();
    if (end == m_end)
        return;
    if (front > m_first && m_end > m_first) {
        const qint64 drop = std::min(front, m_end) - m_first;
        beginRemoveRows({}, 0, int(drop - 1));
        m_first += drop;
        endRemoveRows();
    }
    m_first = std::max(m_first, front);
    m_end = std::max(m_end, m_first);
    beginInsertRows({}, int(m_end - m_first), int(end - m_first - 1));
    m_end = end;
    endInsertRows();
    emit batchShown();
}

int FindingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_end - m_first);
}

int FindingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const
{
    const Finding* found = index.isValid() ? findingAt(index.row()) : nullptr;
    if (!found)
        return {};
    const Finding& f = *found;
    if (role == kVerdictRole)
        return QString::fromLatin1(verdictName(f.verdict));
    if (role == kResponseLineRole)
        return f.responseLine;
    if (role == Qt::ForegroundRole && index.column() == section(Column::Verdict)) {
        if (f.verdict == Verdict::Fault)
            return QBrush(QColor(0xb0, 0x00, 0x20));
        if (f.verdict == Verdict::Warning)
            return QBrush(QColor(0x9a, 0x5b, 0x00));
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (Column(index.column())) {
    case Column::Time:
        return f.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    case Column::Call:
        return QStringLiteral("%1 #%2").arg(QLatin1String(f.call)).arg(f.callNumber);
    case Column::Check:
        return QString::fromLatin1(f.check);
    case Column::Verdict:
        return QString::fromLatin1(verdictName(f.verdict));
    case Column::Evidence:
        return f.evidence;
    case Column::ResponseLine:
        return f.responseLine;
    }
    return {};
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (Column(section)) {
    case Column::Time:
        return QStringLiteral("Time");
    case Column::Call:
        return QStringLiteral("Call");
    case Column::Check:
        return QStringLiteral("Check");
    case Column::Verdict:
        return QStringLiteral("Verdict");
    case Column::Evidence:
        return QStringLiteral("Evidence");
    case Column::ResponseLine:
        return QStringLiteral("Response log line");
    }
    return {};
}

} // namespace varnel
