#include "router/StatusRefresh.h"

#include "core/AccountTable.h"
#include "core/Error.h"
#include "platform/Text8.h"
#include "platform/WrappingArithmetic.h"
#include "router/ReplyReader.h"
#include "router/RouterCalls.h"

namespace varnel {

StatusRefresh::StatusRefresh(AccountTable& table, RouterCalls& router) : m_table(table), m_router(router) {}

void StatusRefresh::Timer_UpdateTimer()
{
    if (m_waiting)
        return;
    const QByteArray url = m_router.routerBaseUrl() + QByteArrayLiteral("/listusers");
    QByteArray reply;
    {
        m_waiting = true;
        struct Done
        {
            bool& flag;
            ~Done() { flag = false; }
        } done{m_waiting};
        reply = m_router.FetchRouterReply(url);
    }
    applyOnlineList(ReadOnlineUsers(reply));
}

void StatusRefresh::applyOnlineList(const TArrUpdateUser& online)
{
    using Col = AccountTable::Column;
    for (int row = 1; row < m_table.rowCount(); ++row) {
        bool found = false;
        // Only the quota, time and status cells change below, so the user and IP cells are read once.
        const QByteArray userCell = m_table.cell(Col::ColUser, row);
        const QByteArray ipCell = m_table.cell(Col::ColIp, row);
        const QByteArrayView user = trimmedView(userCell);
        const QByteArrayView ip = trimmedView(ipCell);
        for (const TUpadateUser& entry : online) {
            if (trimmedView(entry.UserName) != user || trimmedView(entry.IP) != ip)
                continue;
            found = true;
            if (trim8(m_table.cell(Col::ColQuota, row)) != "0") {
                const QByteArray bandwidth = trim8(entry.Bandwidth);
                const auto used = parseInt64(bandwidth);
                if (!used)
                    throw invalidIntegerError(bandwidth);
                const qint64 left = wrappingSubtract(m_table.GetQuotaTally(row), *used);
                m_table.setCell(Col::ColQuota, row, ' ' + QByteArray::number(left));
            }
            if (trim8(m_table.cell(Col::ColTime, row)) != "0")
                m_table.setCell(Col::ColTime, row, ' ' + entry.TimeLeft);
        }
        if (!found)
            m_table.MarkOffline(row);
    }
}

} // namespace varnel
