// The cost of a login: one credential check (Argon2id verification of the right password on a loaded
// table) and a whole browser login through the running program and the router simulator over loopback,
// GET /login with the right password to the welcome page. Between logins the client is taken off the
// router again through the simulator's /deluser, outside the timed part.
//
// Run through bench/login_cost, which builds this and asks for the median of repeated runs.

#include "core/AccountTable.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varnel;

namespace {

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// The build copies the shipped www/ beside the executables.
QString sourceWww()
{
    return binDir() + QStringLiteral("/www");
}

// Children end with this process, also when it is killed.
void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One request on an open connection; the body of the answer, or nothing when it failed. HTTP/1.0
// answers without Content-Length end with the connection.
std::optional<QByteArray> exchange(int fd, const QByteArray& request)
{
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return std::nullopt;
    QByteArray data;
    char buffer[65536];
    qsizetype headEnd = -1;
    qsizetype length = -1;
    for (;;) {
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            static const QRegularExpression contentLength(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                                          QRegularExpression::CaseInsensitiveOption);
            const auto match = contentLength.match(QString::fromLatin1(data.first(headEnd + 2)));
            if (match.hasMatch())
                length = match.captured(1).toLongLong();
        }
        if (headEnd >= 0 && length >= 0 && data.size() >= headEnd + 4 + length)
            return data.mid(headEnd + 4, length);
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return headEnd >= 0 && length < 0 ? std::optional(data.mid(headEnd + 4)) : std::nullopt;
        data.append(buffer, got);
    }
}

struct Account
{
    QByteArray user;
    QByteArray password;
};

// A program directory with the shipped pages and the seven example accounts.
class ProgramDir
{
public:
    ProgramDir()
    {
        const QString www = m_dir.path() + QStringLiteral("/www");
        QDir().mkpath(www);
        const QDir source(sourceWww());
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), www + QLatin1Char('/') + name);
        QProcess accounts;
        accounts.start(binDir() + QStringLiteral("/varnel-accounts"),
                       {QStringLiteral("example"), accountsFile()});
        accounts.waitForFinished(60000);
        for (const QByteArray& line : accounts.readAllStandardOutput().split('\n')) {
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0)
                m_accounts.push_back({line.first(blank), line.sliced(blank + 1).trimmed()});
        }
    }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString accountsFile() const { return m_dir.path() + QStringLiteral("/hsaccounts.txt"); }
    const std::vector<Account>& accounts() const { return m_accounts; }

private:
    QTemporaryDir m_dir;
    std::vector<Account> m_accounts;
};

// varnel-router-sim and varnel-testserver (offscreen, portal started) on loopback ports.
class RunningProgram
{
public:
    RunningProgram()
    {
        dieWithParent(m_sim);
        m_sim.start(binDir() + QStringLiteral("/varnel-router-sim"),
                    {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        m_sim.setReadChannel(QProcess::StandardOutput);
        while (!m_sim.canReadLine() && m_sim.waitForReadyRead(10000)) {
        }
        const QByteArray first = m_sim.readLine();
        const qsizetype colon = first.lastIndexOf(':');
        m_simPort = quint16(first.sliced(colon + 1).trimmed().toUInt());

        m_port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        dieWithParent(m_server);
        m_server.start(binDir() + QStringLiteral("/varnel-testserver"),
                       {QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--start"),
                        QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                        QString::number(m_port), QStringLiteral("--router-url"),
                        QStringLiteral("http://127.0.0.1:%1").arg(m_simPort),
                        // The refresh that marks a client offline in the table, once a second.
                        QStringLiteral("--interval"), QStringLiteral("1")});
        m_server.waitForStarted(10000);
        for (int i = 0; i < 200 && m_portalFd < 0 && m_server.state() == QProcess::Running; ++i) {
            m_portalFd = connectLoopback(m_port);
            if (m_portalFd < 0)
                ::usleep(50000);
        }
    }
    ~RunningProgram()
    {
        if (m_portalFd >= 0)
            ::close(m_portalFd);
        for (QProcess* process : {&m_server, &m_sim}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    bool ready() const
    {
        if (m_simPort == 0)
            std::fprintf(stderr, "varnel-router-sim: %s\n", qPrintable(m_sim.errorString()));
        if (m_portalFd < 0)
            std::fprintf(stderr, "varnel-testserver: %s\n", qPrintable(m_server.errorString()));
        return m_portalFd >= 0 && m_simPort != 0 && !m_dir.accounts().empty();
    }
    const ProgramDir& dir() const { return m_dir; }

    std::optional<QByteArray> get(const QByteArray& target)
    {
        return exchange(m_portalFd,
                        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n");
    }

    // As the window's logout asks it; true when the simulator logged the client out.
    bool routerDelUser(const QByteArray& mac, const QByteArray& ip)
    {
        m_sim.readAll();
        const int fd = connectLoopback(m_simPort);
        if (fd < 0)
            return false;
        const auto body = exchange(fd, "GET /deluser?macaddr=" + mac + "&ipaddr=" + ip +
                                           "&end=end HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        ::close(fd);
        return body && body->contains("<Status>Logged Out</Status>");
    }

    // Waits until the simulator has listed its clients to the program after the last /deluser: the table
    // then no longer shows the dropped client as online. Its output is one line per request.
    bool waitForRefresh()
    {
        QByteArray lines;
        for (;;) {
            const qsizetype deleted = lines.lastIndexOf("/deluser");
            if (deleted >= 0 && lines.indexOf("/listusers", deleted) >= 0)
                break;
            if (!m_sim.waitForReadyRead(5000))
                return false;
            lines += m_sim.readAll();
        }
        // The line comes with the answer; the program reads the answer right after it.
        ::usleep(100000);
        return true;
    }

private:
    ProgramDir m_dir;
    QProcess m_sim;
    QProcess m_server;
    quint16 m_simPort = 0;
    quint16 m_port = 0;
    int m_portalFd = -1;
};

void BM_CheckIsValidUser(benchmark::State& state)
{
    const ProgramDir dir;
    if (dir.accounts().empty()) {
        state.SkipWithError("varnel-accounts gave no accounts");
        return;
    }
    AccountTable table;
    table.LoadAccountTable(dir.accountsFile());
    const Account& account = dir.accounts().front();
    for (auto _ : state) {
        const CredentialCheck check = table.CheckIsValidUser(account.user, account.password);
        if (!check.ok) {
            state.SkipWithError("the right password was refused");
            return;
        }
        benchmark::DoNotOptimize(check.row);
    }
}

void BM_FullLoginThroughRouterSim(benchmark::State& state)
{
    static std::unique_ptr<RunningProgram> program;
    if (!program)
        program = std::make_unique<RunningProgram>();
    if (!program->ready()) {
        state.SkipWithError("varnel-testserver or varnel-router-sim did not start");
        return;
    }
    const Account& account = program->dir().accounts().front();
    const QByteArray mac = QByteArrayLiteral("02:00:00:00:00:01");
    const QByteArray ip = QByteArrayLiteral("192.0.2.2");
    const QByteArray target = "/login?userlogin=" + account.user + "&userpass=" + account.password +
                              "&mac=" + mac + "&ip=" + ip +
                              "&device=bench&link-orig=http%3A%2F%2Fexample.com%2F";
    const QByteArray welcome = "Welcome, " + account.user;
    for (auto _ : state) {
        const auto page = program->get(target);
        state.PauseTiming();
        if (!page || !page->contains(welcome)) {
            std::fprintf(stderr, "the login answered: %s\n",
                         page ? page->left(600).constData() : "(nothing)");
            state.SkipWithError("the login did not answer the welcome page");
            return;
        }
        if (!program->routerDelUser(mac, ip) || !program->waitForRefresh()) {
            state.SkipWithError("the simulator's /deluser or the refresh after it failed");
            return;
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_CheckIsValidUser)->Unit(benchmark::kMillisecond);
// Every login waits (untimed) for a refresh tick, so a few logins make one run.
BENCHMARK(BM_FullLoginThroughRouterSim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
