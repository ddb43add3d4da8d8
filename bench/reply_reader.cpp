// Reading the router's list of online clients: our scanner against libexpat on the same bytes, and the
// matching a status refresh does of the seven account rows against that list.

#include "core/AccountTable.h"
#include "core/TSettings.h"
#include "platform/http/HttpReplyParser.h"
#include "router/ReplyReader.h"
#include "router/RouterCalls.h"
#include "router/StatusRefresh.h"
#include "router/TrafficLog.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

using namespace varnel;

namespace {

constexpr int kClients = 10000;

QByteArray listUsersReply(int clients)
{
    QByteArray reply = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ListUsers>\r\n");
    for (int i = 0; i < clients; ++i) {
        reply += "  <OnlineUser>\r\n    <UserName>user" + QByteArray::number(i) +
                 "</UserName>\r\n    <IP>198." + QByteArray::number(i / 65536 % 256) + '.' +
                 QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256) +
                 "</IP>\r\n    <Bandwidth>" + QByteArray::number(qint64(i) * 7919 % 900000000) +
                 "</Bandwidth>\r\n    <TimeLeft>" + QByteArray::number(3600 - i % 3600) +
                 "</TimeLeft>\r\n  </OnlineUser>\r\n";
    }
    reply += "</ListUsers>\r\n";
    return reply;
}

const QByteArray& reply()
{
    static const QByteArray text = listUsersReply(kClients);
    return text;
}

// libexpat with handlers that collect the four fields by the same rules: the element opened last owns
// the text, a text is cut by any markup, normalised, converted to Windows-1252 and the last one wins.
class ExpatOnlineUsers
{
public:
    TArrUpdateUser read(const QByteArray& text)
    {
        m_users.clear();
        m_field = -1;
        m_inCdata = false;
        m_pending.clear();
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &ExpatOnlineUsers::onStart, &ExpatOnlineUsers::onEnd);
        XML_SetCharacterDataHandler(parser, &ExpatOnlineUsers::onText);
        XML_SetCommentHandler(parser, &ExpatOnlineUsers::onComment);
        XML_SetCdataSectionHandler(parser, &ExpatOnlineUsers::onCdataStart, &ExpatOnlineUsers::onCdataEnd);
        XML_Parse(parser, text.constData(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        flush();
        return std::move(m_users);
    }

private:
    static ExpatOnlineUsers& self(void* data) { return *static_cast<ExpatOnlineUsers*>(data); }

    static void onStart(void* data, const XML_Char* name, const XML_Char**)
    {
        auto& reader = self(data);
        reader.flush();
        const QByteArrayView element(name);
        reader.m_field = -1;
        if (element == "OnlineUser") {
            reader.m_users.emplaceBack();
            return;
        }
        static constexpr std::array<QByteArrayView, 4> kNames = {"USERNAME", "IP", "BANDWIDTH", "TIMELEFT"};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (element.size() == kNames[i].size() && qstrnicmp(name, kNames[i].data(), element.size()) == 0)
                reader.m_field = static_cast<int>(i);
        }
    }
    static void onEnd(void* data, const XML_Char*) { self(data).flush(); }
    static void onComment(void* data, const XML_Char*) { self(data).flush(); }
    static void onCdataStart(void* data)
    {
        self(data).flush();
        self(data).m_inCdata = true;
    }
    static void onCdataEnd(void* data) { self(data).m_inCdata = false; }
    static void onText(void* data, const XML_Char* text, int length)
    {
        auto& reader = self(data);
        if (!reader.m_inCdata)
            reader.m_pending.append(text, static_cast<std::size_t>(length));
    }

    void flush()
    {
        if (m_pending.empty())
            return;
        QByteArray text;
        text.reserve(static_cast<qsizetype>(m_pending.size()));
        bool blank = false;
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            auto c = static_cast<unsigned char>(m_pending[i]);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                blank = !text.isEmpty();
                continue;
            }
            if (c >= 0x80) {
                // Expat hands over UTF-8; two-byte Latin-1 characters map straight, the rest is 0xBF here.
                const bool latin1 = (c == 0xC2 || c == 0xC3) && i + 1 < m_pending.size();
                c = latin1 ? static_cast<unsigned char>(((c & 0x03u) << 6) | (m_pending[++i] & 0x3F)) : 0xBF;
                while (!latin1 && i + 1 < m_pending.size() && (m_pending[i + 1] & 0xC0) == 0x80)
                    ++i;
            }
            if (blank)
                text += ' ';
            blank = false;
            text += static_cast<char>(c);
        }
        m_pending.clear();
        if (text.isEmpty() || m_field < 0 || m_users.isEmpty())
            return;
        TUpadateUser& user = m_users.last();
        std::array<QByteArray*, 4> fields = {&user.UserName, &user.IP, &user.Bandwidth, &user.TimeLeft};
        *fields[static_cast<std::size_t>(m_field)] = std::move(text);
    }

    TArrUpdateUser m_users;
    int m_field = -1;
    bool m_inCdata = false;
    std::string m_pending;
};

struct AccountRow
{
    QByteArray user, ip;
};

// The seven account rows: some listed near the start, the middle and the end, some not listed at all.
const std::array<AccountRow, 7> kRows = {{{" user0", "198.0.0.0"},
                                          {" user5000 ", "198.0.19.136"},
                                          {"user9999", " 198.0.39.15"},
                                          {" user42", "198.0.0.43"},
                                          {" nobody", "198.9.9.9"},
                                          {" user7000", "198.0.27.88"},
                                          {" ghost", ""}}};

// An account table whose seven rows carry the users and IPs above, as logins would have left them.
void fillTable(AccountTable& table)
{
    for (int row = 1; row <= 7; ++row) {
        table.setCell(AccountTable::Column::User, row, kRows[row - 1].user);
        table.setCell(AccountTable::Column::Ip, row, kRows[row - 1].ip);
        table.setCell(AccountTable::Column::Quota, row, QByteArrayLiteral(" 100000000"));
        table.setCell(AccountTable::Column::Time, row, QByteArrayLiteral(" 3600"));
        table.setCell(AccountTable::Column::Status, row, QByteArrayLiteral(" Online"));
    }
}

int onlineRows(const AccountTable& table)
{
    int online = 0;
    for (int row = 1; row <= 7; ++row)
        online += table.cell(AccountTable::Column::Status, row) == " Online" ? 1 : 0;
    return online;
}

void BM_ReadOnlineUsers(benchmark::State& state)
{
    const QByteArray& text = reply();
    for (auto _ : state) {
        TArrUpdateUser users = ReadOnlineUsers(text);
        benchmark::DoNotOptimize(users);
        if (users.size() != kClients)
            state.SkipWithError("wrong number of clients");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadOnlineUsers)->Unit(benchmark::kMicrosecond);

void BM_ExpatOnlineUsers(benchmark::State& state)
{
    const QByteArray& text = reply();
    ExpatOnlineUsers reader;
    for (auto _ : state) {
        TArrUpdateUser users = reader.read(text);
        benchmark::DoNotOptimize(users);
        if (users.size() != kClients)
            state.SkipWithError("wrong number of clients");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ExpatOnlineUsers)->Unit(benchmark::kMicrosecond);

void BM_StatusRefresh(benchmark::State& state)
{
    const QByteArray& text = reply();
    TSettings settings;
    TrafficLog requests;
    TrafficLog responses;
    RouterCalls router(settings, requests, responses);
    AccountTable table;
    StatusRefresh refresh(table, router);
    for (auto _ : state) {
        state.PauseTiming();
        fillTable(table);
        state.ResumeTiming();
        refresh.applyOnlineList(ReadOnlineUsers(text));
        const int online = onlineRows(table);
        benchmark::DoNotOptimize(online);
        if (online != 4)
            state.SkipWithError("wrong number of matched rows");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_StatusRefresh)->Unit(benchmark::kMicrosecond);

// A reply whose header is one value folded over continuation lines, filling the header bound (1 MiB).
QByteArray foldedReply(qsizetype& lines)
{
    QByteArray reply = QByteArrayLiteral("HTTP/1.0 204 No Content\r\nX-Folded: a\r\n");
    const QByteArray continuation = QByteArrayLiteral(" b\r\n");
    lines = (HttpReplyParser::kMaxHeaderBytes - reply.size() - 2) / continuation.size();
    reply += continuation.repeated(lines);
    reply += "\r\n";
    return reply;
}

void BM_FoldedHeaderLines(benchmark::State& state)
{
    qsizetype lines = 0;
    const QByteArray text = foldedReply(lines);
    for (auto _ : state) {
        HttpReplyParser parser;
        const HttpReplyParser::Status status = parser.feed(text);
        benchmark::DoNotOptimize(parser);
        if (status != HttpReplyParser::Status::Ok || parser.header("X-Folded").size() != 1 + 2 * lines)
            state.SkipWithError("folded value not read whole");
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_FoldedHeaderLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Both readers must agree on the same bytes before their speeds are worth comparing.
    ExpatOnlineUsers expat;
    const TArrUpdateUser ours = ReadOnlineUsers(reply());
    const TArrUpdateUser theirs = expat.read(reply());
    bool same = ours.size() == theirs.size();
    for (qsizetype i = 0; same && i < ours.size(); ++i) {
        same = ours[i].UserName == theirs[i].UserName && ours[i].IP == theirs[i].IP &&
               ours[i].Bandwidth == theirs[i].Bandwidth && ours[i].TimeLeft == theirs[i].TimeLeft;
    }
    if (!same) {
        std::fputs("ReadOnlineUsers and libexpat disagree on the generated reply\n", stderr);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
