/*
 * Brings the account table in line with the router's list of online clients. Timer_UpdateTimer
 * stamps the rows, waits for the list and passes both to applyOnlineList. The wait runs a nested
 * event loop, in which the timer may tick again and accounts may change; m_waiting handles the
 * first and the stamps the second.
 */
#include "router/StatusRefresh.h"

#include "core/AccountTable.h"
#include "platform/Text8.h"
#include "router/ReplyReader.h"
#include "router/RouterCalls.h"

namespace varnel {

StatusRefresh::StatusRefresh(AccountTable& table, RouterCalls& router) : m_table(table), m_router(router) {}

void StatusRefresh::Timer_UpdateTimer()
{
    if (m_waiting)
        return;
    const RouterRequest request = RouterRequest::listUsers(m_router.routerBaseUrl());
    // Must be taken before the fetch, or changes made during the wait would go unnoticed. Row 0 is
    // not an account row here and its slot stays 0.
    RowStamps stamps{};
    for (int row = 1; row < m_table.rowCount(); ++row)
        stamps[static_cast<size_t>(row)] = m_table.onlineStateChanges(row);
    RouterReply reply;
    {
        m_waiting = true;
        // Clears the flag however the block is left, and before the list is applied, so an
        // exception from applying it cannot block later ticks.
        struct Done
        {
            bool& flag;
            ~Done() { flag = false; }
        } done{m_waiting};
        reply = m_router.FetchRouterReply(request);
    }
    applyOnlineList(reply.list.users, &stamps);
}

void StatusRefresh::applyOnlineList(const TArrUpdateUser& online, const RowStamps* stamps)
{
    using Col = AccountTable::Column;
    for (int row = 1; row < m_table.rowCount(); ++row) {
        // A row stamped 4 that now reads 5 changed during the wait and is skipped.
        if (stamps && m_table.onlineStateChanges(row) != (*stamps)[static_cast<size_t>(row)])
            continue;
        bool found = false;
        // Only the quota, time and status cells change below, so the user and IP cells are read once.
        const QByteArray userCell = m_table.cell(Col::User, row);
        const QByteArray ipCell = m_table.cell(Col::Ip, row);
        const QByteArrayView user = trimmedView(userCell);
        const QByteArrayView ip = trimmedView(ipCell);
        for (const TUpadateUser& entry : online) {
            if (trimmedView(entry.UserName) != user || trimmedView(entry.IP) != ip)
                continue;
            found = true;
            // An unlimited row never parses its bandwidth, so a malformed number there does not
            // throw.
            if (!m_table.isQuotaUnlimited(row))
                m_table.ShowQuotaLeft(row, ReadBandwidth(entry.Bandwidth));
            if (!m_table.isTimeUnlimited(row))
                m_table.ShowTimeLeft(row, entry.TimeLeft);
        }
        if (!found)
            m_table.MarkOffline(row);
    }
}

} // namespace varnel
