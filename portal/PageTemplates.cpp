#include "portal/PageTemplates.h"

#include "core/Error.h"
#include "core/TSettings.h"
#include "platform/Text8.h"
#include "portal/ReplacePlaceholder.h"

#include <QFile>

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

void fill(QByteArray& page, QByteArrayView placeholder, QByteArrayView value)
{
    if (needsEscape(value))
        replacePlaceholderIn(page, placeholder, htmlEscape(value));
    else
        replacePlaceholderIn(page, placeholder, value);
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
    QByteArray page = m_loginPage;
    if (page.isEmpty())
        return page;
    fill(page, "%login%", trim8(m_settings.LoginPath));
    fill(page, "%mac%", mac);
    fill(page, "%ip%", ip);
    fill(page, "%device%", device);
    fill(page, "%identity%", identity);
    fill(page, "%linkorig%", linkOrig);
    fill(page, "#error-message#", errorMessage);
    return page;
}

QByteArray PageTemplates::FillWelcomePage(const QByteArray& user, const QByteArray& timeText,
                                          const QByteArray& download, const QByteArray& upload,
                                          const QByteArray& quotaText, const QByteArray& linkOrig) const
{
    QByteArray page = m_welcomePage;
    if (page.isEmpty())
        return page;
    fill(page, "%user%", user);
    fill(page, "%time%", timeText);
    fill(page, "%download%", download);
    fill(page, "%upload%", upload);
    fill(page, "%quota%", quotaText);
    fill(page, "%linkorig%", linkOrig);
    return page;
}

} // namespace varnel
