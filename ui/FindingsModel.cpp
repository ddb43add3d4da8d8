/*
 * Feeds the findings to table views in batches. m_shown is the number of rows the views have been
 * told of; findings past it stay hidden until the timer started by the first of them runs out and
 * flushPending inserts them together. The findings themselves stay in RouterChecks, so the model
 * needs them to keep their order and only be appended to.
 */
#include "ui/FindingsModel.h"

#include "checks/RouterChecks.h"
#include "ui/ColorContrast.h"

#include <QBrush>
#include <QColor>

namespace varnel {

namespace {

const QColor kWarning(0x9a, 0x5b, 0x00);
const QColor kFault(0xb0, 0x00, 0x20);
// 4.5:1 as drawn: the smoothed strokes of a small font come out a little short of their colour.
constexpr double kTextContrast = 5.0;

} // namespace

FindingsModel::FindingsModel(RouterChecks& checks, QObject* parent)
    : QAbstractTableModel(parent), m_checks(checks), m_shown(checks.findingCount())
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchDelayMs);
    connect(&m_batch, &QTimer::timeout, this, &FindingsModel::flushPending);
    connect(&checks, &RouterChecks::findingAdded, this, &FindingsModel::onFindingAdded);
    setBackground(Qt::white);
}

void FindingsModel::setBackground(const QColor& base)
{
    // Derived from the fixed colours and not from the last result, so repeated palette changes do
    // not drift.
    m_warning = readableOn(kWarning, base, kTextContrast);
    m_fault = readableOn(kFault, base, kTextContrast);
    if (rowCount() > 0) {
        const int verdict = section(Column::Verdict);
        emit dataChanged(index(0, verdict), index(rowCount() - 1, verdict), {Qt::ForegroundRole});
    }
}

qsizetype FindingsModel::pendingCount() const
{
    return m_checks.findingCount() - m_shown;
}

const Finding* FindingsModel::findingAt(int row) const
{
    // Null past m_shown even when RouterChecks already holds that finding; data then returns
    // nothing.
    return row >= 0 && row < m_shown ? &m_checks.finding(row) : nullptr;
}

void FindingsModel::onFindingAdded()
{
    // A running timer is left alone: restarting it at each finding would let a steady stream put
    // the batch off for ever.
    if (!m_batch.isActive())
        m_batch.start();
}

void FindingsModel::flushPending()
{
    m_batch.stop();
    const qsizetype kept = m_checks.findingCount();
    if (kept == m_shown)
        return;
    // With 10 shown and 13 kept, this announces rows 10 to 12. m_shown must change between begin
    // and end, since rowCount reports it.
    beginInsertRows({}, int(m_shown), int(kept - 1));
    m_shown = kept;
    endInsertRows();
    // Sent last, so a listener finds the new rows in place.
    emit batchShown();
}

int FindingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown);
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
    // This role and the next ignore the column, so a filter or a click can ask through any cell of
    // the row.
    if (role == kVerdictRole)
        return QString::fromLatin1(verdictName(f.verdict));
    if (role == kResponseLineRole)
        return f.responseLine;
    if (role == Qt::ForegroundRole && index.column() == section(Column::Verdict)) {
        if (f.verdict == Verdict::Fault)
            return QBrush(m_fault);
        if (f.verdict == Verdict::Warning)
            return QBrush(m_warning);
        // A pass keeps the view's own text colour.
        return {};
    }
    // The tooltip repeats the cell's text, so evidence cut off by its column can still be read.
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
