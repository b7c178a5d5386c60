// The date-time text of one step (written once, read back twice by the merge) and of one report
// entry (read once), in locales that exercise the reader differently: plain numbers, 12-hour
// clock and zone, unpadded numbers, era year, names and the locale's own digits.
#include "platform/locale/DateTimeText.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

const char* const kLocales[] = {"de_DE.UTF-8", "hi_IN", "ca_ES.UTF-8", "th_TH.UTF-8", "my_MM"};

// Sets LC_TIME for the benchmark; the text unit follows it at its next call.
void useLocale(benchmark::State& state) {
    setenv("LC_TIME", kLocales[state.range(0)], 1);
    unsetenv("LC_ALL");
    state.SetLabel(kLocales[state.range(0)]);
}

void WriteText(benchmark::State& state) {
    useLocale(state);
    const QDateTime at(QDate(2026, 3, 5), QTime(21, 7, 8), Qt::LocalTime);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::dateTimeToText(at));
}

void ReadText(benchmark::State& state) {
    useLocale(state);
    const QString text =
        platform::dateTimeToText(QDateTime(QDate(2026, 3, 5), QTime(21, 7, 8), Qt::LocalTime));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::textToDateTime(text));
}

} // namespace

BENCHMARK(WriteText)->DenseRange(0, 4);
BENCHMARK(ReadText)->DenseRange(0, 4);
BENCHMARK_MAIN();
