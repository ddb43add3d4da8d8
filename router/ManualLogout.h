#pragma once

namespace varnel {

class AccountTable;
class RouterCalls;

// The operator's "Delete" on one account row: the router is asked to drop its client.
class ManualLogout
{
public:
    ManualLogout(AccountTable& table, RouterCalls& router);

    // row is taken when "Delete" is chosen and stays the subject while the router is asked; the reply
    // applies only when the row still holds the session it was asked about (no login since), except
    // that a late "Logged Out" still deducts that session's bandwidth from the account's quota. Throws
    // invalidIntegerError for a bandwidth that is not a number, after the row was marked offline.
    void Delete1Click(int row);

private:
    AccountTable& m_table;
    RouterCalls& m_router;
};

} // namespace varnel
