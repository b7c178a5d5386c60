// Report generation over a long answer history: one read of the file, not one per entry.
#include "platform/locale/DateTimeText.h"
#include "report/core/Report.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

static void GenerateReportOverHistory(benchmark::State& state) {
    const int entries = int(state.range(0));
    platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the history file");
        return;
    }
    file.write("[REPORT]\r\n");
    for (int i = 0; i < entries; ++i)
        file.write(QStringLiteral("10.%1.%2.%3=%4\r\n")
                       .arg(i >> 16)
                       .arg((i >> 8) & 255)
                       .arg(i & 255)
                       .arg(i % 3 ? QStringLiteral("15.04.2003 12:00:00") : QString())
                       .toUtf8());
    file.close();
    const QDateTime now(QDate(2003, 6, 15), QTime(12, 0), Qt::LocalTime);
    for (auto _ : state) {
        int lines = 0;
        GenerateReport(path, now, {60, true, false}, [&lines](const QString&) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * entries);
    platform::setDateTimeFormat(std::nullopt);
}
BENCHMARK(GenerateReportOverHistory)
    ->Arg(256)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
