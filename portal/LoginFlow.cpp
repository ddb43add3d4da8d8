/*
 * Takes one login from the query parameters to a page. run() checks the credentials, asks the
 * router to admit the client with the account's limits, and marks the row online only when the
 * reply says logged in. A refusal at either stage sends the login page again with a message.
 * Another login can enter run() during the router call, so m_admitting holds the row for that
 * time.
 */
#include "portal/LoginFlow.h"

#include "core/AccountTable.h"
#include "platform/Text8.h"
#include "platform/http/HttpConnection.h"
#include "portal/LimitTexts.h"
#include "portal/PageTemplates.h"
#include "portal/QueryValue.h"
#include "portal/RegionalSettings.h"
#include "portal/SendPortalPage.h"
#include "router/ReplyReader.h"
#include "router/RouterCalls.h"

namespace varnel {

namespace {

const QByteArray kAccountInUse = QByteArrayLiteral("This account is already used");

// Reply texts are Windows-1252 once read; the pages are UTF-8.
QByteArray routerTextForPage(QByteArrayView text)
{
    return fromWindows1252(text).toUtf8();
}

} // namespace

LoginFlow::LoginFlow(AccountTable& table, RouterCalls& router, const PageTemplates& templates,
                     const RegionalSettings& regional)
    : m_table(table), m_router(router), m_templates(templates), m_regional(regional)
{
}

void LoginFlow::run(HttpConnection& client, const QByteArray& params)
{
    const QByteArray user = GetQueryValue(params, "userlogin");
    const QByteArray password = GetQueryValue(params, "userpass");
    const QByteArray mac = GetQueryValue(params, "mac");
    const QByteArray ip = GetQueryValue(params, "ip");
    const QByteArray device = GetQueryValue(params, "device");
    const QByteArray linkOrig = GetQueryValue(params, "link-orig");

    const CredentialCheck check = m_table.CheckIsValidUser(user, password);
    // The in-use message appears only after a correct login; wrong credentials get the table's own
    // message even while the row is being admitted.
    if (!check.ok || m_admitting.contains(check.row)) {
        const QByteArray message = check.ok ? kAccountInUse : check.message;
        // The client's addresses, device and original link go back into the form, so that the next
        // attempt can send them again.
        SendPortalPage(client, m_templates.FillLoginPage(mac, ip, device, QByteArray(), linkOrig, message));
        return;
    }

    const RouterRequest request =
        RouterRequest::addUser(m_router.routerBaseUrl(), {mac, ip, device, user, check.download, check.upload,
                                                          check.quota, check.time});
    RouterReply reply;
    {
        m_admitting.insert(check.row);
        // The row is released on an exception from the router call too; left in the set, it would
        // refuse each later login on this account.
        struct Done
        {
            QSet<int>& rows;
            int row;
            ~Done() { rows.remove(row); }
        } done{m_admitting, check.row};
        // Other requests, ticks and clicks run while the router is asked; only the row number is kept.
        reply = m_router.FetchRouterReply(request);
    }

    if (!reply.status.loggedIn()) {
        const QByteArray& status = reply.status.status;
        // The status text takes precedence; the reply's message serves only when that is empty.
        const QByteArray message = routerTextForPage(status.isEmpty() ? reply.status.message : status);
        SendPortalPage(client, m_templates.FillLoginPage(mac, ip, device, QByteArray(), linkOrig, message));
        return;
    }

    // Comes before the limit texts because their conversion can throw. The router has already
    // admitted the client, and the table has to show that even if no welcome page follows.
    m_table.MarkOnline(check.row, device, mac, ip);
    const QByteArray timeText = TimeLimitText(check.time, m_regional);
    const QByteArray quotaText = QuotaLimitText(check.quota, m_regional);
    SendPortalPage(client, m_templates.FillWelcomePage(user, timeText, check.download, check.upload,
                                                       quotaText, linkOrig));
}

} // namespace varnel
