#include "portal/PortalDispatch.h"

#include "core/TSettings.h"
#include "platform/Text8.h"
#include "platform/http/HttpConnection.h"
#include "portal/PageTemplates.h"
#include "portal/QueryValue.h"
#include "portal/SendPortalPage.h"
#include "router/TrafficLog.h"

namespace varnel {

PortalDispatch::PortalDispatch(const TSettings& settings, TrafficLog& requestLog,
                               const PageTemplates& templates)
    : m_settings(settings), m_requestLog(requestLog), m_templates(templates)
{
}

HttpListener::Hook PortalDispatch::hook()
{
    return [this](HttpConnection& client) { HttpServerGetDocument(client); };
}

void PortalDispatch::HttpServerGetDocument(HttpConnection& client)
{
    // The address placeholder is written as it stands: no address is filled in.
    QByteArray line = QByteArrayLiteral("http://<server address>");
    line += client.Path();
    line += '?';
    line += maskUserPass(client.Params());
    m_requestLog.appendEntry(line);

    if (asciiEqualsNoCase(client.Path(), trim8(m_settings.RedirPath))) {
        answerLoginPage(client);
    } else if (asciiEqualsNoCase(client.Path(), trim8(m_settings.LoginPath))) {
        if (!m_loginRoute) {
            answerLoginPage(client);
            return;
        }
        // A copy: the route may wait in a nested event loop, and the connection's request is its own.
        const QByteArray params = client.Params();
        m_loginRoute(client, params);
    }
}

void PortalDispatch::answerLoginPage(HttpConnection& client)
{
    const QByteArray& params = client.Params();
    const QByteArray page = m_templates.FillLoginPage(
        GetQueryValue(params, "mac"), GetQueryValue(params, "ip"), GetQueryValue(params, "device"),
        GetQueryValue(params, "identity"), GetQueryValue(params, "link-orig"), QByteArray());
    SendPortalPage(client, page);
}

} // namespace varnel
