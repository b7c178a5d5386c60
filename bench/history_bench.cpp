// The history file's part of one sweep step at 100, 1 000 and 10 000 rows in the result list:
// the stored answer read and every row rewritten. "Naive" writes every row through
// IniFile::writeStrings, as the step is defined; HistoryFile writes only what that changes. Each
// HistoryFile step figure is the mean of 512 consecutive steps from that many rows on, which
// include the steps whose line crosses a page and so replace the file ("replaced_share" of
// them); the second argument is the batch (1: every step written at once, as a sweep's batch of
// one; 128 as a sweep's batch of 50 ms at about 400 µs a step). "Replace" is one such step;
// "FullRewrite" is the fallback for a file changed by someone else: every row read and rewritten,
// then the file read back.
#include "platform/ini/IniFile.h"
#include "probing/core/HistoryFile.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kSteps = 512;
const QString kAnswer = QStringLiteral("12/22/26 15:39:18");        // this sweep's
const QByteArray kEarlier = QByteArrayLiteral("12/21/26 09:00:00"); // an earlier sweep's

QString address(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

// The result list: rows made once, as the list holds them.
HistoryRow rowAt(int i) {
    static QList<HistoryRow> rows;
    while (rows.size() <= i)
        rows.append({address(int(rows.size())), kAnswer});
    return rows[i];
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the benchmark file");
}

// The file as an earlier sweep over `count` addresses leaves it, written directly.
void writeRows(const QString& path, int count) {
    QByteArray bytes = "[REPORT]\r\n";
    for (int i = 0; i < count; ++i)
        bytes += address(i).toLatin1() + '=' + kEarlier + "\r\n";
    writeFile(path, bytes);
}

// The step as defined: every row written through the INI service.
void HistoryStepNaive(benchmark::State& state) {
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    writeRows(path, rows);
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < rows; ++i)
        pairs.append({address(i), kAnswer});
    for (auto _ : state) {
        platform::IniFile ini(path);
        benchmark::DoNotOptimize(ini.value(QStringLiteral("REPORT"), address(rows - 1)));
        ini.writeStrings(QStringLiteral("REPORT"), pairs);
    }
}

// The module's step through HistoryFile: new keys (a first sweep) or keys already in the file
// (the same ranges swept again, each line rewritten with a value of the same length).
void HistoryStep(benchmark::State& state, bool knownKeys) {
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    const QString stored = QStringLiteral("history.txt");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    int fullRewrites = 0, replacements = 0;
    for (auto _ : state) {
        writeRows(path, knownKeys ? rows + kSteps : rows - 1);
        HistoryFile history;
        history.rewrite(stored, rows - 1, rowAt); // the earlier steps, as one full rewrite
        history.setBatchLimits(int(state.range(1)), 1000000);
        const int before = history.fullRewrites(), replacedBefore = history.replacements();
        QElapsedTimer clock;
        clock.start();
        for (int count = rows; count < rows + kSteps; ++count) {
            benchmark::DoNotOptimize(history.lastAnswer(stored, address(count - 1)));
            history.rewrite(stored, count, rowAt);
        }
        history.flush();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9 / kSteps);
        fullRewrites += history.fullRewrites() - before;
        replacements += history.replacements() - replacedBefore;
    }
    const double steps = double(state.iterations()) * kSteps;
    state.counters["full_share"] = benchmark::Counter(fullRewrites / steps);
    state.counters["replaced_share"] = benchmark::Counter(replacements / steps);
    QDir::setCurrent(previous);
}

void HistoryStepNewKeys(benchmark::State& state) {
    HistoryStep(state, false);
}

void HistoryStepKnownKeys(benchmark::State& state) {
    HistoryStep(state, true);
}

// A step whose change does not fit one page: the first row's line changes its length, so the
// file is replaced by one made from the content known.
void HistoryReplace(benchmark::State& state) {
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    writeRows(path, rows);
    HistoryFile history;
    const HistoryRow lengths[] = {{address(0), kAnswer}, {address(0), kAnswer.left(8)}};
    int turn = 0;
    for (auto _ : state) {
        const HistoryRow& row = lengths[turn++ % 2];
        benchmark::DoNotOptimize(history.lastAnswer(path, row.address));
        history.rewrite(path, 1, [&row](int) { return row; }); // a list just cleared
    }
    state.counters["replaced_share"] =
        benchmark::Counter(double(history.replacements()) / double(state.iterations()));
}

// The fallback for a file changed by someone else.
void HistoryFullRewrite(benchmark::State& state) {
    const int rows = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    writeRows(path, rows);
    HistoryFile history;
    for (auto _ : state)
        history.rewrite(path, rows, rowAt); // never follows an earlier rewrite of rows - 1
}

// A history of `lines` lines in which every thousandth address has never answered; the sweep
// gives them answers (longer lines), a batch of `state.range(1)` rows at a time.
void writeSpread(const QString& path, int lines) {
    QByteArray bytes = "[REPORT]\r\n";
    bytes.reserve(qsizetype(lines) * 32);
    for (int i = 0; i < lines; ++i)
        bytes += address(i).toLatin1() + '=' + (i % 1000 == 500 ? QByteArray() : kEarlier) + "\r\n";
    writeFile(path, bytes);
}

// The file's first read, as a sweep's start makes it in the background.
void HistoryLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    writeSpread(path, int(state.range(0)));
    qsizetype index = 0;
    for (auto _ : state) {
        HistoryFile history;
        benchmark::DoNotOptimize(history.lastAnswer(path, address(500)));
        index = history.indexBytes();
    }
    state.counters["index_B/a"] = benchmark::Counter(double(index) / double(state.range(0)));
}

// One batch of rows for the never-answered addresses, spread through the file: each line grows,
// so the batch replaces the file once.
void HistorySpreadBatch(benchmark::State& state) {
    const int lines = int(state.range(0)), batch = int(state.range(1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.txt"));
    writeSpread(path, lines);
    HistoryFile history;
    history.setBatchLimits(batch, 1000000);
    QList<HistoryRow> rows;
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next + batch > lines / 1000) {
            writeSpread(path, lines);
            rows.clear();
            next = 0;
        }
        state.ResumeTiming();
        for (int i = 0; i < batch; ++i) {
            rows.append({address(500 + 1000 * next++), kAnswer});
            benchmark::DoNotOptimize(history.lastAnswer(path, rows.last().address));
            history.rewrite(path, int(rows.size()), [&rows](int r) { return rows[r]; });
        }
        history.flush();
    }
    state.counters["replaced_per_batch"] =
        benchmark::Counter(double(history.replacements()) / double(state.iterations()));
}

// Rows and batch of the steps' two cases.
void stepCases(benchmark::internal::Benchmark* b) {
    b->Args({100, 1})
        ->Args({1000, 1})
        ->Args({10000, 1})
        ->Args({65536, 1})
        ->Args({1000, 128})
        ->Args({65536, 128})
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(HistoryLoad)->Arg(65536)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySpreadBatch)
    ->Args({1000000, 1})
    ->Args({1000000, 100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryStepNaive)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryStepNewKeys)->Apply(stepCases);
BENCHMARK(HistoryStepKnownKeys)->Apply(stepCases);
BENCHMARK(HistoryReplace)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryFullRewrite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
