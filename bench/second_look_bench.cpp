// The second look's own costs on the UI thread, without a network: the neighbour look of one
// address whose echo went unanswered (reading the announcement socket before the echo and after
// it, as the sweep does; with no announcement waiting, the dearest case), and reading the
// registry of makers (Debian's ieee-data) once, then looking up one MAC. It sends no packet: the
// neighbour table is only read.
#include "platform/net/MacMakers.h"
#include "platform/net/NeighbourTable.h"

#include <QCoreApplication>
#include <QFile>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

using platform::net::MacMakers;
using platform::net::NeighbourTable;

namespace {

void NeighbourLookOfASilentAddress(benchmark::State& state) {
    NeighbourTable table;
    table.hold();
    in_addr address{};
    quint32 n = 0;
    for (auto _ : state) {
        address.s_addr = htonl(0xc6120000u | (n++ & 0xffff)); // 198.18.0.0/16, never sent to
        table.beforeEcho(address);
        benchmark::DoNotOptimize(table.afterSilence(address));
    }
    table.release();
}
BENCHMARK(NeighbourLookOfASilentAddress);

void MakersReadOnce(benchmark::State& state) {
    if (!QFile::exists(QString::fromLatin1(MacMakers::DefaultFolder) + "/oui.csv")) {
        state.SkipWithError("ieee-data is not installed");
        return;
    }
    for (auto _ : state) {
        MacMakers makers;
        benchmark::DoNotOptimize(makers.makerOf({0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}));
    }
    state.SetLabel("every registry file read, one look-up");
}
BENCHMARK(MakersReadOnce)->Unit(benchmark::kMillisecond);

void MakerOfOneMac(benchmark::State& state) {
    MacMakers makers;
    makers.makerOf({0x00, 0x1b, 0x21, 0, 0, 0}); // read here, not timed
    quint8 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(makers.makerOf({0x00, 0x1b, 0x21, 0x0a, 0x0b, n++}));
}
BENCHMARK(MakerOfOneMac);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
