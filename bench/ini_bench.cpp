// The INI service on files of 1 000, 10 000 and 100 000 lines: read one key, write one key,
// list the keys of a section; and the sweep's step after every address: the whole result list
// written back into a history file that already holds it.
#include "platform/ini/IniFile.h"
#include "probe/core/Settings.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A history-shaped file: one section of `lines` address keys with date values.
QString makeFile(const QTemporaryDir& dir, int lines) {
    QByteArray bytes = "[REPORT]\r\n";
    for (int i = 0; i < lines - 1; ++i)
        bytes += QByteArray("10.") + QByteArray::number(i >> 16) + '.' +
                 QByteArray::number((i >> 8) & 255) + '.' + QByteArray::number(i & 255) +
                 "=22.12.2026 14:05:06\r\n";
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString keyAt(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

QString lastKey(int lines) {
    return keyAt(lines - 2);
}

void ReadOneKey(benchmark::State& state) {
    QTemporaryDir dir;
    const int lines = int(state.range(0));
    platform::IniFile ini(makeFile(dir, lines));
    const QString key = lastKey(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.value(QStringLiteral("REPORT"), key));
}

void WriteOneKey(benchmark::State& state) {
    QTemporaryDir dir;
    const int lines = int(state.range(0));
    platform::IniFile ini(makeFile(dir, lines));
    const QString key = lastKey(lines);
    int n = 0;
    for (auto _ : state)
        ini.writeString(QStringLiteral("REPORT"), key,
                        (++n & 1) ? QStringLiteral("23.12.2026 01:02:03") : QString());
}

void ListKeys(benchmark::State& state) {
    QTemporaryDir dir;
    platform::IniFile ini(makeFile(dir, int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.readSection(QStringLiteral("REPORT")));
}

// Every key of the file with the value it has, except the last pair, whose value changes on
// every write: so each write replaces the file, as the sweep does.
void WriteStrings(benchmark::State& state) {
    QTemporaryDir dir;
    const int lines = int(state.range(0));
    platform::IniFile ini(makeFile(dir, lines));
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < lines - 1; ++i)
        pairs.push_back({keyAt(i), QStringLiteral("22.12.2026 14:05:06")});
    int n = 0;
    for (auto _ : state) {
        pairs.back().second = (++n & 1) ? QStringLiteral("23.12.2026 01:02:03")
                                        : QStringLiteral("22.12.2026 14:05:06");
        ini.writeStrings(QStringLiteral("REPORT"), pairs);
    }
    state.counters["pairs"] = double(pairs.size());
}

// The settings file's part of the window's load: a [RANGES] section of that many ranges read
// once, every line parsed, and the [GLOBAL] values looked up.
void LoadRanges(benchmark::State& state) {
    QTemporaryDir dir;
    const int ranges = int(state.range(0));
    QByteArray bytes = "[GLOBAL]\r\n(c)=x\r\nSize=56\r\nTimeOut=4000\r\nTTL=64\r\n"
                       "ReportFileName=.\\ZelProbeReport.txt\r\n[RANGES]\r\n";
    for (int i = 0; i < ranges; ++i) {
        const QByteArray a = keyAt(4 * i).toLatin1(), b = keyAt(4 * i + 3).toLatin1();
        bytes += a + '=' + b + "#1~range " + QByteArray::number(i) + "\r\n";
    }
    const QString path = dir.filePath(QStringLiteral("PROBE.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    for (auto _ : state) {
        const std::optional<platform::IniText> text = platform::IniFile(path).read();
        int n = 0;
        for (const auto& [key, value] : text->readSectionValues(QStringLiteral("RANGES")))
            n += ParseRangeLine(key, value).ticked;
        for (const char* key : {"ReportFileName", "Size", "TimeOut", "TTL"})
            benchmark::DoNotOptimize(text->value(QStringLiteral("GLOBAL"), QLatin1String(key)));
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

BENCHMARK(LoadRanges)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadOneKey)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteOneKey)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteStrings)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
