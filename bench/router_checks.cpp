// What the router checks cost per router call: one list reply of seven clients (the account table's
// size) and one add-user reply, judged in full, against the program's own reading of the same list.
// The checks run once per router call, never per browser request. Each call reads its reply once (the
// reading that the flow and the checks share), inside the timed loop.

#include "checks/RouterChecks.h"
#include "router/ReplyReader.h"

#include <benchmark/benchmark.h>

using namespace varnel;

namespace {

QByteArray listReply(int clients)
{
    QByteArray body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListUsersReply>");
    for (int i = 1; i <= clients; ++i)
        body += "\n<OnlineUser><UserName>USER" + QByteArray::number(i) + "</UserName><IP>192.0.2." +
                QByteArray::number(i) + "</IP><MacAddr>AA-BB-CC-00-11-0" + QByteArray::number(i) +
                "</MacAddr><Bandwidth>" + QByteArray::number(i * 10000) + "</Bandwidth><TimeLeft>" +
                QByteArray::number(3600 - i) + "</TimeLeft></OnlineUser>";
    return body + "\n</ListUsersReply>\n";
}

RouterCallRecord record(const RouterRequest& request, const QByteArray& reply, qint64 atMs)
{
    RouterCallRecord r;
    r.request = request;
    r.reply = RouterReply::read(request.kind, reply);
    r.statusCode = 200;
    r.startedMs = atMs;
    r.finishedMs = atMs + 2;
    r.finishedAt = QDateTime::currentDateTime();
    return r;
}

const QByteArray kBase = QByteArrayLiteral("http://127.0.0.1:9001");

void BM_ChecksOnListReply(benchmark::State& state)
{
    RouterChecks checks;
    qint64 now = 0;
    // Seven admitted clients, so the across-call checks have sessions to compare.
    for (int i = 1; i <= 7; ++i) {
        const QByteArray n = QByteArray::number(i);
        const RouterRequest add = RouterRequest::addUser(
            kBase, {"aa:bb:cc:00:11:0" + n, "192.0.2." + n, "d", "USER" + n, "1mbit", "1mbit", "0", "3600"});
        checks.routerCallFinished(record(add, "<R><Status>Logged In</Status></R>", now));
    }
    const QByteArray reply = listReply(7);
    const RouterRequest list = RouterRequest::listUsers(kBase);
    for (auto _ : state) {
        now += 1000;
        checks.routerCallFinished(record(list, reply, now));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChecksOnListReply);

void BM_ReadOnlineUsersOnly(benchmark::State& state)
{
    const QByteArray reply = listReply(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOnlineUsers(reply));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOnlineUsersOnly);

void BM_ChecksOnAddUserReply(benchmark::State& state)
{
    RouterChecks checks;
    qint64 now = 0;
    const RouterRequest url = RouterRequest::addUser(
        kBase, {"aa:bb:cc:00:11:01", "192.0.2.1", "d", "USER1", "1mbit", "1mbit", "0", "3600"});
    const QByteArray reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AddUserReply><Status>Logged In</Status>"
        "<Message>Logged in USER1</Message></AddUserReply>\n";
    for (auto _ : state) {
        now += 1000;
        checks.routerCallFinished(record(url, reply, now));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChecksOnAddUserReply);

} // namespace

BENCHMARK_MAIN();
