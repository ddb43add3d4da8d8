/*
 * Runs the built varnel-testserver as a child process and judges it from outside: by its HTTP
 * answers, its standard error and, under Xvfb, what xwininfo reports of its window. Each test
 * prepares a temporary program folder and a fake router, then passes the folder path and the
 * router URL to the child through serverArgs. portalAnswers stands between start and checks,
 * because the child needs time before its port answers. Child objects are declared after the
 * folder and the router, so the server is killed before either of them goes.
 */
#include "tests/support/FakeRouter.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using namespace varnel::test;

namespace {

// Port 0 lets the system choose an unused port. The probe stops listening on return, which leaves
// the number for the child to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A child process that is killed and waited for when the object goes.
class Child
{
public:
    Child(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(program, args);
        // The result is not looked at: a program that did not start shows up later, when its
        // portal or display does not answer in time.
        m_process.waitForStarted(10000);
    }
    ~Child()
    {
        m_process.kill();
        // kill() does not wait for the process to end. Waiting here means it is gone before
        // objects declared earlier are destroyed.
        m_process.waitForFinished(10000);
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

QStringList serverArgs(const TempProgramDir& dir, quint16 port, const QByteArray& routerUrl)
{
    return {QStringLiteral("--dir"),        dir.path(),
            QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
            QStringLiteral("--port"),       QString::number(port),
            QStringLiteral("--router-url"), QString::fromLatin1(routerUrl),
            QStringLiteral("--start")};
}

bool portalAnswers(quint16 port)
{
    // One try may take 500 ms and tries repeat for up to 15 s. Only completeness counts, not
    // status or body, so an empty page is enough.
    return QTest::qWaitFor([port] { return HttpProbe(port).get("/", 500).complete; }, 15000);
}

} // namespace

// The program as an operator starts it.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    // A missing login template is reported with its full path; start-up ends there, so the refresh keeps
    // ticking every second, and the portal still starts and answers empty pages.
    void missingLoginTemplate()
    {
        TempProgramDir dir;
        dir.writeFile(QStringLiteral("www/index.html"), "hello");
        FakeRouter router;
        const quint16 port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Child server(binDir() + QStringLiteral("/varnel-testserver"), serverArgs(dir, port, router.url()),
                     env);
        QVERIFY(portalAnswers(port));

        const HttpAnswer page = HttpProbe(port).get("/platform?mac=m");
        QCOMPARE(page.status, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(page.header("Content-Length"), QByteArray("0"));
        QCOMPARE(HttpProbe(port).get("/index.html").body, QByteArray("hello"));

        // The folder path and "www/" are joined without a separator, so dir.path() has to end in a
        // slash.
        const QByteArray expected = "Cannot open file \"" +
                                    (dir.path() + QStringLiteral("www/hslogin.html")).toLocal8Bit() +
                                    "\". No such file or directory.";
        QByteArray errors;
        // The condition is evaluated repeatedly and each read drains the pipe, so the pieces are
        // added up; a message split over two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT((errors += server.process().readAllStandardError()).contains(expected),
                                 5000);
        // Ticks every second although the interval setting says 5: start-up did not get that far.
        QTRY_VERIFY_WITH_TIMEOUT(router.paths().count("/listusers") >= 3, 6000);
    }

    // Under a real X server the window comes up with its caption and size.
    void windowUnderXvfb()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        if (xvfb.isEmpty() || xwininfo.isEmpty())
            QSKIP("Xvfb and xwininfo are needed (scripts/test installs them)");
        // Xvfb picks a free display itself and writes its number to standard output once it serves.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        Child xserver(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x640x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")},
                      env);
        QByteArray number;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The number can arrive in pieces; the newline marks it complete. "99\n" becomes
                // the display name ":99" below.
                number += xserver.process().readAllStandardOutput();
                return number.contains('\n');
            },
            20000));
        const QString name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        // An inherited platform setting such as offscreen would keep the window off this X server.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), name);
        auto windowInfo = [&] {
            QProcess info;
            info.setProcessEnvironment(env);
            info.start(xwininfo, {QStringLiteral("-name"), QStringLiteral("Varnel - Test server")});
            info.waitForFinished(5000);
            return info.readAllStandardOutput();
        };
        // xwininfo can query the root window once the display accepts clients, so the server is
        // not started too early.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QProcess root;
                root.setProcessEnvironment(env);
                root.start(xwininfo, {QStringLiteral("-root")});
                return root.waitForFinished(2000) && root.exitCode() == 0;
            },
            10000));

        TempProgramDir dir;
        dir.copyShippedWww();
        FakeRouter router;
        const quint16 port = freePort();
        Child server(binDir() + QStringLiteral("/varnel-testserver"), serverArgs(dir, port, router.url()),
                     env);
        QVERIFY(portalAnswers(port));
        // The portal may answer before the window is mapped, hence the polling; the size is read
        // afterwards from a fresh xwininfo run.
        QTRY_VERIFY_WITH_TIMEOUT(windowInfo().contains("Map State: IsViewable"), 10000);
        const QByteArray info = windowInfo();
        QVERIFY2(info.contains("Width: 1128"), info.constData());
        QVERIFY2(info.contains("Height: 512"), info.constData());
    }
};

// The test itself needs no GUI application, since the window belongs to the child process.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
