// The report page of the real window, offscreen, over a long answer history: a show of the page
// with the file unchanged, a show after the file changed, and a generation that fills the view.
// Goals at 65 536 entries: an unchanged show within 20 ms, a generation within 200 ms. The
// generation's second argument spreads the answer times: 0 puts them all at one second, 7 puts
// them 7 s apart (about 130 hours, as a series of sweeps leaves them).
#include "ReportHistory.h"
#include "module/ModuleWindow.h"
#include "module/core/ModuleState.h"
#include "platform/locale/DateTimeText.h"
#include "platform/process/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/PlainTextView.h"
#include "platform/ui/Screen.h"
#include "probe/FormVindra.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

// The window as the host makes it, in a folder of its own with a history of `entries` lines,
// a third of them never answered.
class ReportWindow {
  public:
    explicit ReportWindow(int entries, int spread = 0) {
        qputenv("VINDRA_REGISTRY",
                QFile::encodeName(dir_.filePath(QStringLiteral("registry.ini"))));
        platform::setExecutableDir(dir_.path() + QLatin1Char('/'));
        platform::setArguments(QStringList{QStringLiteral("vindra-host")});
        platform::setScreenDpiX(96);
        platform::setDialogs(std::make_unique<platform::ScriptedDialogs>());
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
        QDir::setCurrent(dir_.path());
        writeHistory(entries, spread);
        ModuleCreate(100, 100, 600, 453, 13, 0, "IP-Probe", "", 0x3FFFF, 1);
        window = ProbeForm;
        window->PageControl->setCurrentWidget(window->TabSheetReport);
        QApplication::processEvents();
    }
    ~ReportWindow() {
        ModuleFree();
        QApplication::processEvents();
        platform::setDialogs(nullptr);
        platform::setDateTimeFormat(std::nullopt);
    }

    // Every answer lies more than 60 days before now: each entry has its line.
    void writeHistory(int entries, int spread = 0) {
        QFile file(dir_.filePath(QStringLiteral("ZelProbeReport.txt")));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(reportHistory(entries, spread));
    }
    void showAgain() {
        window->PageControl->setCurrentWidget(window->TabSheetProbe);
        window->PageControl->setCurrentWidget(window->TabSheetReport);
    }

    TFormVindra* window = nullptr;

  private:
    QTemporaryDir dir_;
};

void ReportPageShowUnchanged(benchmark::State& state) {
    ReportWindow w(int(state.range(0)));
    for (auto _ : state)
        w.showAgain();
    benchmark::DoNotOptimize(w.window->RichEditReportFile->blockCount());
}

void ReportPageShowChanged(benchmark::State& state) {
    ReportWindow w(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        w.writeHistory(int(state.range(0)));
        state.ResumeTiming();
        w.showAgain();
    }
    benchmark::DoNotOptimize(w.window->RichEditReportFile->blockCount());
}

void ReportPageGenerate(benchmark::State& state) {
    ReportWindow w(int(state.range(0)), int(state.range(1)));
    w.window->CheckBox1->setChecked(true);
    for (auto _ : state)
        w.window->SpeedButton1->click();
    state.counters["lines"] = w.window->RichEditReport->blockCount();
}

// Runs the event loop until `view` holds its whole text (a long one is made on a worker),
// with a 1 ms timer beside: the longest time between two of its ticks is the longest the window
// was held up, the action itself included.
double untilWhole(platform::PlainTextView* view, const std::function<void()>& action) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
    });
    tick.start(1);
    clock.start();
    action();
    while (view->isReadOnly() || clock.nsecsElapsed() == last) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e6;
}

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The first show of the page over a long history: the viewer loaded whole.
void ReportPageFirstShow(benchmark::State& state) {
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ReportWindow>(0);
        w->window->PageControl->setCurrentWidget(w->window->TabSheetProbe);
        w->writeHistory(int(state.range(0)));
        state.ResumeTiming();
        gap = std::max(gap, untilWhole(w->window->RichEditReportFile, [&] {
                           w->window->PageControl->setCurrentWidget(w->window->TabSheetReport);
                       }));
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["worst_gap_ms"] = gap;
    state.counters["peak_MB"] = peakMb();
}

// Generate over a long history, every entry listed: the report view filled whole.
void ReportPageGenerateWhole(benchmark::State& state) {
    ReportWindow w(int(state.range(0)), int(state.range(1)));
    untilWhole(w.window->RichEditReportFile, [] {});
    w.window->CheckBox1->setChecked(true);
    double gap = 0;
    for (auto _ : state)
        gap = std::max(
            gap, untilWhole(w.window->RichEditReport, [&] { w.window->SpeedButton1->click(); }));
    state.counters["lines"] = w.window->RichEditReport->blockCount();
    state.counters["worst_gap_ms"] = gap;
    state.counters["peak_MB"] = peakMb();
}

} // namespace

BENCHMARK(ReportPageFirstShow)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPageGenerateWhole)
    ->Args({1000000, 7})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPageShowUnchanged)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPageShowChanged)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPageGenerate)
    ->Args({4096, 0})
    ->Args({65536, 0})
    ->Args({65536, 7})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
