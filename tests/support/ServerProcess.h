#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace varnel::test {

// varnel-testserver as a child process on 127.0.0.1, started with --start in the given program
// directory. Standard output and error are kept; the process is killed and waited for when the object
// goes, also when a check failed.
class ServerProcess
{
public:
    ServerProcess(QString programDir, QByteArray routerUrl, QStringList extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it and waits until the portal answers a request; tries another port if the chosen one was
    // taken meanwhile. False when it never answered (errorText() tells what it printed).
    bool start(int timeoutMs = 30000);
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // Everything it printed so far on each channel.
    QByteArray standardOutput();
    QByteArray standardError();
    // The lines of standard error that report a program error or a sanitizer finding (Qt's own
    // warnings about the offscreen platform, and the ready line, are not problems).
    QByteArray reportedProblems();
    // Exit state and standard error, for failure messages.
    QByteArray errorText();

private:
    void collect();

    QString m_programDir;
    QByteArray m_routerUrl;
    QStringList m_extraArgs;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

// varnel-router-sim as a child process on 127.0.0.1 with a system-chosen port. Every line it prints
// (one per request) is kept; killed and waited for when the object goes.
class RouterSimProcess
{
public:
    explicit RouterSimProcess(QStringList extraArgs = {});
    ~RouterSimProcess();
    RouterSimProcess(const RouterSimProcess&) = delete;
    RouterSimProcess& operator=(const RouterSimProcess&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QByteArray url() const;
    // Everything it printed so far on standard output.
    QByteArray output();
    void stop();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_stdout;
};

} // namespace varnel::test
