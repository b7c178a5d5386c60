// The date-time text of one step (written once, read back twice by the merge) and of one report
// entry (read once), in locales that exercise the reader differently: plain numbers, 12-hour
// clock and zone, unpadded numbers, era year, names and the locale's own digits.
#include "platform/locale/DateTimeText.h"

#include <QDateTime>
#include <QStringList>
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

// One reader over many texts, as the report reads its entries: 4 096 answers 7 s apart (about
// eight hours). Time per batch, and texts per second.
void ReadManyTexts(benchmark::State& state) {
    useLocale(state);
    const QDateTime first(QDate(2026, 3, 5), QTime(21, 7, 8), Qt::LocalTime);
    QStringList texts;
    for (int i = 0; i < 4096; ++i)
        texts << platform::dateTimeToText(first.addSecs(qint64(i) * 7));
    for (auto _ : state) {
        platform::DateTimeReader reader;
        for (const QString& text : texts)
            benchmark::DoNotOptimize(reader.readSecsSinceEpoch(text));
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

} // namespace

BENCHMARK(WriteText)->DenseRange(0, 4);
BENCHMARK(ReadText)->DenseRange(0, 4);
BENCHMARK(ReadManyTexts)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
