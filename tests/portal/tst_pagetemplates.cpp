/*
 * Checks how template files on disk become the login and welcome pages. The tests write files into
 * a fresh directory, load them and compare the filled bytes. Together they fix one model: loading
 * cuts the text at a zero byte and ends lines with CR LF, placeholders are looked for in the
 * template text alone, and filled values are HTML-escaped and not searched again. Links pass an
 * extra check on their scheme. LoadTemplates must run before a fill, since a template that was not
 * loaded gives an empty page, while the login path is read from the settings at fill time.
 */
#include "core/Error.h"
#include "core/TSettings.h"
#include "portal/PageTemplates.h"
#include "tests/support/TempProgramDir.h"

#include <QRegularExpression>
#include <QTest>

using namespace varnel;
using varnel::test::TempProgramDir;

namespace {

// Paths are relative to the program directory and must be the ones LoadTemplates opens, as its
// error texts further down confirm.
const QString kLogin = QStringLiteral("www/hslogin.html");
const QString kWelcome = QStringLiteral("www/hswelcome.html");

// The value of attribute on the first <input> whose name is fieldName.
QString attributeOf(const QString& page, const QString& fieldName, const QString& attribute)
{
    // The field name goes into the pattern unescaped, which is fine for plain names and the dash
    // in link-orig. The tag is taken to end at the first greater-than sign; that holds because
    // filled values carry it as an entity.
    const QRegularExpression element(QStringLiteral("<input\\b[^>]*\\bname=\"%1\"[^>]*>").arg(fieldName),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = element.match(page);
    // A marker text instead of an empty string lets a failed comparison say whether the field or
    // the attribute was missing.
    if (!match.hasMatch())
        return QStringLiteral("<no field %1>").arg(fieldName);
    const QRegularExpression value(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(attribute),
                                   QRegularExpression::CaseInsensitiveOption);
    // Searching the matched tag alone keeps an attribute of another input from being picked up.
    // The value is returned still HTML-escaped.
    const QRegularExpressionMatch valueMatch = value.match(match.captured(0));
    return valueMatch.hasMatch() ? valueMatch.captured(1) : QStringLiteral("<no %1>").arg(attribute);
}

} // namespace

// The tests build their own directory, settings and templates, so they share no state and can run
// alone or in another order.
class TestPageTemplates : public QObject
{
    Q_OBJECT

private slots:
    // File bytes to page text, seen through a template without placeholders.
    void pageText_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone lf") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone cr") << QByteArray("a\rb") << QByteArray("a\r\nb\r\n");
        // CR LF is one line end in that order alone. LF followed by CR gives a, an empty line,
        // then b.
        QTest::newRow("lf cr is two ends") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
        // Read from the left this is LF, CR LF, CR: three line ends and so three empty lines.
        QTest::newRow("empty lines kept") << QByteArray("\n\r\n\r") << QByteArray("\r\n\r\n\r\n");
        // The length is passed because QByteArray would otherwise stop at the zero byte of the
        // literal. In the page the text from that byte on is dropped, later lines included.
        QTest::newRow("byte 0 cuts") << QByteArray("ab\0cd\nef", 8) << QByteArray("ab\r\n");
        QTest::newRow("cr before byte 0 is lone") << QByteArray("ab\r\0\n", 5) << QByteArray("ab\r\n");
        // Nothing stands before the zero byte, so there is no line and no line end is added, just
        // as for an empty file.
        QTest::newRow("byte 0 first") << QByteArray("\0abc", 4) << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        // The three bytes of a UTF-8 byte order mark are treated as text.
        QTest::newRow("bom kept") << QByteArray("\xef\xbb\xbfx") << QByteArray("\xef\xbb\xbfx\r\n");
    }
    void pageText()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, page);
        TempProgramDir dir;
        dir.writeFile(kLogin, file);
        // Both files get the same bytes, which shows that the two templates are read by the same
        // rules.
        dir.writeFile(kWelcome, file);
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        QCOMPARE(templates.FillLoginPage({}, {}, {}, {}, {}, {}), page);
        QCOMPARE(templates.FillWelcomePage({}, {}, {}, {}, {}, {}), page);
    }

    // Values stand in the argument order of FillLoginPage. The text for %login% is not among them:
    // it comes from the settings and is /login by default.
    void loginPage_data()
    {
        QTest::addColumn<QByteArray>("templateText");
        QTest::addColumn<QByteArrayList>("values"); // mac, ip, device, identity, link-orig, error message
        QTest::addColumn<QByteArray>("expected");

        const QByteArrayList plain{"M", "I", "D", "Id", "https://L/", "E"};
        QTest::newRow("every placeholder")
            << QByteArray("%login% %mac% %ip% %device% %identity% %linkorig% #error-message#") << plain
            << QByteArray("/login M I D Id https://L/ E\r\n");
        // Names match in either letter case, and a repeated placeholder is filled at each place.
        QTest::newRow("login twice, once in capitals")
            << QByteArray("<form action=\"%login%\">%LOGIN%") << plain
            << QByteArray("<form action=\"/login\">/login\r\n");
        QTest::newRow("error message removed on redirect route")
            << QByteArray("<p>#error-message#</p>") << QByteArrayList{"M", "I", "D", "Id", "L", ""}
            << QByteArray("<p></p>\r\n");
        QTest::newRow("identity removed")
            << QByteArray("[%identity%]") << QByteArrayList{"M", "I", "D", "", "L", "E"}
            << QByteArray("[]\r\n");
        QTest::newRow("device escaped")
            << QByteArray("%device%") << QByteArrayList{"", "", "a<b&c", "", "", ""}
            << QByteArray("a&lt;b&amp;c\r\n");
        // Both kinds of quote are escaped too, so a value can stand inside a quoted attribute
        // without ending it.
        QTest::newRow("all values escaped")
            << QByteArray("%mac%|%ip%|%device%|%identity%|%linkorig%|#error-message#")
            << QByteArrayList{"'", "\"", "<", ">", "http://x/?a=1&b=2", "doesn't"}
            << QByteArray("&#39;|&#34;|&lt;|&gt;|http://x/?a=1&amp;b=2|doesn&#39;t\r\n");
        // The middle percent sign closes %mac% and is used up, so the remaining mac% has no
        // opening sign and stays as text.
        QTest::newRow("mac directly followed by mac%")
            << QByteArray("%mac%mac%") << QByteArrayList{"V", "", "", "", "", ""} << QByteArray("Vmac%\r\n");
        QTest::newRow("error message text in the mac value stays as typed")
            << QByteArray("%mac% #error-message#")
            << QByteArrayList{"x#error-message#y", "", "", "", "", "Bad"}
            << QByteArray("x#error-message#y Bad\r\n");
        // A second search would put the ip value inside the mac value. A second escaping would
        // turn the ampersand of the new entity into another entity.
        QTest::newRow("later placeholder in a value stays, escaped once")
            << QByteArray("%mac%") << QByteArrayList{"<%ip%>", "a&b", "", "", "", ""}
            << QByteArray("&lt;%ip%&gt;\r\n");
        QTest::newRow("later value holding an earlier placeholder stays")
            << QByteArray("%ip%") << QByteArrayList{"M", "%mac%", "", "", "", ""} << QByteArray("%mac%\r\n");
        QTest::newRow("removal does not join a later placeholder")
            << QByteArray("%i%mac%p%") << QByteArrayList{"", "I", "", "", "", ""} << QByteArray("%ip%\r\n");
        QTest::newRow("value holding its own placeholder")
            << QByteArray("%mac%|%mac%") << QByteArrayList{"%mac%", "", "", "", "", ""}
            << QByteArray("%mac%|%mac%\r\n");
        // The mac and ip values name the next placeholder twice, so searching filled text again
        // would make it grow: two ip placeholders would bring four device ones. The output is
        // simply the three values in a row.
        QTest::newRow("chain of values naming the next placeholder")
            << QByteArray("%mac%%ip%%device%")
            << QByteArrayList{"(%ip%)(%ip%)", "(%device%)(%device%)", "(%identity%)", "x", "", ""}
            << QByteArray("(%ip%)(%ip%)(%device%)(%device%)(%identity%)\r\n");
        // Earlier refers to the order of the placeholder names, where ip comes before device, and
        // not to the position in the text. So %ip% takes the shared percent sign, and "%device"
        // stays as text without its closing sign.
        QTest::newRow("earlier placeholder wins an overlap")
            << QByteArray("%device%ip%") << QByteArrayList{"", "I", "D", "", "", ""}
            << QByteArray("%deviceI\r\n");
        // Here mac is first both in that order and in the text, so "ip%" is what remains.
        QTest::newRow("overlap won by the earlier one from the left")
            << QByteArray("%mac%ip%") << QByteArrayList{"M", "I", "", "", "", ""} << QByteArray("Mip%\r\n");
    }
    void loginPage()
    {
        QFETCH(QByteArray, templateText);
        QFETCH(QByteArrayList, values);
        QFETCH(QByteArray, expected);
        // Stops a data row with a missing value here, before the indexing below reads past the end
        // of the list.
        QCOMPARE(values.size(), 6);
        TempProgramDir dir;
        dir.writeFile(kLogin, templateText);
        // Loading needs both files, and an empty welcome template is enough for a login test.
        dir.writeFile(kWelcome, QByteArray());
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        QCOMPARE(templates.FillLoginPage(values[0], values[1], values[2], values[3], values[4], values[5]),
                 expected);
    }

    // A link is accepted when it starts with http: or https: in any letter case. Leading bytes up
    // to 0x20 are skipped for this check and tabs inside the scheme are ignored, much as browsers
    // do when they read an address. An accepted link is kept as sent and then HTML-escaped; any
    // other becomes an empty value.
    void linkIsOnlyAWebAddress_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<QByteArray>("filled");
        QTest::newRow("http") << QByteArray("http://example.test/a?b=1&c=2")
                              << QByteArray("http://example.test/a?b=1&amp;c=2");
        QTest::newRow("https in capitals") << QByteArray("HTTPS://x/") << QByteArray("HTTPS://x/");
        QTest::newRow("leading blanks and controls kept as sent")
            << QByteArray(" \x01\x1fhttp://x/") << QByteArray(" \x01\x1fhttp://x/");
        QTest::newRow("tab inside the scheme") << QByteArray("ht\ttp://x/") << QByteArray("ht\ttp://x/");
        // The check ends at the colon, so nothing has to follow it. By the same rule "httpx:" and
        // "http//" are refused.
        QTest::newRow("scheme alone") << QByteArray("http:") << QByteArray("http:");
        QTest::newRow("javascript") << QByteArray("javascript:alert(document.domain)") << QByteArray();
        // The literal begins with a zero byte, so its length is given: 3 bytes before the scheme
        // and 19 from the J on make 22.
        QTest::newRow("javascript in mixed case after blanks")
            << QByteArray("\x00 \tJaVaScRiPt:alert(1)", 22) << QByteArray();
        QTest::newRow("javascript with a tab and a line end")
            << QByteArray("java\tscr\nipt:alert(1)") << QByteArray();
        QTest::newRow("data") << QByteArray("data:text/html,<script>") << QByteArray();
        QTest::newRow("vbscript") << QByteArray("vbscript:msgbox") << QByteArray();
        QTest::newRow("scheme-relative") << QByteArray("//evil.test/") << QByteArray();
        QTest::newRow("relative path") << QByteArray("/local") << QByteArray();
        QTest::newRow("longer scheme") << QByteArray("httpx://x/") << QByteArray();
        QTest::newRow("http without colon") << QByteArray("http//x/") << QByteArray();
        // In Latin-1 this byte is a kind of space, but it lies above 0x20. It is not skipped, so
        // the text does not begin with the scheme.
        QTest::newRow("non-breaking space before") << QByteArray("\xa0http://x/") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void linkIsOnlyAWebAddress()
    {
        QFETCH(QByteArray, link);
        QFETCH(QByteArray, filled);
        TempProgramDir dir;
        dir.writeFile(kLogin, "<a href=\"%linkorig%\">");
        // The user name behind the link shows that dropping a link leaves the rest of the page in
        // place.
        dir.writeFile(kWelcome, "<a href=\"%linkorig%\">%user%");
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        QCOMPARE(templates.FillLoginPage({}, {}, {}, {}, link, {}), "<a href=\"" + filled + "\">\r\n");
        QCOMPARE(templates.FillWelcomePage("u", {}, {}, {}, {}, link), "<a href=\"" + filled + "\">u\r\n");
    }

    void loginPathReadWhenFilled()
    {
        TempProgramDir dir;
        dir.writeFile(kLogin, "%login%");
        dir.writeFile(kWelcome, QByteArray());
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        // Set after loading, so the page can show this path only if it is read when filled. Blanks
        // and the tab at both ends are trimmed, and the ampersand is escaped as in other values.
        settings.LoginPath = " \t/hotspot/login?a=1&b=2 ";
        QCOMPARE(templates.FillLoginPage({}, {}, {}, {}, {}, {}),
                 QByteArray("/hotspot/login?a=1&amp;b=2\r\n"));
    }

    // The template's parts are found once; every fill gets its own values and the login path of its time.
    void fillsOfOneTemplateAreIndependent()
    {
        TempProgramDir dir;
        dir.writeFile(kLogin, "<a href=\"%login%\">%MAC%</a>%ip%#error-message#");
        dir.writeFile(kWelcome, "%user%|%time%|%user%");
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        // The long value comes first and shorter or empty ones follow, so text left over from an
        // earlier fill would show up in a later page.
        QCOMPARE(templates.FillLoginPage("a-long-mac-value", "1", {}, {}, {}, "Bad"),
                 QByteArray("<a href=\"/login\">a-long-mac-value</a>1Bad\r\n"));
        settings.LoginPath = "/l?x=<y>";
        QCOMPARE(templates.FillLoginPage("m", "192.0.2.1", {}, {}, {}, {}),
                 QByteArray("<a href=\"/l?x=&lt;y&gt;\">m</a>192.0.2.1\r\n"));
        // Going back to the first path, now with blanks around it, shows that neither the previous
        // path nor the blanks stick.
        settings.LoginPath = " /login ";
        QCOMPARE(templates.FillLoginPage("&", {}, {}, {}, {}, {}),
                 QByteArray("<a href=\"/login\">&amp;</a>\r\n"));
        QCOMPARE(templates.FillWelcomePage("u1", "1h", {}, {}, {}, {}), QByteArray("u1|1h|u1\r\n"));
        // Both places of %user% get the new name, and the empty time leaves the two bars side by
        // side.
        QCOMPARE(templates.FillWelcomePage("<u2>", {}, {}, {}, {}, {}),
                 QByteArray("&lt;u2&gt;||&lt;u2&gt;\r\n"));
    }

    // The rows share one set of values, given in welcomePage(), so the user name u&1 is expected
    // in escaped form.
    void welcomePage_data()
    {
        QTest::addColumn<QByteArray>("templateText");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("every placeholder")
            << QByteArray("%user% %time% %download% %upload% %quota% %linkorig%")
            << QByteArray("u&amp;1 1:00:00 1M 2M 95.37 MB http://a/\r\n");
        QTest::newRow("every upload")
            << QByteArray("%upload%/%Upload%/%UPLOAD%") << QByteArray("2M/2M/2M\r\n");
        // A template may leave placeholders out; the values without a place are dropped. The
        // single LF between the paragraphs becomes CR LF.
        QTest::newRow("no quota placeholder")
            << QByteArray("<p>%time%</p>\n<p>end</p>") << QByteArray("<p>1:00:00</p>\r\n<p>end</p>\r\n");
        // Each page has its own list of placeholders, so names from the login page are plain text
        // here.
        QTest::newRow("login placeholders stay")
            << QByteArray("%mac% #error-message#") << QByteArray("%mac% #error-message#\r\n");
    }
    void welcomePage()
    {
        QFETCH(QByteArray, templateText);
        QFETCH(QByteArray, expected);
        TempProgramDir dir;
        dir.writeFile(kLogin, QByteArray());
        dir.writeFile(kWelcome, templateText);
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        QCOMPARE(templates.FillWelcomePage("u&1", "1:00:00", "1M", "2M", "95.37 MB", "http://a/"), expected);
    }

    // Q goes where the template itself says %quota%, and not into the user value that happens to
    // spell the same name.
    void welcomeValueKeepsLaterPlaceholderText()
    {
        TempProgramDir dir;
        dir.writeFile(kLogin, QByteArray());
        dir.writeFile(kWelcome, "%user% %quota%");
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        QCOMPARE(templates.FillWelcomePage("%quota%", "t", "d", "u", "Q", "l"), QByteArray("%quota% Q\r\n"));
    }

    // The login template is loaded first. When it fails, loading ends there, so the welcome page
    // stays empty although its file exists.
    void missingLoginTemplate()
    {
        TempProgramDir dir;
        dir.writeFile(kWelcome, "welcome");
        TSettings settings;
        PageTemplates templates(settings);
        try {
            templates.LoadTemplates(dir.path());
            QFAIL("no error for a missing login template");
        } catch (const Error& error) {
            // The path already ends with a slash, which is why www follows it directly in the
            // expected text.
            QCOMPARE(error.text(),
                     QStringLiteral("Cannot open file \"%1www/hslogin.html\". No such file or directory")
                         .arg(dir.path()));
        }
        QCOMPARE(templates.FillLoginPage("M", {}, {}, {}, {}, {}), QByteArray());
        QCOMPARE(templates.FillWelcomePage("U", {}, {}, {}, {}, {}), QByteArray());
    }

    // Here the login template was loaded before the error and stays usable: a failed load does not
    // undo the part that succeeded.
    void missingWelcomeTemplate()
    {
        TempProgramDir dir;
        dir.writeFile(kLogin, "login %mac%");
        TSettings settings;
        PageTemplates templates(settings);
        try {
            templates.LoadTemplates(dir.path());
            QFAIL("no error for a missing welcome template");
        } catch (const Error& error) {
            QCOMPARE(error.text(),
                     QStringLiteral("Cannot open file \"%1www/hswelcome.html\". No such file or directory")
                         .arg(dir.path()));
        }
        QCOMPARE(templates.FillLoginPage("M", {}, {}, {}, {}, {}), QByteArray("login M\r\n"));
        QCOMPARE(templates.FillWelcomePage("U", {}, {}, {}, {}, {}), QByteArray());
    }

    void templateThatIsAFolder()
    {
        TempProgramDir dir;
        // Writing a file below this name makes www/hslogin.html itself a folder.
        dir.writeFile(kLogin + QStringLiteral("/inside"), "x");
        TSettings settings;
        PageTemplates templates(settings);
        QVERIFY_THROWS_EXCEPTION(Error, templates.LoadTemplates(dir.path()));
        QCOMPARE(templates.FillLoginPage({}, {}, {}, {}, {}, {}), QByteArray());
    }

    // Checks the shipped page for what the login route relies on: a form that sends the expected
    // field names, with the client's values carried along in escaped form.
    void shippedLoginTemplate()
    {
        TempProgramDir dir;
        dir.copyShippedWww();
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        const QByteArray bytes = templates.FillLoginPage("0A:1B", "192.0.2.7", "dev<1>", "Cafe & Co",
                                                         "http://x/?a=1&b=2", "Oops \"x\"");
        const QString page = QString::fromUtf8(bytes);

        QVERIFY(bytes.contains("<meta charset=\"utf-8\">"));
        QVERIFY(bytes.contains("name=\"viewport\""));
        // None of the values passed in holds a percent sign, so one found here comes from the
        // template. This rules out unfilled placeholders, but also a literal percent sign, such as
        // a CSS width of 100%.
        QVERIFY(!bytes.contains('%'));
        QVERIFY(!bytes.contains("#error-message#"));
        QVERIFY(!bytes.contains("<script"));
        // Rules out src and href values in double quotes that name a host, with http:, https: or a
        // bare //. The original link may therefore not appear as an href on this page; it travels
        // in a hidden field.
        QVERIFY(!QRegularExpression(QStringLiteral("(src|href)=\"(https?:)?//")).match(page).hasMatch());

        const QRegularExpression form(QStringLiteral("<form\\b[^>]*>"),
                                      QRegularExpression::CaseInsensitiveOption);
        // Without a match captured(0) is an empty string, so a page that has no form fails the
        // checks below.
        const QString formTag = form.match(page).captured(0);
        // The login route takes its values from the query string, which is where a form with this
        // method puts them.
        QVERIFY2(formTag.contains(QStringLiteral("method=\"get\""), Qt::CaseInsensitive),
                 qPrintable(formTag));
        QVERIFY2(formTag.contains(QStringLiteral("action=\"/login\"")), qPrintable(formTag));

        QCOMPARE(attributeOf(page, QStringLiteral("userlogin"), QStringLiteral("type")),
                 QStringLiteral("text"));
        QCOMPARE(attributeOf(page, QStringLiteral("userpass"), QStringLiteral("type")),
                 QStringLiteral("password"));
        // These fields hand the client's details and the original link on to the login request.
        // The expected values are escaped because attributeOf does not decode them.
        const QList<std::pair<QString, QString>> hidden{
            {QStringLiteral("mac"), QStringLiteral("0A:1B")},
            {QStringLiteral("ip"), QStringLiteral("192.0.2.7")},
            {QStringLiteral("device"), QStringLiteral("dev&lt;1&gt;")},
            {QStringLiteral("link-orig"), QStringLiteral("http://x/?a=1&amp;b=2")}};
        for (const auto& [name, value] : hidden) {
            QCOMPARE(attributeOf(page, name, QStringLiteral("type")), QStringLiteral("hidden"));
            QCOMPARE(attributeOf(page, name, QStringLiteral("value")), value);
        }
        // The identity and the error message are checked as text on the page, not as fields of the
        // form.
        QVERIFY(bytes.contains("Cafe &amp; Co"));
        QVERIFY(bytes.contains("Oops &#34;x&#34;"));
    }

    void shippedWelcomeTemplate()
    {
        TempProgramDir dir;
        dir.copyShippedWww();
        TSettings settings;
        PageTemplates templates(settings);
        templates.LoadTemplates(dir.path());
        const QByteArray page = templates.FillWelcomePage("USER1", "1:00:00", "1mbps", "512kbps", "95.37 MB",
                                                          "http://x/?a=1&b=2");
        QVERIFY(page.contains("<meta charset=\"utf-8\">"));
        // As on the login page, this excludes both unfilled placeholders and literal percent signs
        // in the template.
        QVERIFY(!page.contains('%'));
        // The second argument of QVERIFY2 names the missing value when the check fails.
        for (const char* shown : {"USER1", "1:00:00", "1mbps", "512kbps", "95.37 MB"})
            QVERIFY2(page.contains(shown), shown);
        // Here the original link does have to be an href, so that the user can follow it after
        // logging in.
        QVERIFY(page.contains("href=\"http://x/?a=1&amp;b=2\""));
    }
};

// Filling templates needs no window system, so the main without a GUI is enough. The moc include
// must stay because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPageTemplates)
#include "tst_pagetemplates.moc"
