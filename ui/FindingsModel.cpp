#include "ui/FindingsModel.h"

#include "checks/RouterChecks.h"

#include <QBrush>
#include <QColor>

namespace varnel {

FindingsModel::FindingsModel(RouterChecks& checks, QObject* parent) : QAbstractTableModel(parent)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, &FindingsModel::flushPending);
    connect(&checks, &RouterChecks::findingAdded, this, &FindingsModel::onFindingAdded);
    m_rows.assign(checks.findings().cbegin(), checks.findings().cend());
}

void FindingsModel::onFindingAdded(const Finding& finding)
{
    m_pending.append(finding);
    if (m_pending.size() > RouterChecks::kMaxFindings)
        m_pending.removeFirst();
    if (!m_batch.isActive())
        m_batch.start();
}

void FindingsModel::flushPending()
{
    m_batch.stop();
    if (m_pending.isEmpty())
        return;
    const qsizetype excess = qsizetype(m_rows.size()) + m_pending.size() - RouterChecks::kMaxFindings;
    if (excess > 0 && !m_rows.empty()) {
        const qsizetype drop = std::min<qsizetype>(excess, qsizetype(m_rows.size()));
        beginRemoveRows({}, 0, int(drop - 1));
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        endRemoveRows();
    }
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(m_pending.size()) - 1);
    m_rows.insert(m_rows.end(), m_pending.cbegin(), m_pending.cend());
    endInsertRows();
    m_pending.clear();
    emit batchShown();
}

int FindingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Finding& f = m_rows[std::size_t(index.row())];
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
