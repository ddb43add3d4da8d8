#include "portal/PageTemplates.h"

#include "core/Error.h"
#include "core/TSettings.h"
#include "platform/ByteScan.h"
#include "platform/Text8.h"
#include "portal/ReplacePlaceholder.h"

#include <QFile>

#include <array>

namespace varnel {

namespace {

// The page text of a template file: lines cut at CR LF, lone CR or lone LF, nothing from the first
// byte 0 on, every line followed by CR LF (so the last line needs no line end of its own).
QByteArray pageTextFromFileBytes(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    QByteArray page;
    page.reserve(bytes.size() + bytes.size() / 16 + 2);
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype end = i;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        page.append(bytes.sliced(i, end - i));
        page.append("\r\n");
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        i = end + 1;
    }
    return page;
}

QByteArray readPageText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return pageTextFromFileBytes(bytes);
}

// Only a web address may become a page's link: HTML escaping does not stop a "javascript:" or "data:"
// scheme. The scheme is read as a browser reads it: leading bytes up to 0x20 skipped, tabs and line
// ends inside it dropped, ASCII case ignored. Anything else is filled as empty.
QByteArrayView webLinkOrEmpty(QByteArrayView link)
{
    qsizetype i = 0;
    while (i < link.size() && static_cast<unsigned char>(link[i]) <= 0x20)
        ++i;
    char scheme[6];
    qsizetype length = 0;
    for (; i < link.size() && length < 6 && (length == 0 || scheme[length - 1] != ':'); ++i) {
        const char c = link[i];
        if (c != '\t' && c != '\n' && c != '\r')
            scheme[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    const QByteArrayView read(scheme, length);
    return bytesEqual(read, "http:") || bytesEqual(read, "https:") ? link : QByteArrayView();
}

// In the order of precedence where occurrences overlap in the template.
constexpr std::array<QByteArrayView, 7> kLoginPlaceholders{
    "%login%", "%mac%", "%ip%", "%device%", "%identity%", "%linkorig%", "#error-message#"};
constexpr std::array<QByteArrayView, 6> kWelcomePlaceholders{"%user%",   "%time%",  "%download%",
                                                             "%upload%", "%quota%", "%linkorig%"};

// A value as it goes into a page: HTML-escaped, or as it is when it holds no special byte (held in
// escaped then).
QByteArrayView escapedValue(QByteArrayView value, QByteArray& escaped)
{
    if (!containsAnyOf(value, '&', '<', '>', '"', '\''))
        return value;
    escaped = htmlEscape(value);
    return escaped;
}

// The page's values HTML-escaped, then filled in one pass: a value that holds placeholder text shows that
// text as typed.
template <std::size_t N>
void fillPage(QByteArray& page, const QByteArray& text, const std::vector<PlaceholderClaim>& claims,
              const std::array<QByteArrayView, N>& values)
{
    if (claims.empty()) {
        page = text;
        return;
    }
    std::array<QByteArray, N> escaped;
    std::array<QByteArrayView, N> filled;
    for (std::size_t i = 0; i < N; ++i)
        filled[i] = escapedValue(values[i], escaped[i]);
    FillClaimsInto(page, text, claims, filled);
}

} // namespace

PageTemplates::PageTemplates(const TSettings& settings) : m_settings(settings) {}

void PageTemplates::LoadTemplates(const QString& programDir)
{
    m_loginPage = {readPageText(programDir + QStringLiteral("www/hslogin.html")), {}};
    m_loginPage.claims = ClaimPlaceholders(m_loginPage.text, kLoginPlaceholders);
    m_welcomePage = {readPageText(programDir + QStringLiteral("www/hswelcome.html")), {}};
    m_welcomePage.claims = ClaimPlaceholders(m_welcomePage.text, kWelcomePlaceholders);
}

QByteArray PageTemplates::FillLoginPage(QByteArrayView mac, QByteArrayView ip, QByteArrayView device,
                                        QByteArrayView identity, QByteArrayView linkOrig,
                                        QByteArrayView errorMessage) const
{
    QByteArray page;
    FillLoginPage(page, mac, ip, device, identity, linkOrig, errorMessage);
    return page;
}

void PageTemplates::FillLoginPage(QByteArray& page, QByteArrayView mac, QByteArrayView ip,
                                  QByteArrayView device, QByteArrayView identity, QByteArrayView linkOrig,
                                  QByteArrayView errorMessage) const
{
    if (m_loginPage.text.isEmpty()) {
        page.truncate(0);
        return;
    }
    // Read at every fill; trimmed again only when it has changed.
    if (m_loginPathSource.isNull() || !bytesEqual(m_loginPathSource, m_settings.LoginPath)) {
        m_loginPathSource = m_settings.LoginPath.isNull() ? QByteArray("", 0) : m_settings.LoginPath;
        m_loginPathValue = trim8(m_settings.LoginPath);
    }
    fillPage(page, m_loginPage.text, m_loginPage.claims,
             std::array<QByteArrayView, 7>{m_loginPathValue, mac, ip, device, identity,
                                           webLinkOrEmpty(linkOrig), errorMessage});
}

QByteArray PageTemplates::FillWelcomePage(const QByteArray& user, const QByteArray& timeText,
                                          const QByteArray& download, const QByteArray& upload,
                                          const QByteArray& quotaText, const QByteArray& linkOrig) const
{
    QByteArray page;
    if (m_welcomePage.text.isEmpty())
        return page;
    fillPage(
        page, m_welcomePage.text, m_welcomePage.claims,
        std::array<QByteArrayView, 6>{user, timeText, download, upload, quotaText, webLinkOrEmpty(linkOrig)});
    return page;
}

} // namespace varnel
