/*
 * Turns the arguments of the process into a SessionOptions, or ends the process with a message.
 * Qt's own options are dropped first; one parse then answers --help and --version and finds
 * --config, and a second parse runs with the file's options put in front. Only after that are the
 * values copied into the result, with ranges checked on the way, and a failed check ends in
 * usageError. The option names are plain strings declared in one function and looked up in
 * another, so a rename has to be made in both.
 */
#include "app/CommandLine.h"

#include "app/ConfigFile.h"
#include "checks/FindingsReportFiles.h"
#include "platform/Text8.h"
#include "server/ServerSession.h"

#include <QCommandLineParser>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace varnel {

namespace {

// The window's spin edit goes to 1000 s; a CI run may go below its 5 s.
constexpr qint64 kMaxInterval = 1000;

// Callers read a checked value right after the branch that calls this, so it must not return.
// Status 2 is also what main.cpp gives for a failed start.
[[noreturn]] void usageError(const QString& message)
{
    std::fprintf(stderr, "varnel-testserver: %s\nTry 'varnel-testserver --help'.\n", qPrintable(message));
    std::exit(2);
}

// main() decodes argv with fromLocal8Bit; this reverses it, so a setting gets the bytes typed for
// any text valid in the local encoding.
QByteArray settingText(const QString& value)
{
    return value.toLocal8Bit();
}

// The options the Qt application object takes out of the command line itself (with one or two dashes).
bool isQtOption(QStringView argument, bool& takesValue)
{
    // These take a value, either attached or as the next argument: "-style fusion" sets
    // takesValue, while "--style=fusion" clears it because nothing more has to be skipped.
    // takesValue is written only when the result is true.
    static constexpr QStringView kWithValue[] = {
        u"platform",        u"platformpluginpath", u"platformtheme", u"plugin",
        u"qwindowgeometry", u"qwindowicon",        u"qwindowtitle",  u"session",
        u"display",         u"geometry",           u"name",          u"title",
        u"style",           u"stylesheet"};
    static constexpr QStringView kFlags[] = {u"reverse", u"widgetcount", u"nograb", u"dograb", u"sync"};
    if (!argument.startsWith(u'-'))
        return false;
    // Only one or two leading dashes are cut, so a lone "-" leaves an empty name, which matches
    // nothing.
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
        // A flag with "=..." attached is not matched; it stays in the list and the parser reports
        // it.
        if (name == option && !valueAttached) {
            takesValue = false;
            return true;
        }
    }
    return false;
}

// The parser does not know Qt's options and would refuse them as unknown, so they go before it
// runs. The caller's list is left alone, and main() hands the untouched argv to the application
// object.
QStringList withoutQtOptions(const QStringList& arguments)
{
    QStringList result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        bool takesValue = false;
        // Argument 0 is the program name and is kept whatever it looks like: the parser skips it,
        // and the --config merge takes it from the front. A value-taking option at the very end
        // just ends the loop.
        if (i > 0 && isQtOption(arguments[i], takesValue)) {
            if (takesValue)
                ++i;
            continue;
        }
        result.append(arguments[i]);
    }
    return result;
}

// fputs adds no line break, so the text has to bring its own.
[[noreturn]] void printAndExit(const QString& text)
{
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
    std::exit(0);
}

// Defaults of the check settings are read from a fresh CheckSettings, so the help shows the
// figures that apply when an option is left out.
QList<QCommandLineOption> sessionOptions()
{
    const auto option = [](const char* name, const QString& text, const char* value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), text);
        // An option without a value name is a switch to QCommandLineParser: "--start" is accepted,
        // "--start=1" is a parse error.
        if (value)
            o.setValueName(QString::fromLatin1(value));
        return o;
    };
    return {
        option(
            "dir",
            QStringLiteral("Program directory holding www/ and hsaccounts.txt (default: the executable's "
                           "directory when it holds www/, else $XDG_DATA_HOME/varnel-testserver, which the "
                           "first start fills with the shipped pages)."),
            "DIR"),
        option("port", QStringLiteral("Portal port (default 80)."), "N"),
        option("address",
               QStringLiteral("Portal address to listen on (default 0.0.0.0, every local IPv4 address)."),
               "ADDR"),
        option("router-url",
               QStringLiteral("Starting value of the router URL setting: http://HOST[:PORT][/PATH] (default "
                              "%1).")
                   .arg(QLatin1String(VARNEL_DEFAULT_ROUTER_URL)),
               "URL"),
        option("redir-path", QStringLiteral("Starting value of the redirect path (default /platform)."), "P"),
        option("login-path", QStringLiteral("Starting value of the login path (default /login)."), "P"),
        option("interval",
               QStringLiteral("Starting refresh interval in seconds, 1 to %1 (default 5).").arg(kMaxInterval),
               "SECONDS"),
        option("start", QStringLiteral(
                            "Start the portal once start-up is done, as a click on \"Start Server\" would.")),
        option(
            "headless",
            QStringLiteral("Run without a window (no display needed). The exit status, with or without it: "
                           "0 when router calls were checked and none found a fault, 1 when one did, "
                           "nothing was checked or a call still waited at the end, 2 for bad options, a "
                           "failed start or report.")),
        option("report",
               QStringLiteral("Write the router checks' report to FILE at the end: JUnit XML for a name "
                              "ending in .xml, JSON for .json. May be given twice, once of each."),
               "FILE"),
        option("log-dir",
               QStringLiteral("Append the request and response logs to requests.log and responses.log in "
                              "DIR."),
               "DIR"),
        option("duration", QStringLiteral("End by itself after SECONDS."), "SECONDS"),
        option("scenario",
               QStringLiteral("Play the scripted session in FILE (login, logout, wait, refresh, expect; see "
                              "the README), then end. Starts the portal."),
               "FILE"),
        option("checks",
               QStringLiteral("Run only these router checks (names separated by commas); the others are "
                              "reported as skipped."),
               "NAMES"),
        option("strict", QStringLiteral("A warning of the router checks fails the run too.")),
        option("reply-time-ms",
               QStringLiteral("reply-time warns for a call slower than MS (default %1).")
                   .arg(CheckSettings().slowReplyMs),
               "MS"),
        option("time-left-slack",
               QStringLiteral("time-left allows SECONDS of difference (default %1) ...")
                   .arg(CheckSettings().timeLeftSlackSeconds),
               "SECONDS"),
        option("time-left-share",
               QStringLiteral("... plus PERCENT of the time that passed (default %1).")
                   .arg(CheckSettings().timeLeftSlackShare * 100),
               "PERCENT"),
        option("time-limit-grace",
               QStringLiteral("time-limit allows a client to stay listed SECONDS past its time (default %1).")
                   .arg(CheckSettings().timeLimitGraceSeconds),
               "SECONDS"),
        option("bandwidth-slack",
               QStringLiteral("logout-bandwidth allows BYTES beyond the account's rates (default %1).")
                   .arg(CheckSettings().bandwidthSlackBytes),
               "BYTES"),
        option("config",
               QStringLiteral("Read options from FILE first, one a line: NAME or NAME VALUE, the long names "
                              "without dashes; the command line wins."),
               "FILE"),
    };
}

std::optional<double> decimalOf(const QString& text, double lowest, double highest)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Bounds are included, and they are what lets callers narrow the result to a smaller type without
// losing digits.
std::optional<qint64> wholeOf(const QString& text, qint64 lowest, qint64 highest)
{
    const auto value = parseInt64(text.toLatin1());
    if (!value || *value < lowest || *value > highest)
        return std::nullopt;
    return *value;
}

// A router URL the router calls can use: http, a host, a port from 1 to 65535.
QString routerUrlProblem(const QByteArray& text)
{
    const QUrl url = QUrl::fromEncoded(trim8(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(u"http", Qt::CaseInsensitive) != 0 || url.host().isEmpty() ||
        url.port() == 0 || url.port() > 65535 || !url.userInfo().isEmpty())
        return QStringLiteral("--router-url takes http://HOST[:PORT][/PATH] with a port from 1 to 65535");
    return {};
}

} // namespace

SessionOptions parseCommandLine(const QStringList& given)
{
    // Only the command line is filtered. A Qt option such as "platform" in a --config file reaches
    // the parser and is refused as unknown.
    QStringList arguments = withoutQtOptions(given);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Portal web server and router client for testing hotspot routers."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(sessionOptions());
    // parse() rather than process(): no application object exists yet, so nothing here needs a display.
    if (!parser.parse(arguments))
        usageError(parser.errorText());
    // Answered before --config is read, so a missing or faulty file does not stand in the way of
    // the help. Without an application object Qt prints a placeholder for the program's name,
    // which is replaced here.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
        printAndExit(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                               QStringLiteral("varnel-testserver")));
    if (parser.isSet(version))
        printAndExit(QStringLiteral("varnel-testserver %1\n").arg(QLatin1String(VARNEL_VERSION)));
    if (parser.isSet(QStringLiteral("config"))) {
        // The file's options go first, so that the command line's come later and win.
        QString error;
        // value() gives the last one when --config is repeated, so a single file is read.
        const QStringList fromFile = configArguments(parser.value(QStringLiteral("config")), &error);
        if (!error.isEmpty())
            usageError(error);
        // For "prog --config f --port 81" with "port 80" in f, the new list is prog, --port=80,
        // --config, f, --port, 81. value() returns the last port, 81. --config is still set after
        // the second parse but is not followed again.
        arguments = QStringList{arguments.value(0)} + fromFile + arguments.mid(1);
        if (!parser.parse(arguments))
            usageError(parser.errorText());
    }
    // Placed after the second parse, so it judges the final list; a stray "8080" is refused rather
    // than taken for a port.
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    const auto isSet = [&parser](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&parser](const char* name) { return parser.value(QString::fromLatin1(name)); };

    SessionOptions result;
    // Read without isSet, as are log-dir and scenario: an option left out gives an empty string,
    // the same as one given empty. The settings guarded by isSet keep their SessionOptions default
    // instead.
    result.dir = value("dir");
    if (isSet("port")) {
        const auto port = wholeOf(value("port"), 1, 65535);
        if (!port)
            usageError(QStringLiteral("--port takes a port number from 1 to 65535"));
        result.port = static_cast<quint16>(*port);
    }
    if (isSet("address"))
        result.listenAddress = value("address");
    if (isSet("router-url")) {
        result.routerUrl = settingText(value("router-url"));
        if (const QString problem = routerUrlProblem(*result.routerUrl); !problem.isEmpty())
            usageError(problem);
    }
    if (isSet("redir-path"))
        result.redirPath = settingText(value("redir-path"));
    if (isSet("login-path"))
        result.loginPath = settingText(value("login-path"));
    if (isSet("interval")) {
        const auto seconds = wholeOf(value("interval"), 1, kMaxInterval);
        if (!seconds)
            usageError(
                QStringLiteral("--interval takes a whole number of seconds from 1 to %1").arg(kMaxInterval));
        result.interval = qint32(*seconds);
    }
    result.start = isSet("start");
    result.headless = isSet("headless");
    // values() collects every occurrence, so paths from the --config file and from the command
    // line add up instead of the later one winning.
    result.reportPaths = parser.values(QStringLiteral("report"));
    for (const QString& path : std::as_const(result.reportPaths)) {
        if (const QString problem = FindingsReportFiles::pathProblem(path); !problem.isEmpty())
            usageError(problem);
    }
    // Each path has passed pathProblem by now, so formatOf is asked only about accepted names.
    // "a.xml" with "b.json" passes; "a.xml" with "b.xml" does not.
    if (result.reportPaths.size() > 2 ||
        (result.reportPaths.size() == 2 && FindingsReportFiles::formatOf(result.reportPaths[0]) ==
                                               FindingsReportFiles::formatOf(result.reportPaths[1])))
        usageError(QStringLiteral("--report is given at most twice: once a .xml file, once a .json file"));
    result.logDir = value("log-dir");
    if (isSet("duration")) {
        // The upper bound keeps the cast to int below from changing the value.
        const auto seconds = wholeOf(value("duration"), 1, std::numeric_limits<qint32>::max());
        if (!seconds)
            usageError(QStringLiteral("--duration takes a whole number of seconds from 1"));
        result.duration = int(*seconds);
    }
    result.scenarioPath = value("scenario");
    result.strict = isSet("strict");

    // A reference into result: what is written through it is returned with the rest.
    CheckSettings& checks = result.checkSettings;
    if (isSet("checks")) {
        for (const QString& name : value("checks").split(u',', Qt::SkipEmptyParts)) {
            const QByteArray check = name.trimmed().toLatin1();
            if (!ServerSession::isCheckName(check))
                usageError(QStringLiteral("--checks: no check is called \"%1\"").arg(name));
            checks.only.append(check);
        }
        // "--checks=," splits into no names at all. Letting it through would leave the same
        // settings as giving no --checks.
        if (checks.only.isEmpty())
            usageError(QStringLiteral("--checks takes check names separated by commas"));
    }
    if (isSet("reply-time-ms")) {
        const auto ms = wholeOf(value("reply-time-ms"), 1, 600000);
        if (!ms)
            usageError(
                QStringLiteral("--reply-time-ms takes a whole number of milliseconds from 1 to 600000"));
        checks.slowReplyMs = *ms;
    }
    // Leaves the target untouched when the option is absent, so its CheckSettings default stands.
    // Fractions are allowed, and so is 0.
    const auto seconds = [&](const char* name, double& into) {
        if (!isSet(name))
            return;
        const auto v = decimalOf(value(name), 0, 86400);
        if (!v)
            usageError(
                QStringLiteral("--%1 takes a number of seconds from 0 to 86400").arg(QLatin1String(name)));
        into = *v;
    };
    seconds("time-left-slack", checks.timeLeftSlackSeconds);
    seconds("time-limit-grace", checks.timeLimitGraceSeconds);
    if (isSet("time-left-share")) {
        const auto percent = decimalOf(value("time-left-share"), 0, 1000);
        if (!percent)
            usageError(QStringLiteral("--time-left-share takes a percentage from 0 to 1000"));
        // Given in percent but kept as a fraction: 12.5 becomes 0.125. The help text multiplies by
        // 100 for the same reason.
        checks.timeLeftSlackShare = *percent / 100;
    }
    if (isSet("bandwidth-slack")) {
        const auto bytes = wholeOf(value("bandwidth-slack"), 0, std::numeric_limits<qint64>::max());
        if (!bytes)
            usageError(QStringLiteral("--bandwidth-slack takes a whole number of bytes from 0"));
        checks.bandwidthSlackBytes = *bytes;
    }
    return result;
}

} // namespace varnel
