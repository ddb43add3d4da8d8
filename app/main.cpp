#include "app/CommandLine.h"
#include "checks/FindingsReport.h"
#include "core/ErrorReport.h"
#include "core/ProgramDirectory.h"
#include "server/HeadlessRun.h"
#include "server/LogFiles.h"
#include "server/VarnelServer.h"
#include "ui/ErrorBox.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

using namespace varnel;

namespace {

VarnelServer::Options serverOptions(const CommandLine& options)
{
    VarnelServer::Options result;
    result.programDir = programDirectory(options.dir);
    result.port = options.port;
    result.listenAddress = options.listenAddress;
    return result;
}

void applySettings(TSettings& settings, const CommandLine& options)
{
    if (options.routerUrl)
        settings.RouterURL = *options.routerUrl;
    if (options.redirPath)
        settings.RedirPath = *options.redirPath;
    if (options.loginPath)
        settings.LoginPath = *options.loginPath;
    if (options.interval)
        settings.Seconds = *options.interval;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Qt Core only: no display, no window; errors go to standard error.
int runHeadless(int argc, char** argv, const CommandLine& options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-testserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    VarnelServer server(serverOptions(options));
    applySettings(server.settings(), options);
    HeadlessRun run(server, {options.logDir, options.duration, options.reportPath});
    if (const QString error = run.prepare(); !error.isEmpty()) {
        printError(error);
        return 2;
    }
    if (!server.startUp())
        return 2;
    if (options.start) {
        try {
            server.StartPortal();
        } catch (const std::exception& error) {
            printError(QString::fromLocal8Bit(error.what()));
            return 2;
        }
    }
    QCoreApplication::exec();
    return run.finish();
}

} // namespace

int main(int argc, char** argv)
{
    // Before any application object, which would need a display: --help, --version and a bad option do not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine options = parseCommandLine(arguments);
    if (options.headless)
        return runHeadless(argc, argv, options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel-testserver"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    VarnelServer server(serverOptions(options));
    TSettings& settings = server.settings();
    applySettings(settings, options);

    TForm1Actions actions;
    actions.startPortal = [&server] { server.StartPortal(); };
    actions.stopPortal = [&server] { server.StopPortal(); };
    actions.logout = [&server](int row) { server.logout(row); };
    actions.applyInterval = [&server](qint32 seconds) { server.applyInterval(seconds); };
    actions.localeChanged = [&server] { server.reloadRegionalSettings(); };
    TForm1 form(settings, server.table(), server.requestLog(), server.responseLog(), actions);
    form.addChecksPage(server.checks());
    form.setPortalAddress(options.listenAddress, options.port);
    // The error box, and standard error too, so a run without a screen still tells what went wrong.
    ErrorReport::setSink([&form](const QString& text) {
        std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        form.errorBox().show(text);
    });
    LogFiles logFiles;
    if (!options.logDir.isEmpty()) {
        if (const QString error = logFiles.open(options.logDir, server.requestLog(), server.responseLog());
            !error.isEmpty())
            ErrorReport::show(error);
    }

    // FormCreate: start-up runs once the window is built and before the event loop.
    server.startUp();
    form.show();
    if (options.start)
        QTimer::singleShot(0, &form, &TForm1::Button1Click);
    if (options.duration)
        QTimer::singleShot(std::chrono::seconds(*options.duration), &app, &QApplication::quit);
    const int status = QApplication::exec();
    // The window goes before the server: nothing may report to its box from here on.
    ErrorReport::setSink({});
    if (!options.reportPath.isEmpty()) {
        if (const QString error = FindingsReport::write(server.checks(), options.reportPath);
            !error.isEmpty())
            printError(error);
    }
    return status;
}
