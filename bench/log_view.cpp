// What a log box costs the one thread: bringing appended lines in and drawing them, for ordinary
// batches, a long request line, a huge one-line router reply and a full log shown at once; a search and a
// replace of the whole box undone; and the resident memory per line of a log and its box together once
// both are full.

#include "router/TrafficLog.h"
#include "ui/LogView.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

using namespace varnel;

namespace {

// A request line as the portal logs one, about 200 bytes, each one different.
QByteArray requestLine(qint64 i)
{
    return "GET /platform?mac=AA:BB:CC:" + QByteArray::number(i % 256, 16) + ':' +
           QByteArray::number(i / 256 % 256, 16) + ":EE&ip=192.0.2." + QByteArray::number(i % 250) +
           "&device=Pixel+7&identity=hotspot1&link-orig=http%3A%2F%2Fexample.com%2Fnews%2F" +
           QByteArray::number(i) + "&x=" + QByteArray(60, 'q') + " HTTP/1.1";
}

// A log and its box, shown offscreen at the window's size for it.
struct Shown
{
    TrafficLog log;
    std::unique_ptr<LogView> view = std::make_unique<LogView>(log);
    Shown()
    {
        view->resize(929, 218);
        view->show();
        QCoreApplication::processEvents();
    }
    // What one batch costs the thread: bringing the waiting lines in, then one repaint.
    void bringInAndDraw()
    {
        view->flushPending();
        view->viewport()->repaint();
    }
};

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

} // namespace

static void BM_BatchOfRequestLines(benchmark::State& state)
{
    Shown shown;
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < state.range(0) / 2; ++i)
            shown.log.appendEntry(requestLine(n++));
        state.ResumeTiming();
        shown.bringInAndDraw();
    }
}
BENCHMARK(BM_BatchOfRequestLines)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

static void BM_LongRequestLine(benchmark::State& state)
{
    Shown shown;
    for (auto _ : state) {
        state.PauseTiming();
        shown.log.appendEntry("GET /platform?mac=aa&x=" + QByteArray(state.range(0), 'q') + " HTTP/1.1");
        state.ResumeTiming();
        shown.bringInAndDraw();
    }
}
BENCHMARK(BM_LongRequestLine)->Arg(30 * 1024)->Unit(benchmark::kMillisecond);

static void BM_HugeOneLineReply(benchmark::State& state)
{
    Shown shown;
    const QByteArray reply = "<ListUsers>" + QByteArray(state.range(0), 'x') + "</ListUsers>";
    for (auto _ : state) {
        state.PauseTiming();
        shown.log.appendEntry(reply);
        state.ResumeTiming();
        shown.bringInAndDraw();
    }
}
BENCHMARK(BM_HugeOneLineReply)
    ->Arg(1000 * 1000)
    ->Arg(28 * 1000 * 1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// New lines arriving while the end of a huge line is still on screen.
static void BM_BatchBelowAHugeLine(benchmark::State& state)
{
    Shown shown;
    shown.log.appendEntry("<ListUsers>" + QByteArray(28 * 1000 * 1000, 'x') + "</ListUsers>");
    shown.bringInAndDraw();
    for (auto _ : state) {
        state.PauseTiming();
        shown.log.appendEntry("GET /platform?mac=aa HTTP/1.1");
        state.ResumeTiming();
        shown.bringInAndDraw();
    }
}
BENCHMARK(BM_BatchBelowAHugeLine)->Iterations(4)->Unit(benchmark::kMillisecond);

// A full log shown for the first time (the page switched to it).
static void BM_ShowFullLog(benchmark::State& state)
{
    TrafficLog log;
    for (qint64 i = 0; i < TrafficLog::kMaxLines / 2; ++i)
        log.appendEntry(requestLine(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<LogView>(log);
        view->resize(929, 218);
        state.ResumeTiming();
        view->show();
        view->flushPending();
        view->viewport()->repaint();
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowFullLog)->Iterations(3)->Unit(benchmark::kMillisecond);

// Find through a full box that holds no match: the longest search an operator can start.
static void BM_FindWithoutMatch(benchmark::State& state)
{
    Shown shown;
    for (qint64 i = 0; i < TrafficLog::kMaxLines / 2; ++i)
        shown.log.appendEntry(requestLine(i));
    shown.bringInAndDraw();
    for (auto _ : state)
        benchmark::DoNotOptimize(shown.view->find(QStringLiteral("mac=00:11:22:33:44:55")));
}
BENCHMARK(BM_FindWithoutMatch)->Unit(benchmark::kMillisecond);

// The operator replaces a full box (Ctrl+A and a key) and undoes it: the longest edit and undo there are.
static void BM_ReplaceAndUndoAFullBox(benchmark::State& state)
{
    Shown shown;
    for (qint64 i = 0; i < TrafficLog::kMaxLines / 2; ++i)
        shown.log.appendEntry(requestLine(i));
    shown.bringInAndDraw();
    for (auto _ : state) {
        shown.view->selectAll();
        shown.view->insertText(QStringLiteral("x"));
        shown.view->undo();
        shown.view->viewport()->repaint();
    }
    if (shown.view->blockCount() != TrafficLog::kMaxLines)
        state.SkipWithError("the undo did not bring the box back");
}
BENCHMARK(BM_ReplaceAndUndoAFullBox)->Unit(benchmark::kMillisecond);

// Both logs and their boxes filled to the line bound with request lines, in batches as the portal's
// traffic brings them; resident memory grown per line.
static void BM_MemoryPerLine(benchmark::State& state)
{
    for (auto _ : state) {
        const qint64 before = residentBytes();
        auto a = std::make_unique<Shown>();
        auto b = std::make_unique<Shown>();
        qint64 n = 0;
        while (a->log.lineCount() < TrafficLog::kMaxLines) {
            for (int i = 0; i < 500; ++i) {
                a->log.appendEntry(requestLine(n));
                b->log.appendEntry(requestLine(n + 1000000));
                ++n;
            }
            a->bringInAndDraw();
            b->bringInAndDraw();
        }
        const qint64 grown = residentBytes() - before;
        state.counters["bytes_per_line"] = double(grown) / double(2 * TrafficLog::kMaxLines);
        state.counters["log_bytes_per_line"] = double(a->log.byteCount()) / double(a->log.lineCount());
    }
}
BENCHMARK(BM_MemoryPerLine)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
