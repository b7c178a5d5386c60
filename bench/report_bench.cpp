// Report generation over a long answer history: one read of the file, not one per entry. The
// second argument spreads the answer times: 0 puts every answer at one second, 7 puts them 7 s
// apart (about 130 hours, as a series of sweeps leaves them), 3600 an hour apart (every answer in
// an hour of its own, the least the reader can share between entries).
#include "ReportHistory.h"
#include "platform/locale/DateTimeText.h"
#include "report/core/HistoryFileText.h"
#include "report/core/Report.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// False, with the benchmark skipped, when the file cannot be written whole.
static bool writeHistory(benchmark::State& state, const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        return true;
    state.SkipWithError("cannot write the history file");
    return false;
}

static void GenerateReportOverHistory(benchmark::State& state) {
    const int entries = int(state.range(0));
    const int spread = int(state.range(1));
    platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
    const QByteArray bytes = reportHistory(entries, spread);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    if (!writeHistory(state, path, bytes))
        return;
    // Every answer lies more than 60 days back: each entry has its line.
    const QDateTime now = reportHistoryLastAnswer().addDays(61);
    int lines = 0;
    for (auto _ : state) {
        lines = 0;
        GenerateReport(path, now, {60, true, false}, [&lines](const QString&) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["lines"] = lines;
    platform::setDateTimeFormat(std::nullopt);
}
BENCHMARK(GenerateReportOverHistory)
    ->Args({256, 0})
    ->Args({4096, 0})
    ->Args({65536, 0})
    ->Args({65536, 7})
    ->Args({65536, 3600})
    ->Args({1000000, 7})
    ->Unit(benchmark::kMillisecond);

// The viewer's text of a history of a million lines.
static void HistoryFileTextOfHistory(benchmark::State& state) {
    QByteArray bytes = "[REPORT]\r\n";
    for (int i = 0; i < int(state.range(0)); ++i)
        bytes += "10." + QByteArray::number(i >> 16) + '.' + QByteArray::number((i >> 8) & 255) +
                 '.' + QByteArray::number(i & 255) + "=15.04.2003 12:00:00\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    if (!writeHistory(state, path, bytes))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(HistoryFileText(path));
}
BENCHMARK(HistoryFileTextOfHistory)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
