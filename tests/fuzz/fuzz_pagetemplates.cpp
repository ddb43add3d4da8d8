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

// The one-pass fill written the plain way: each placeholder in turn claims its occurrences in the
// template, left to right, where no byte is claimed yet; values are inserted only at the end.
QByteArray fillPlainly(const QByteArray& page, const QList<QByteArrayView>& placeholders,
                       const QList<QByteArray>& values)
{
    QList<qsizetype> owner(page.size(), -1);
    QList<bool> starts(page.size(), false);
    for (qsizetype k = 0; k < placeholders.size(); ++k) {
        const qsizetype length = placeholders[k].size();
        for (qsizetype at = 0; at + length <= page.size();) {
            bool free = true;
            for (qsizetype i = at; i < at + length && free; ++i)
                free = owner[i] < 0;
            if (free && fuzz::matchesAt(page, at, placeholders[k])) {
                for (qsizetype i = at; i < at + length; ++i)
                    owner[i] = k;
                starts[at] = true;
                at += length;
            } else {
                ++at;
            }
        }
    }
    QByteArray result;
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (owner[i] < 0)
            result += page[i];
        else if (starts[i])
            result += htmlEscape(values[owner[i]]);
    }
    return result;
}

// The link a page may hold: the value when, leading bytes up to 0x20 skipped and every tab and line end
// dropped, it starts with "http:" or "https:" in any case; else nothing.
QByteArray webLink(const QByteArray& link)
{
    QByteArray seen = trim8(link + 'x').chopped(1).toLower(); // leading bytes <= 0x20 only
    seen.replace('\t', "").replace('\n', "").replace('\r', "");
    return seen.startsWith("http:") || seen.startsWith("https:") ? link : QByteArray();
}

// No page is larger than its template with every occurrence of every placeholder (counted in the
// template alone) replaced by its escaped value.
qsizetype sizeBound(const QByteArray& page, const QList<QByteArrayView>& placeholders,
                    const QList<QByteArray>& values)
{
    qsizetype bound = page.size();
    for (qsizetype k = 0; k < placeholders.size(); ++k) {
        QList<qsizetype> cuts;
        fuzz::naiveReplace(page, placeholders[k], {}, &cuts);
        bound += cuts.size() * htmlEscape(values[k]).size();
    }
    return bound;
}

void checkFilled(const QByteArray& filled, const QByteArray& expected, const QByteArray& text,
                 qsizetype bound)
{
    FUZZ_CHECK(filled == expected);
    FUZZ_CHECK(filled.size() <= bound);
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
    QList<QByteArray> loginValues = QList<QByteArray>{trim8(fields[0])} + values;
    loginValues[5] = webLink(values[4]);
    QList<QByteArray> welcomeValues = values.first(6);
    welcomeValues[5] = webLink(values[5]);

    const QByteArray login =
        templates.FillLoginPage(values[0], values[1], values[2], values[3], values[4], values[5]);
    const QList<QByteArrayView> loginPlaceholders = {"%login%",    "%mac%",      "%ip%",           "%device%",
                                                     "%identity%", "%linkorig%", "#error-message#"};
    checkFilled(login, fillPlainly(text, loginPlaceholders, loginValues), text,
                sizeBound(text, loginPlaceholders, loginValues));

    const QByteArray welcome =
        templates.FillWelcomePage(values[0], values[1], values[2], values[3], values[4], values[5]);
    const QList<QByteArrayView> welcomePlaceholders = {"%user%",   "%time%",  "%download%",
                                                       "%upload%", "%quota%", "%linkorig%"};
    checkFilled(welcome, fillPlainly(text, welcomePlaceholders, welcomeValues), text,
                sizeBound(text, welcomePlaceholders, welcomeValues));

    // The templates are read-only: the same fill gives the same page again.
    FUZZ_CHECK(templates.FillLoginPage(values[0], values[1], values[2], values[3], values[4], values[5]) ==
               login);
    return 0;
}
