#include "app/CommandLine.h"
#include "server/ServerSession.h"
#include "ui/ChecksPage.h"
#include "ui/ErrorBox.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QTimer>

using namespace varnel;

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("varnel-testserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNEL_VERSION));
}

// Qt Core only: no display, no window; errors go to standard error.
int runHeadless(int argc, char** argv, const SessionOptions& options)
{
    QCoreApplication app(argc, argv);
    nameApplication();

    ServerSession session(options);
    if (!session.prepare() || !session.startUp())
        return 2;
    if (!session.begin([&session] { runReportingErrors([&session] { session.startPortal(); }); }))
        return 2;
    QCoreApplication::exec();
    return session.finish();
}

int runWindow(int argc, char** argv, const SessionOptions& options)
{
    QApplication app(argc, argv);
    nameApplication();

    ServerSession session(options);
    VarnelServer& server = session.server();
    TForm1Actions actions;
    actions.startPortal = [&session] { session.startPortal(); };
    actions.stopPortal = [&server] { server.StopPortal(); };
    actions.logout = [&server](int row) { server.logout(row); };
    actions.applyInterval = [&server](qint32 seconds) { server.applyInterval(seconds); };
    actions.localeChanged = [&server] { server.reloadRegionalSettings(); };
    TForm1 form(server.settings(), server.table(), server.requestLog(), server.responseLog(), actions);
    form.addChecksPage(server.checks());
    form.checksPage()->setReportWriter([&session](const QString& path) { return session.writeReport(path); });
    form.setPortalAddress(options.listenAddress, options.port);
    session.setSecondSink([&form](const QString& text) { form.errorBox().show(text); });
    // The window opens whatever failed: the operator reads the error and may go on.
    session.prepare();

    // FormCreate: start-up runs once the window is built and before the event loop.
    session.startUp();
    form.show();
    QTimer::singleShot(0, &form, [&session, &form] { session.begin([&form] { form.Button1Click(); }); });
    QApplication::exec();
    // The window goes before the server: nothing may report to its box from here on.
    session.setSecondSink({});
    return session.finish();
}

} // namespace

int main(int argc, char** argv)
{
    // Before any application object, which would need a display: --help, --version and a bad option do not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const SessionOptions options = parseCommandLine(arguments);
    return options.headless ? runHeadless(argc, argv, options) : runWindow(argc, argv, options);
}
