#pragma once

#include "core/AccountTable.h"
#include "router/TUpadateUser.h"

#include <array>

namespace varnel {

class RouterCalls;

// One refresh per tick of the refresh timer: the router's list of online clients rewrites the quota and
// time cells of the accounts it lists and takes every other account offline.
class StatusRefresh
{
public:
    StatusRefresh(AccountTable& table, RouterCalls& router);

    // Throws invalidIntegerError for a bandwidth that is not a number, ending the refresh at that row.
    // A tick that falls while an earlier refresh still waits for its list is skipped, so a slow router
    // never stacks refreshes.
    void Timer_UpdateTimer();

    bool isWaiting() const { return m_waiting; }

    // Per account row, its AccountTable::onlineStateChanges when the refresh asked the router.
    using RowStamps = std::array<quint64, AccountTable::kRowCount>;

    // The part of a refresh after the router answered: rewrites the table from the list. With stamps,
    // a row whose online state changed since they were taken (a login or logout that completed while
    // the list was awaited) is left alone: the list is older than that change.
    void applyOnlineList(const TArrUpdateUser& online, const RowStamps* stamps = nullptr);

private:
    AccountTable& m_table;
    RouterCalls& m_router;
    bool m_waiting = false;
};

} // namespace varnel
