#pragma once

#include <QByteArray>
#include <QSet>

namespace varnel {

class AccountTable;
class HttpConnection;
class PageTemplates;
struct RegionalSettings;
class RouterCalls;

// The login route: credential check, admission by the router, the row marked online, the welcome page.
class LoginFlow
{
public:
    LoginFlow(AccountTable& table, RouterCalls& router, const PageTemplates& templates,
              const RegionalSettings& regional);

    // Answers exactly one page, or nothing when the browser left while the router was asked. Throws when
    // a limit text does not convert after admission; the listener then aborts the connection.
    void run(HttpConnection& client, const QByteArray& params);

    // Rows whose add-user call is still outstanding.
    bool isAdmitting(int row) const { return m_admitting.contains(row); }

private:
    AccountTable& m_table;
    RouterCalls& m_router;
    const PageTemplates& m_templates;
    const RegionalSettings& m_regional;
    // A second login on a row that the router is still being asked about is refused, so the router never
    // admits two clients on one row and the table never loses one of them.
    QSet<int> m_admitting;
};

} // namespace varnel
