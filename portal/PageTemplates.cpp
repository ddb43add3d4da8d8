#include "portal/PageTemplates.h"

#include "core/Error.h"
#include "core/TSettings.h"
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

bool needsEscape(QByteArrayView value)
{
    for (const char c : value) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
            return true;
    }
    return false;
}

// Only a web address may become a page's link: HTML escaping does not stop a "javascript:" or "data:"
// scheme. The scheme is read as a browser reads it: leading bytes up to 0x20 skipped, tabs and line
// ends inside it dropped, ASCII case ignored. Anything else is filled as empty.
QByteArrayView webLinkOrEmpty(QByteArrayView link)
{
    qsizetype i = 0;
    while (i < link.size() && static_cast<unsigned char>(link[i]) <= 0x20)
        ++i;
    QByteArray scheme;
    for (; i < link.size() && scheme.size() < 6 && !scheme.endsWith(':'); ++i) {
        const char c = link[i];
        if (c != '\t' && c != '\n' && c != '\r')
            scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return scheme == "http:" || scheme == "https:" ? link : QByteArrayView();
}

// The page's values HTML-escaped (a value without special bytes is used as it is), then filled in one
// pass: a value that holds placeholder text shows that text as typed.
template <std::size_t N>
QByteArray fillPage(const QByteArray& page, const std::array<PlaceholderFill, N>& rows)
{
    std::array<QByteArray, N> escaped;
    std::array<PlaceholderFill, N> fills = rows;
    for (std::size_t i = 0; i < N; ++i) {
        if (needsEscape(rows[i].value)) {
            escaped[i] = htmlEscape(rows[i].value);
            fills[i].value = escaped[i];
        }
    }
    return FillPlaceholders(page, fills);
}

} // namespace

PageTemplates::PageTemplates(const TSettings& settings) : m_settings(settings) {}

void PageTemplates::LoadTemplates(const QString& programDir)
{
    m_loginPage = readPageText(programDir + QStringLiteral("www/hslogin.html"));
    m_welcomePage = readPageText(programDir + QStringLiteral("www/hswelcome.html"));
}

QByteArray PageTemplates::FillLoginPage(const QByteArray& mac, const QByteArray& ip, const QByteArray& device,
                                        const QByteArray& identity, const QByteArray& linkOrig,
                                        const QByteArray& errorMessage) const
{
    if (m_loginPage.isEmpty())
        return {};
    const QByteArray loginPath = trim8(m_settings.LoginPath);
    // In the order of precedence where occurrences overlap in the template.
    return fillPage(m_loginPage, std::array<PlaceholderFill, 7>{{{"%login%", loginPath},
                                                                 {"%mac%", mac},
                                                                 {"%ip%", ip},
                                                                 {"%device%", device},
                                                                 {"%identity%", identity},
                                                                 {"%linkorig%", webLinkOrEmpty(linkOrig)},
                                                                 {"#error-message#", errorMessage}}});
}

QByteArray PageTemplates::FillWelcomePage(const QByteArray& user, const QByteArray& timeText,
                                          const QByteArray& download, const QByteArray& upload,
                                          const QByteArray& quotaText, const QByteArray& linkOrig) const
{
    if (m_welcomePage.isEmpty())
        return {};
    return fillPage(m_welcomePage,
                    std::array<PlaceholderFill, 6>{{{"%user%", user},
                                                    {"%time%", timeText},
                                                    {"%download%", download},
                                                    {"%upload%", upload},
                                                    {"%quota%", quotaText},
                                                    {"%linkorig%", webLinkOrEmpty(linkOrig)}}});
}

} // namespace varnel
