/*
 * Runs the test server and the router simulator as child processes and keeps what they print.
 * ServerProcess picks a free port itself, passes it on the command line and polls the portal until
 * it answers; RouterSimProcess lets the child choose and reads the port from its first line.
 * Output is gathered only when a method drains the pipes, so the accessors do that before they
 * return their text. Both destructors kill the child and wait for it.
 */
#include "tests/support/ServerProcess.h"

#include "tests/support/HttpProbe.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempProgramDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace varnel::test {

namespace {

// A test that aborts (qFatal, a crash) runs no destructors: the child then dies with it all the same.
void dieWithParent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, and the death signal stays set across
    // the exec.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

ServerProcess::ServerProcess(QString programDir, QByteArray routerUrl, QStringList extraArgs)
    : m_programDir(std::move(programDir)), m_routerUrl(std::move(routerUrl)),
      m_extraArgs(std::move(extraArgs))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(env);
    dieWithParent(m_process);
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(int timeoutMs)
{
    // All three attempts share this one deadline.
    const QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < 3 && !deadline.hasExpired(); ++attempt) {
        // The port is released before the child binds it, so another process may take it in
        // between; hence the loop.
        m_port = freeLoopbackPort();
        QStringList args = {QStringLiteral("--dir"),        m_programDir,
                            QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"),       QString::number(m_port),
                            QStringLiteral("--router-url"), QString::fromLatin1(m_routerUrl),
                            QStringLiteral("--start")};
        args += m_extraArgs;
        m_process.start(binDir() + QStringLiteral("/varnel-testserver"), args);
        if (!m_process.waitForStarted(10000))
            return false;
        // The wait also ends when the child exits, so a server that fails at once does not use up
        // the whole timeout.
        const bool answers =
            QTest::qWaitFor([this] { return !isRunning() || HttpProbe(m_port).get("/", 500).complete; },
                            static_cast<int>(deadline.remainingTime()));
        // True may also mean that the child died, so it is asked again whether it runs.
        if (answers && isRunning())
            return true;
        // The text of the failure has to be drained from the pipe before it can be searched.
        collect();
        // A port taken between the probe and the listen is the only failure worth another try.
        if (!m_stderr.contains("ddress already in use") && !m_stderr.contains("ddress in use"))
            return false;
        // The old child must be gone before m_process can be started again.
        stop();
    }
    return false;
}

void ServerProcess::stop()
{
    // Compared with NotRunning rather than asking isRunning(), so a child that is still starting
    // is killed as well.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Collected after the wait, so the last output before the end is kept too.
    collect();
}

void ServerProcess::collect()
{
    m_stdout += m_process.readAllStandardOutput();
    m_stderr += m_process.readAllStandardError();
}

QByteArray ServerProcess::standardOutput()
{
    collect();
    return m_stdout;
}

QByteArray ServerProcess::standardError()
{
    collect();
    return m_stderr;
}

QByteArray ServerProcess::reportedProblems()
{
    QByteArray problems;
    for (const QByteArray& line : standardError().split('\n')) {
        // The ready line tells that the portal listens; it is no problem.
        if (line.startsWith("varnel-testserver: ready: "))
            continue;
        // Any other line with the program's own prefix counts as a problem, which is why the ready
        // line, having the same prefix, is skipped first.
        if (line.startsWith("varnel-testserver:") || line.contains("Sanitizer") ||
            line.contains("runtime error"))
            problems += line + '\n';
    }
    return problems;
}

QByteArray ServerProcess::errorText()
{
    collect();
    QByteArray text = isRunning() ? QByteArrayLiteral("running")
                                  : "exited with status " + QByteArray::number(m_process.exitCode()) +
                                        (m_process.exitStatus() == QProcess::CrashExit ? " (crashed)" : "");
    // Only the last 8000 bytes, where the cause of a failure usually stands, go into the message.
    return text + "; standard error:\n" + m_stderr.right(8000);
}

RouterSimProcess::RouterSimProcess(QStringList extraArgs)
{
    // Port 0 lets the system choose, so no port can be lost between a probe and the listen as in
    // ServerProcess::start().
    QStringList args = {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    args += extraArgs;
    // Its standard error goes straight to the test's own; only standard output is kept.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithParent(m_process);
    m_process.start(binDir() + QStringLiteral("/varnel-router-sim"), args);
    if (!m_process.waitForStarted(10000))
        return;
    const QByteArray prefix = QByteArrayLiteral("listening on 127.0.0.1:");
    const QDeadlineTimer deadline(20000);
    // Output can arrive in pieces, so it is gathered until a whole line is there, the child ends
    // or 20 seconds pass.
    while (!m_stdout.contains('\n') && isRunning() && !deadline.hasExpired()) {
        m_process.waitForReadyRead(200);
        m_stdout += m_process.readAllStandardOutput();
    }
    const QByteArray first = m_stdout.left(m_stdout.indexOf('\n')).trimmed();
    if (first.startsWith(prefix))
        m_port = first.sliced(prefix.size()).toUShort();
}

RouterSimProcess::~RouterSimProcess()
{
    stop();
}

QByteArray RouterSimProcess::url() const
{
    return QByteArrayLiteral("http://127.0.0.1:") + QByteArray::number(m_port);
}

QByteArray RouterSimProcess::output()
{
    m_stdout += m_process.readAllStandardOutput();
    return m_stdout;
}

void RouterSimProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    m_stdout += m_process.readAllStandardOutput();
}

} // namespace varnel::test
