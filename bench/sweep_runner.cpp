// The sweep benchmark: runs the host with "/AUTO" under the offscreen platform over loopback
// ranges and fping over the same addresses, and prints what each run cost. Runs only inside the
// network harness (bench/sweep-bench.sh starts it there through tests/net/netns-run.sh, with the
// names and silent addresses that `sweep_runner --netns-args` lists).
//
//   sweep_runner --netns-args
//   sweep_runner --bin FOLDER [--fping PROGRAM] [--repeats N] [--quick]
#include "tests/net/support/SilentNameServer.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every address here is on loopback; inside the harness no name query leaves the namespace.
constexpr quint32 kBase = 0x7f000100; // 127.0.1.0, the first answering address
constexpr int kNameEvery = 16;        // every 16th answering address has a hosts entry
constexpr int kMostAnswering = 10000;
const char* const kSilentFirst = "127.0.50.0";
constexpr int kSilentCount = 64;
constexpr int kSilentTimeoutMs = 20;
const char* const kSlowFirst = "127.0.60.1"; // answering, no name: look-ups wait for time-outs
constexpr int kSlowCount = 4;
constexpr int kTimeoutMs = 300; // the answering ranges' echo time-out, as fping's -t300

QString addressText(quint32 address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

quint32 addressOf(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "sweep_runner: %s\n", qPrintable(message));
    std::exit(1);
}

void printNetnsArgs() {
    std::puts("--no-defaults");
    for (int i = 0; i < kMostAnswering; i += kNameEvery) {
        const QString address = addressText(kBase + quint32(i));
        std::printf("--host\n%s\nh%d.bench.test\n", qPrintable(address), i);
    }
    for (int i = 0; i < kSilentCount; ++i)
        std::printf("--silent\n%s\n",
                    qPrintable(addressText(addressOf(kSilentFirst) + quint32(i))));
}

// Probes and name queries must stay in the harness: only loopback, and the name server that
// the resolver asks is 127.0.0.1.
void requireHarness() {
    QFile devices(QStringLiteral("/proc/net/dev"));
    if (!devices.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read /proc/net/dev"));
    const QList<QByteArray> lines = devices.readAll().split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QByteArray name = lines[i].split(':').front().trimmed();
        if (!name.isEmpty() && name != "lo")
            fail(QStringLiteral("not inside the network harness (interface %1); start it through "
                                "bench/sweep-bench.sh")
                     .arg(QString::fromLatin1(name)));
    }
    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    if (!resolv.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read /etc/resolv.conf"));
    for (const QByteArray& line : resolv.readAll().split('\n'))
        if (line.trimmed().startsWith("nameserver") && line.simplified() != "nameserver 127.0.0.1")
            fail(QStringLiteral("the resolver asks another name server than 127.0.0.1"));
}

struct Run {
    double wallS = 0;
    double cpuS = 0;
    double peakMb = 0;
    int status = -1;
};

Run spawn(const QStringList& arguments, const QString& folder, const QString& log) {
    QVector<QByteArray> bytes;
    for (const QString& a : arguments)
        bytes.push_back(a.toLocal8Bit());
    QVector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray logPath = log.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const QByteArray cwd = folder.toLocal8Bit();
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());

    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail(QStringLiteral("cannot start %1: %2")
                 .arg(arguments[0], QString::fromLocal8Bit(std::strerror(spawned))));
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Run run;
    run.wallS = clock.nsecsElapsed() / 1e9;
    run.cpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
    run.peakMb = usage.ru_maxrss / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct Scenario {
    QString name;
    QString first;
    QString last;
    int addresses;
    int timeoutMs;
    bool answering; // every address answers (checked in the history file)
    bool freshFile; // the history file is removed before each run
    bool withFping;
};

struct Result {
    Run host; // medians of the runs
    double sweepS = 0;
    double uiCpuS = 0; // of the UI thread during the sweep: the module's own work
    double worstGapMs = 0;
    double fpingS = 0;
};

struct Latency {
    double worstGapMs = 0;
    double createS = 0;
    double createCpuS = 0;
};

double median(QVector<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

class Bench {
  public:
    Bench(QString bin, QString fping) : bin_(std::move(bin)), fping_(std::move(fping)) {
        if (!work_.isValid())
            fail(QStringLiteral("cannot make a temporary folder"));
        for (const char* file : {"vindra-host", "Vindra.so", "libvindra-platform.so",
                                 "libvindra-platform-core.so", "ZelHelp.so", "ZelHelp.txt"}) {
            const QString from = bin_ + QLatin1Char('/') + QLatin1String(file);
            if (!QFile::copy(from, work_.filePath(QLatin1String(file))))
                fail(QStringLiteral("cannot copy %1").arg(from));
        }
        QFile::setPermissions(work_.filePath(QStringLiteral("vindra-host")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VINDRA_REGISTRY", work_.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", work_.path().toLocal8Bit());
    }

    QString logPath() const { return work_.filePath(QStringLiteral("runs.log")); }

    Result measure(const Scenario& s, int repeats) {
        writeSettings(s);
        QVector<double> wall, cpu, sweep, uiCpu, gap, fping;
        Result result;
        for (int i = 0; i < repeats; ++i) {
            if (s.freshFile)
                QFile::remove(history());
            const QString latency = work_.filePath(QStringLiteral("latency.txt"));
            QFile::remove(latency);
            const Run run = spawn({work_.filePath(QStringLiteral("vindra-host")),
                                   QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create"),
                                   QStringLiteral("--measure-latency"), latency},
                                  work_.path(), logPath());
            if (run.status != 0)
                fail(QStringLiteral("%1: the host ended with %2 (see %3)")
                         .arg(s.name)
                         .arg(run.status)
                         .arg(logPath()));
            checkHistory(s);
            const Latency l = readLatency(latency);
            wall.push_back(run.wallS);
            cpu.push_back(run.cpuS);
            sweep.push_back(l.createS);
            uiCpu.push_back(l.createCpuS);
            gap.push_back(l.worstGapMs);
            result.host.peakMb = std::max(result.host.peakMb, run.peakMb);
            if (s.withFping) {
                const Run f =
                    spawn({fping_, QStringLiteral("-C1"), QStringLiteral("-q"),
                           QStringLiteral("-i1"), QStringLiteral("-r0"), QStringLiteral("-t300"),
                           QStringLiteral("-g"), s.first, s.last},
                          QString(), logPath());
                if (f.status != 0)
                    fail(QStringLiteral("%1: fping ended with %2: not every address answered")
                             .arg(s.name)
                             .arg(f.status));
                fping.push_back(f.wallS);
            }
        }
        result.host.wallS = median(wall);
        result.host.cpuS = median(cpu);
        result.sweepS = median(sweep);
        result.uiCpuS = median(uiCpu);
        result.worstGapMs = *std::max_element(gap.begin(), gap.end());
        result.fpingS = median(fping);
        return result;
    }

  private:
    QString history() const { return work_.filePath(QStringLiteral("history.txt")); }

    void writeSettings(const Scenario& s) {
        QFile ini(work_.filePath(QStringLiteral("PROBE.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write PROBE.ini"));
        ini.write(QStringLiteral("[GLOBAL]\r\n(c)=bench\r\nTimeOut=%1\r\nReportFileName=%2\r\n"
                                 "[RANGES]\r\n%3=%4#1~bench\r\n")
                      .arg(s.timeoutMs)
                      .arg(history(), s.first, s.last)
                      .toLocal8Bit());
    }

    // The sweep must have done its work: one key per address, a date for each that answered.
    void checkHistory(const Scenario& s) {
        QFile file(history());
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("%1: no history file").arg(s.name));
        int keys = 0, answered = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq < 0)
                continue;
            ++keys;
            answered += line.mid(eq + 1).trimmed().isEmpty() ? 0 : 1;
        }
        if (keys < s.addresses || (s.answering && answered < s.addresses))
            fail(QStringLiteral("%1: the history file holds %2 keys, %3 answered; %4 expected")
                     .arg(s.name)
                     .arg(keys)
                     .arg(answered)
                     .arg(s.addresses));
    }

    Latency readLatency(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the host wrote no latency file"));
        const QString text = QString::fromLatin1(file.readAll());
        const QRegularExpression pattern(QStringLiteral(
            "worst_gap_ms=([0-9.]+) worst_at_ms=[0-9.]+ ticks=[0-9]+ create_ms=([0-9.]+) "
            "create_cpu_ms=([0-9.]+)"));
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            fail(QStringLiteral("unreadable latency file: %1").arg(text));
        return {m.captured(1).toDouble(), m.captured(2).toDouble() / 1000,
                m.captured(3).toDouble() / 1000};
    }

    QString bin_;
    QString fping_;
    QTemporaryDir work_;
};

} // namespace

int main(int argc, char** argv) {
    QString bin, fping = QStringLiteral("/usr/bin/fping");
    int repeats = 3;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--netns-args") {
            printNetnsArgs();
            return 0;
        } else if (arg == "--bin" && i + 1 < argc) {
            bin = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--fping" && i + 1 < argc) {
            fping = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--repeats" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            quick = true;
        } else {
            fail(QStringLiteral("usage: sweep_runner --netns-args | --bin FOLDER [--fping PROGRAM] "
                                "[--repeats N] [--quick]"));
        }
    }
    if (bin.isEmpty())
        fail(QStringLiteral("--bin FOLDER is needed"));
    requireHarness();

    const auto last = [](int count) { return addressText(kBase + quint32(count - 1)); };
    const QString first = addressText(kBase);
    const quint32 silent = addressOf(kSilentFirst);
    const quint32 slow = addressOf(kSlowFirst);
    QVector<Scenario> scenarios = {
        {QStringLiteral("answering 1024"), first, last(1024), 1024, kTimeoutMs, true, true, true},
        {QStringLiteral("answering 1024, history present"), first, last(1024), 1024, kTimeoutMs,
         true, false, false},
        {QStringLiteral("answering 4096"), first, last(4096), 4096, kTimeoutMs, true, true, true},
    };
    if (!quick)
        scenarios.push_back({QStringLiteral("answering 10000"), first, last(kMostAnswering),
                             kMostAnswering, kTimeoutMs, true, true, false});
    scenarios.push_back({QStringLiteral("silent 64, 20 ms time-out"), addressText(silent),
                         addressText(silent + kSilentCount - 1), kSilentCount, kSilentTimeoutMs,
                         false, true, false});

    Bench bench(bin, fping);
    std::printf("%-32s %6s %7s %7s %6s %6s %10s %7s %6s %7s %6s\n", "sweep", "addr", "wall_s",
                "sweep_s", "addr/s", "cpu_s", "ui_ms/addr", "peak_MB", "gap_ms", "fping_s",
                "/fping");
    std::fflush(stdout);
    const auto print = [](const Scenario& s, const Result& r) {
        const QString ratio =
            r.fpingS > 0 ? QString::number(r.host.wallS / r.fpingS, 'f', 2) : QStringLiteral("-");
        const QString fpingS =
            r.fpingS > 0 ? QString::number(r.fpingS, 'f', 3) : QStringLiteral("-");
        std::printf("%-32s %6d %7.3f %7.3f %6.0f %6.3f %10.3f %7.1f %6.1f %7s %6s\n",
                    qPrintable(s.name), s.addresses, r.host.wallS, r.sweepS, s.addresses / r.sweepS,
                    r.host.cpuS, 1000 * r.uiCpuS / s.addresses, r.host.peakMb, r.worstGapMs,
                    qPrintable(fpingS), qPrintable(ratio));
        std::fflush(stdout);
    };

    double sweep1024 = 0, sweep4096 = 0;
    for (const Scenario& s : scenarios) {
        const Result r = bench.measure(s, s.addresses > 4096 ? 1 : repeats);
        print(s, r);
        if (s.name == QLatin1String("answering 1024"))
            sweep1024 = r.sweepS;
        if (s.name == QLatin1String("answering 4096"))
            sweep4096 = r.sweepS;
        if (!s.answering)
            std::printf("  %s: CPU %.3f s of %.3f s wall (%.1f %%)\n", qPrintable(s.name),
                        r.host.cpuS, r.host.wallS, 100 * r.host.cpuS / r.host.wallS);
    }
    {
        // Slow look-ups: the name server takes the queries and never answers.
        const nettest::SilentNameServer server;
        if (!server.listening())
            fail(QStringLiteral("cannot listen on 127.0.0.1:53"));
        const Scenario s{QStringLiteral("slow look-ups, 4 addresses"),
                         QString::fromLatin1(kSlowFirst),
                         addressText(slow + kSlowCount - 1),
                         kSlowCount,
                         kTimeoutMs,
                         true,
                         true,
                         false};
        const Result r = bench.measure(s, 1);
        print(s, r);
        std::printf("  %s: CPU %.3f s of %.3f s wall (%.1f %%)\n", qPrintable(s.name), r.host.cpuS,
                    r.host.wallS, 100 * r.host.cpuS / r.host.wallS);
    }
    std::printf("sweep time 4096 / 1024: %.2f (linear: 4)\n", sweep4096 / sweep1024);
    return 0;
}
