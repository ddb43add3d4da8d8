#pragma once

#include <QByteArray>
#include <QString>

namespace varnel {

struct TSettings;

// The login and welcome page templates, read once at start-up and filled for every page.
class PageTemplates
{
public:
    explicit PageTemplates(const TSettings& settings);

    // Reads programDir + "www/hslogin.html", then programDir + "www/hswelcome.html".
    // Throws Error "Cannot open file "<path>". <reason>"; after a failed login template the welcome
    // template is not attempted. A template that did not load stays empty.
    void LoadTemplates(const QString& programDir);

    // Both fill "%linkorig%" only with an http or https address (else with nothing).
    QByteArray FillLoginPage(const QByteArray& mac, const QByteArray& ip, const QByteArray& device,
                             const QByteArray& identity, const QByteArray& linkOrig,
                             const QByteArray& errorMessage) const;
    QByteArray FillWelcomePage(const QByteArray& user, const QByteArray& timeText, const QByteArray& download,
                               const QByteArray& upload, const QByteArray& quotaText,
                               const QByteArray& linkOrig) const;

private:
    const TSettings& m_settings;
    // Page text (every line followed by CR LF), joined once: each fill starts from a shared copy.
    QByteArray m_loginPage;
    QByteArray m_welcomePage;
};

} // namespace varnel
