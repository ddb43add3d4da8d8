#include "portal/PortalDispatch.h"

#include "core/PasswordHash.h"
#include "core/TSettings.h"
#include "platform/Text8.h"
#include "platform/http/HttpConnection.h"
#include "portal/PageTemplates.h"
#include "portal/QueryValue.h"
#include "portal/SendPortalPage.h"
#include "router/TrafficLog.h"

#include <array>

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
    static constexpr QByteArrayView kLineStart = "http://<server address>";
    QByteArray& line = m_logLine;
    line.truncate(0);
    line.reserve(kLineStart.size() + client.Path().size() + 1 + client.Params().size() +
                 kPasswordMask.size());
    line += kLineStart;
    line += client.Path();
    line += '?';
    appendMaskedUserPass(line, client.Params());
    m_requestLog.appendEntry(line);

    if (asciiEqualsNoCase(client.Path(), trimmedView(m_settings.RedirPath))) {
        answerLoginPage(client);
    } else if (asciiEqualsNoCase(client.Path(), trimmedView(m_settings.LoginPath))) {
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
    static constexpr std::array<QByteArrayView, 5> kNames{"mac", "ip", "device", "identity", "link-orig"};
    std::array<QByteArrayView, 5> values;
    GetQueryValueViews(client.Params(), kNames, values, m_decodedValues);
    m_templates.FillLoginPage(m_page, values[0], values[1], values[2], values[3], values[4],
                              QByteArrayView());
    SendPortalPage(client, m_page);
    // A page of huge values is not kept for the next one.
    if (m_page.capacity() > kKeptPageBytes)
        m_page = QByteArray();
}

} // namespace varnel
