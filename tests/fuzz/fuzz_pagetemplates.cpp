// The page templates: a template file of any bytes loaded from a scratch program folder and filled
// with any values.
#include "tests/fuzz/FuzzCheck.h"

#include "core/TSettings.h"
#include "platform/Text8.h"
#include "portal/PageTemplates.h"
#include "portal/ReplacePlaceholder.h"
#include "tests/fuzz/NaiveReplace.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <array>
#include <cstdint>

using namespace varnel;

namespace {

QTemporaryDir* programDir = nullptr;

void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes.data(), bytes.size()) == bytes.size());
}

// The lines of a template file (CR LF, lone CR or lone LF; nothing from a byte 0 on), each then
// followed by CR LF.
QByteArray pageText(QByteArrayView bytes)
{
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes = bytes.first(zero);
    QByteArray page;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            page += line + "\r\n";
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        page += line + "\r\n";
    return page;
}

QByteArray fillPlainly(QByteArray page, const QList<QByteArrayView>& placeholders,
                       const QList<QByteArray>& values)
{
    for (qsizetype i = 0; i < placeholders.size(); ++i)
        page = fuzz::naiveReplace(page, placeholders[i], htmlEscape(values[i]));
    return page;
}

void checkFilled(const QByteArray& filled, const QByteArray& expected, const QByteArray& text)
{
    FUZZ_CHECK(filled == expected);
    // Values cannot bring markup or quotes of their own onto the page.
    for (const char c : {'<', '>', '"', '\''})
        FUZZ_CHECK(filled.count(c) <= text.count(c));
    FUZZ_CHECK(filled.isEmpty() || filled.endsWith("\r\n"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    programDir = new QTemporaryDir();
    FUZZ_CHECK(programDir->isValid());
    FUZZ_CHECK(QDir(programDir->path()).mkdir(QStringLiteral("www")));
    return 0;
}

// Input: the login path setting and six values, each ended by a line end, then the template (used for
// both pages). With fewer lines every value is empty and the whole input is the template.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> fields;
    qsizetype pos = 0;
    while (fields.size() < 7) {
        const qsizetype newline = input.indexOf('\n', pos);
        if (newline < 0)
            break;
        fields.append(input.sliced(pos, newline - pos).toByteArray());
        pos = newline + 1;
    }
    if (fields.size() < 7) {
        fields = QList<QByteArray>(7);
        pos = 0;
    }
    const QByteArrayView templateBytes = input.sliced(pos);

    const QString dir = programDir->path() + QLatin1Char('/');
    writeFile(dir + QStringLiteral("www/hslogin.html"), templateBytes);
    writeFile(dir + QStringLiteral("www/hswelcome.html"), templateBytes);

    TSettings settings;
    settings.LoginPath = fields[0];
    PageTemplates templates(settings);
    templates.LoadTemplates(dir);

    const QByteArray text = pageText(templateBytes);
    const QList<QByteArray> values = fields.mid(1);

    const QByteArray login =
        templates.FillLoginPage(values[0], values[1], values[2], values[3], values[4], values[5]);
    const QList<QByteArrayView> loginPlaceholders = {"%login%",    "%mac%",      "%ip%",           "%device%",
                                                     "%identity%", "%linkorig%", "#error-message#"};
    checkFilled(login, fillPlainly(text, loginPlaceholders, QList<QByteArray>{trim8(fields[0])} + values),
                text);

    const QByteArray welcome =
        templates.FillWelcomePage(values[0], values[1], values[2], values[3], values[4], values[5]);
    const QList<QByteArrayView> welcomePlaceholders = {"%user%",   "%time%",  "%download%",
                                                       "%upload%", "%quota%", "%linkorig%"};
    checkFilled(welcome, fillPlainly(text, welcomePlaceholders, values), text);

    // The templates are read-only: the same fill gives the same page again.
    FUZZ_CHECK(templates.FillLoginPage(values[0], values[1], values[2], values[3], values[4], values[5]) ==
               login);
    return 0;
}
