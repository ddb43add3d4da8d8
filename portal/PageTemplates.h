#pragma once

#include "portal/ReplacePlaceholder.h"

#include <QByteArray>
#include <QString>

#include <vector>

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
    QByteArray FillLoginPage(QByteArrayView mac, QByteArrayView ip, QByteArrayView device,
                             QByteArrayView identity, QByteArrayView linkOrig,
                             QByteArrayView errorMessage) const;
    // The same into page, reusing its buffer.
    void FillLoginPage(QByteArray& page, QByteArrayView mac, QByteArrayView ip, QByteArrayView device,
                       QByteArrayView identity, QByteArrayView linkOrig, QByteArrayView errorMessage) const;
    QByteArray FillWelcomePage(const QByteArray& user, const QByteArray& timeText, const QByteArray& download,
                               const QByteArray& upload, const QByteArray& quotaText,
                               const QByteArray& linkOrig) const;

private:
    // A template's fixed parts kept between fills: its page text (every line followed by CR LF) and where
    // its placeholders stand, found once at loading; a fill only copies the parts and the values.
    struct Page
    {
        QByteArray text;
        std::vector<PlaceholderClaim> claims;
    };

    const TSettings& m_settings;
    Page m_loginPage;
    Page m_welcomePage;
    // The login path as last filled: settings.LoginPath it came from, and trimmed.
    mutable QByteArray m_loginPathSource;
    mutable QByteArray m_loginPathValue;
};

} // namespace varnel
