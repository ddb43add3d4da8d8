#include "app/CommandLine.h"
#include "core/ErrorReport.h"
#include "core/ProgramDirectory.h"
#include "server/VarnelServer.h"
#include "ui/ErrorBox.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace varnel;

int main(int argc, char** argv)
{
    // Before the application object, which needs a display: --help, --version and a bad option do not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine options = parseCommandLine(arguments);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnel-testserver"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));

    VarnelServer::Options serverOptions;
    serverOptions.programDir = programDirectory(options.dir);
    serverOptions.port = options.port;
    serverOptions.listenAddress = options.listenAddress;
    VarnelServer server(serverOptions);

    TSettings& settings = server.settings();
    if (options.routerUrl)
        settings.RouterURL = *options.routerUrl;
    if (options.redirPath)
        settings.RedirPath = *options.redirPath;
    if (options.loginPath)
        settings.LoginPath = *options.loginPath;
    if (options.interval)
        settings.Seconds = *options.interval;

    TForm1Actions actions;
    actions.startPortal = [&server] { server.StartPortal(); };
    actions.stopPortal = [&server] { server.StopPortal(); };
    actions.logout = [&server](int row) { server.logout(row); };
    actions.applyInterval = [&server](qint32 seconds) { server.applyInterval(seconds); };
    actions.localeChanged = [&server] { server.reloadRegionalSettings(); };
    TForm1 form(settings, server.table(), server.requestLog(), server.responseLog(), actions);
    // The error box, and standard error too, so a run without a screen still tells what went wrong.
    ErrorReport::setSink([&form](const QString& text) {
        std::fprintf(stderr, "varnel-testserver: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        form.errorBox().show(text);
    });

    // FormCreate: start-up runs once the window is built and before the event loop.
    server.startUp();
    form.show();
    if (options.start)
        QTimer::singleShot(0, &form, &TForm1::Button1Click);
    const int status = QApplication::exec();
    // The window goes before the server: nothing may report to its box from here on.
    ErrorReport::setSink({});
    return status;
}
