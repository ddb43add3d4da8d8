#include "router/ManualLogout.h"

#include "core/AccountTable.h"
#include "platform/Text8.h"
#include "router/ReplyReader.h"
#include "router/RouterCalls.h"

namespace varnel {

ManualLogout::ManualLogout(AccountTable& table, RouterCalls& router) : m_table(table), m_router(router) {}

void ManualLogout::Delete1Click(int row)
{
    using Col = AccountTable::Column;
    if (row < 1 || row >= m_table.rowCount())
        return;
    if (!m_table.isOnline(row))
        return;
    const RouterRequest request = RouterRequest::delUser(
        m_router.routerBaseUrl(), m_table.cell(Col::Mac, row), m_table.cell(Col::Ip, row));
    const quint64 session = m_table.session(row);
    const RouterReply reply = m_router.FetchRouterReply(request);
    // A reply that arrives after the account logged in again belongs to the earlier session: its
    // verdict must not touch the new one. Its bandwidth is still what that session used of the
    // account's quota, deducted here once (nothing else deducts an ended session's bytes); a text that is
    // no number is that stale session's, not worth an error.
    if (m_table.session(row) != session) {
        if (reply.status.loggedOut()) {
            if (const auto bytes = parseInt64(trimmedView(reply.status.bandwidth)))
                m_table.ReduceQuotaTally(row, *bytes);
        }
        return;
    }
    if (reply.status.loggedOut())
        m_table.MarkOffline(row);
    if (!reply.status.bandwidth.isEmpty())
        m_table.ReduceQuotaTally(row, ReadBandwidth(reply.status.bandwidth));
}

} // namespace varnel
