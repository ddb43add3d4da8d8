#include "app/CommandLine.h"

#include "platform/Text8.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace varnel {

namespace {

[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "varnel-testserver: %s\nTry 'varnel-testserver --help'.\n", qPrintable(message));
    std::exit(2);
}

QByteArray settingText(const QString& value)
{
    return value.toLocal8Bit();
}

// The options the Qt application object takes out of the command line itself (with one or two dashes).
bool isQtOption(QStringView argument, bool& takesValue)
{
    static constexpr QStringView kWithValue[] = {
        u"platform",        u"platformpluginpath", u"platformtheme", u"plugin",
        u"qwindowgeometry", u"qwindowicon",        u"qwindowtitle",  u"session",
        u"display",         u"geometry",           u"name",          u"title",
        u"style",           u"stylesheet"};
    static constexpr QStringView kFlags[] = {u"reverse", u"widgetcount", u"nograb", u"dograb", u"sync"};
    if (!argument.startsWith(u'-'))
        return false;
    QStringView name = argument.sliced(argument.startsWith(u"--") ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    const bool valueAttached = equals >= 0;
    if (valueAttached)
        name = name.first(equals);
    for (const QStringView option : kWithValue) {
        if (name == option) {
            takesValue = !valueAttached;
            return true;
        }
    }
    for (const QStringView option : kFlags) {
        if (name == option && !valueAttached) {
            takesValue = false;
            return true;
        }
    }
    return false;
}

QStringList withoutQtOptions(const QStringList& arguments)
{
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        if (i > 0 && isQtOption(arguments[i], takesValue)) {
            if (takesValue)
                ++i;
            continue;
        }
        result.append(arguments[i]);
    }
    return result;
}

[[noreturn]] void printAndExit(const QString& text)
{
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
    std::exit(0);
}

} // namespace

SessionOptions parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Portal web server and router client for testing hotspot routers."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption dir(
        QStringLiteral("dir"),
        QStringLiteral("Program directory holding www/ and hsaccounts.txt "
                       "(default: the executable's directory when it holds www/, else "
                       "$XDG_DATA_HOME/varnel-testserver, which the first start fills "
                       "with the shipped pages)."),
        QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Portal port (default 80)."),
                                  QStringLiteral("N"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Portal address to listen on (default 0.0.0.0, "
                                                    "every local IPv4 address)."),
                                     QStringLiteral("ADDR"));
    const QCommandLineOption routerUrl(
        QStringLiteral("router-url"),
        QStringLiteral("Starting value of the router URL setting (default %1).")
            .arg(QLatin1String(VARNEL_DEFAULT_ROUTER_URL)),
        QStringLiteral("URL"));
    const QCommandLineOption redirPath(
        QStringLiteral("redir-path"),
        QStringLiteral("Starting value of the redirect path (default /platform)."), QStringLiteral("P"));
    const QCommandLineOption loginPath(QStringLiteral("login-path"),
                                       QStringLiteral("Starting value of the login path (default /login)."),
                                       QStringLiteral("P"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Starting refresh interval in seconds (default 5)."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Start the portal once start-up is done, as a click on "
                                                  "\"Start Server\" would."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Run without a window (no display needed). Router check "
                                                     "warnings and faults go to standard error with or "
                                                     "without it; the exit status is 0 when calls were "
                                                     "checked and none found a fault, 1 when one did, "
                                                     "nothing was checked or a call still waited, 2 for "
                                                     "bad options, a failed start or report."));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Write the router checks' report to FILE at the end: JUnit "
                       "XML when FILE ends in .xml, JSON otherwise. May be given twice, once of each."),
        QStringLiteral("FILE"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"),
                                    QStringLiteral("Append the request and response logs to requests.log and "
                                                   "responses.log in DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("End by itself after SECONDS."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption scenario(QStringLiteral("scenario"),
                                      QStringLiteral("Play the scripted session in FILE (logins, logouts, "
                                                     "waits, refreshes, expectations; see the README), then "
                                                     "end. Starts the portal."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption strict(QStringLiteral("strict"),
                                    QStringLiteral("A warning of the router checks fails the run too."));
    parser.addOptions({dir, port, address, routerUrl, redirPath, loginPath, interval, start, headless, report,
                       logDir, duration, scenario, strict});
    // parse() rather than process(): no application object exists yet, so nothing here needs a display.
    if (!parser.parse(withoutQtOptions(arguments)))
        usageError(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        printAndExit(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                               QStringLiteral("varnel-testserver")));
    if (parser.isSet(version))
        printAndExit(QStringLiteral("varnel-testserver %1\n").arg(QLatin1String(VARNEL_VERSION)));
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SessionOptions result;
    result.dir = parser.value(dir);
    if (parser.isSet(port)) {
        const auto value = parseUInt32(parser.value(port).toLatin1());
        if (!value || *value == 0 || *value > 65535)
            usageError(QStringLiteral("--port takes a port number from 1 to 65535"));
        result.port = static_cast<quint16>(*value);
    }
    if (parser.isSet(address))
        result.listenAddress = parser.value(address);
    if (parser.isSet(routerUrl))
        result.routerUrl = settingText(parser.value(routerUrl));
    if (parser.isSet(redirPath))
        result.redirPath = settingText(parser.value(redirPath));
    if (parser.isSet(loginPath))
        result.loginPath = settingText(parser.value(loginPath));
    if (parser.isSet(interval)) {
        const auto value = parseInt32(parser.value(interval).toLatin1());
        if (!value)
            usageError(QStringLiteral("--interval takes a whole number of seconds"));
        result.interval = *value;
    }
    result.start = parser.isSet(start);
    result.headless = parser.isSet(headless);
    result.reportPaths = parser.values(report);
    const auto isJunit = [](const QString& path) { return path.endsWith(u".xml", Qt::CaseInsensitive); };
    if (result.reportPaths.size() > 2 ||
        (result.reportPaths.size() == 2 && isJunit(result.reportPaths[0]) == isJunit(result.reportPaths[1])))
        usageError(QStringLiteral("--report is given at most twice: once a .xml file, once a JSON file"));
    result.logDir = parser.value(logDir);
    if (parser.isSet(duration)) {
        const auto value = parseInt32(parser.value(duration).toLatin1());
        if (!value || *value < 1)
            usageError(QStringLiteral("--duration takes a whole number of seconds from 1"));
        result.duration = *value;
    }
    result.scenarioPath = parser.value(scenario);
    result.strict = parser.isSet(strict);
    return result;
}

} // namespace varnel
