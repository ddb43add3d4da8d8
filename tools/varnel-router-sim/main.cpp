/*
 * Runs the simulator: it reads the options, builds registry, handler and server on top of one
 * another, reports the listening address and enters the event loop with a repeating tick. A bad
 * command line exits with 2 and a failed listen with 1. Messages for these go to stderr, while log
 * lines go to stdout.
 */
#include "tools/varnel-router-sim/ClientRegistry.h"
#include "tools/varnel-router-sim/RouterSimHandler.h"
#include "tools/varnel-router-sim/SimOptions.h"
#include "tools/varnel-router-sim/SimServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace varnel::routersim;

namespace {

// Tests read these lines while the process runs, so every line is flushed at once.
void writeLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray hostText(const QHostAddress& address)
{
    const QByteArray text = address.toString().toLatin1();
    // The brackets set the address apart from the port's colon, as in "[::1]:9001", the form
    // --listen takes.
    return address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + text + ']' : text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Name and version are set before parsing because --version prints them.
    QCoreApplication::setApplicationName(QStringLiteral("varnel-router-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    const auto parsed = SimOptions::parse(QCoreApplication::arguments());
    if (const auto* message = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "varnel-router-sim: %s\nTry 'varnel-router-sim --help'.\n",
                     qPrintable(*message));
        return 2;
    }
    const SimOptions& options = std::get<SimOptions>(parsed);

    ClientRegistry registry(options.bytesPerSecond);
    RouterSimHandler handler(registry, writeLine, options.faults);
    // The server keeps a reference to the handler, so it is declared later and destroyed first.
    SimServer server(handler, writeLine);
    if (!server.listen(options.address, options.port)) {
        std::fprintf(stderr, "varnel-router-sim: cannot listen on %s:%u: %s\n",
                     hostText(options.address).constData(), options.port, qPrintable(server.errorString()));
        return 1;
    }
    // Reports the server's port, not the option's: with port 0 the system has picked one.
    writeLine("listening on " + hostText(options.address) + ':' + QByteArray::number(server.port()));

    QTimer tick;
    // Qt's default coarse timer may be off by about five percent.
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&handler] { handler.catchUp(); });
    tick.start(options.tickMs);
    return QCoreApplication::exec();
}
