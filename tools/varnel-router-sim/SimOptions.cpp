/*
 * Turns the command line into a SimOptions that starts from the struct's defaults and takes over
 * the options given. The result holds either the options or the message for the first problem met,
 * so the caller does the printing and picks the exit code. Syntax is checked first, then help and
 * version, stray arguments, and last the values in the order listen, rate, tick and faults.
 */
#include "tools/varnel-router-sim/SimOptions.h"

#include "tools/varnel-router-sim/ClientRegistry.h"

#include <QCommandLineParser>

namespace varnel::routersim {

std::variant<SimOptions, QString> SimOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "A stand-in for a hotspot router's XML interface (/adduser, /deluser, /listusers).\n\n") +
        SimFaults::helpText());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to listen on; port 0 picks a free one "
                                                   "(default 127.0.0.1:9001)."),
                                    QStringLiteral("ADDR:PORT"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Bytes each online client uses per second, at most what its "
                                                 "download and upload rates allow, read as bytes (default "
                                                 "10000)."),
                                  QStringLiteral("BYTES_PER_SECOND"));
    const QCommandLineOption tick(QStringLiteral("tick-ms"),
                                  QStringLiteral("How often usage and time advance, in ms (default 1000)."),
                                  QStringLiteral("N"));
    parser.addOption(listen);
    parser.addOption(rate);
    parser.addOption(tick);
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave in one named way (repeatable; the list is above)."),
        QStringLiteral("NAME[=VALUE]"));
    parser.addOption(fault);
    // parse, unlike process, returns on an error and does not act on --help or --version, hence
    // the checks below. The first argument is skipped as the program name, so the list has to
    // include it.
    if (!parser.parse(arguments))
        return parser.errorText();
    // Comes before the value checks, so "--help --rate x" still shows the help. showHelp and
    // showVersion end the process.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());

    SimOptions options;
    if (parser.isSet(listen) && !parseListen(parser.value(listen), options.address, options.port))
        return QStringLiteral(
                   "--listen wants ADDR:PORT with an IP address and a port from 0 to 65535, not '%1'.")
            .arg(parser.value(listen));
    if (parser.isSet(rate)) {
        // A failed conversion yields 0, which is a valid rate, so only the flag tells "abc" from
        // "0".
        bool ok = false;
        options.bytesPerSecond = parser.value(rate).toLongLong(&ok);
        if (!ok || options.bytesPerSecond < 0 || options.bytesPerSecond > ClientRegistry::kMaxBytesPerSecond)
            return QStringLiteral("--rate wants a whole number from 0 to %1, not '%2'.")
                .arg(ClientRegistry::kMaxBytesPerSecond)
                .arg(parser.value(rate));
    }
    if (parser.isSet(tick)) {
        bool ok = false;
        options.tickMs = parser.value(tick).toInt(&ok);
        // The value becomes a QTimer interval, where 0 would fire on every pass of the event loop.
        // The upper bound is one hour.
        if (!ok || options.tickMs < 1 || options.tickMs > 3600000)
            return QStringLiteral("--tick-ms wants a whole number from 1 to 3600000, not '%1'.")
                .arg(parser.value(tick));
    }
    // All given values count here, in their order, while for the other options the last one wins.
    for (const QString& spec : parser.values(fault)) {
        if (const auto error = options.faults.add(spec))
            return *error;
    }
    return options;
}

bool SimOptions::parseListen(const QString& text, QHostAddress& address, quint16& port)
{
    // The last colon starts the port, since an IPv6 address has colons of its own: "[::1]:9001"
    // gives "::1" and 9001. "::1:9001" is refused below because its host part has colons but no
    // brackets. An empty host is refused too.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.first(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.sliced(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return false;
    const QString portText = text.sliced(colon + 1);
    // Signs and blanks do not pass, and five digits make at most 99999, so toUInt cannot overflow
    // and the range check sees the number as typed.
    if (portText.isEmpty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const uint value = portText.toUInt();
    // The host is parsed into a local, so address and port keep their values when the text is
    // refused.
    QHostAddress parsed;
    if (value > 65535 || !parsed.setAddress(host))
        return false;
    address = parsed;
    port = static_cast<quint16>(value);
    return true;
}

} // namespace varnel::routersim
