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

QByteArray settingText(const QString& value) { return value.toLocal8Bit(); }

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Portal web server and router client for testing hotspot routers."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Program directory holding www/ and hsaccounts.txt "
                                                "(default: the executable's directory)."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Portal port (default 80)."),
                                  QStringLiteral("N"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Portal address to listen on (default 0.0.0.0, "
                                                    "every local IPv4 address)."),
                                     QStringLiteral("ADDR"));
    const QCommandLineOption routerUrl(QStringLiteral("router-url"),
                                       QStringLiteral("Starting value of the router URL setting (default %1).")
                                           .arg(QLatin1String(VARNEL_DEFAULT_ROUTER_URL)),
                                       QStringLiteral("URL"));
    const QCommandLineOption redirPath(QStringLiteral("redir-path"),
                                       QStringLiteral("Starting value of the redirect path (default /platform)."),
                                       QStringLiteral("P"));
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
                                      QStringLiteral("Run without a window (no display needed): router check "
                                                     "warnings and faults on standard error; exit status 0 "
                                                     "when no check found a fault, 1 when one did."));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Write the router checks' report to FILE at the end: JUnit "
                       "XML when FILE ends in .xml, JSON otherwise."),
        QStringLiteral("FILE"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"),
                                    QStringLiteral("Append the request and response logs to requests.log and "
                                                   "responses.log in DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("End by itself after SECONDS."),
                                      QStringLiteral("SECONDS"));
    parser.addOptions({dir, port, address, routerUrl, redirPath, loginPath, interval, start, headless, report,
                       logDir, duration});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine result;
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
    result.reportPath = parser.value(report);
    result.logDir = parser.value(logDir);
    if (parser.isSet(duration)) {
        const auto value = parseInt32(parser.value(duration).toLatin1());
        if (!value || *value < 1)
            usageError(QStringLiteral("--duration takes a whole number of seconds from 1"));
        result.duration = *value;
    }
    return result;
}

bool wantsHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--") == 0)
            break;
        if (qstrcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

} // namespace varnel
