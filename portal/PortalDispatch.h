#pragma once

#include "platform/http/HttpListener.h"

#include <QByteArray>

#include <functional>

namespace varnel {

class HttpConnection;
class PageTemplates;
class TrafficLog;
struct TSettings;

// The listener's request hook: logs every GET and picks its route by path. The redirect path answers the
// login page, the login path goes to the login route, anything else is left to the static processing.
class PortalDispatch
{
public:
    // Given the connection and its raw query; it answers through SendPortalPage.
    using LoginRoute = std::function<void(HttpConnection& client, const QByteArray& params)>;

    PortalDispatch(const TSettings& settings, TrafficLog& requestLog, const PageTemplates& templates);

    // Without one, the login path is answered with the login page.
    void setLoginRoute(LoginRoute route) { m_loginRoute = std::move(route); }

    void HttpServerGetDocument(HttpConnection& client);

    // HttpServerGetDocument as a listener hook; the dispatch must outlive the listener's use of it.
    HttpListener::Hook hook();

private:
    void answerLoginPage(HttpConnection& client);

    const TSettings& m_settings;
    TrafficLog& m_requestLog;
    const PageTemplates& m_templates;
    LoginRoute m_loginRoute;
    // Reused for every request, so their buffers stay: the log line, the redirect's decoded values and its
    // page (kept up to kKeptPageBytes).
    static constexpr qsizetype kKeptPageBytes = 64 * 1024;
    QByteArray m_logLine;
    QByteArray m_decodedValues;
    QByteArray m_page;
};

} // namespace varnel
