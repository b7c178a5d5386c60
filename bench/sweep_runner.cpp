// The sweep benchmark: runs the host with "/AUTO" under the offscreen platform over loopback
// ranges, and fping over the same addresses in the same namespace in the same run, and prints
// what each cost and the ratio. Runs only inside the network harness (bench/sweep-bench.sh starts
// it there through tests/net/netns-run.sh, with the names and silent addresses that
// `sweep_runner --netns-args` lists).
//
//   sweep_runner --netns-args
//   sweep_runner --bin FOLDER [--fping PROGRAM] [--repeats N] [--quick] [--names-only]
//                [--lines-only] [--huge] [--huge-addresses N] [--step] [--only TEXT]
//
// --only TEXT runs only the cases of the small set whose names hold TEXT. --huge-addresses N runs
// --huge with N addresses in place of 1 048 576 (262 144 shows the same growth in a minute).
#include "tests/support/HostCopy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every address here is on loopback; inside the harness no name query leaves the namespace.
constexpr quint32 kAnswering = 0x7f000100; // 127.0.1.0: 1 024 answering addresses from here
constexpr int kNameEvery = 16;             // every 16th of them has a hosts entry
constexpr quint32 kSilentNet = 0x7f003200; // 127.0.50.0/24: 200 silent, 54 answering
constexpr quint32 kLarge = 0x7f010000;     // 127.1.0.0/16: 65 536 answering, no names
constexpr quint32 kSilent20 = 0x7f020000;  // 127.2.0.0/20: every 20th answers, 95 % silent
constexpr quint32 kSilent16 = 0x7f030000;  // 127.3.0.0/16: every 100th answers, 99 % silent
constexpr quint32 kInView = 0x7f040000;    // 127.4.0.0/19: 8 192 answering, no names
constexpr quint32 kUnpaced = 0x7f050000;   // 127.5.0.0/18: 16 384 answering, no names
constexpr quint32 kHuge = 0x7f100000;      // 127.16.0.0/12: 1 048 576 answering, no names
constexpr int kTimeoutMs = 500;

// The mostly silent ranges: from `first`, `count` addresses of which every `every`-th answers.
struct SilentRange {
    quint32 first;
    int count;
    int every;
};
// The answering addresses sit at offsets 0, every, 2 * every and so on. printNetnsArgs silences
// what lies between them and silentCase counts them, so both must keep to this layout or
// checkHistory ends the run.
constexpr SilentRange kSilentRanges[] = {{kSilent20, 4096, 20}, {kSilent16, 65536, 100}};

QString addressText(quint32 address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

// In the silent /24, .1 to .250 are silent unless a multiple of 5; .251 to .254 answer.
bool silentInNet(int last) {
    // Of 1 to 250, the 50 multiples of 5 answer and 200 stay silent; with .251 to .254 that makes
    // 54 answering. smallCases states the 200 as a literal, so a change here needs the same change
    // there.
    return last >= 1 && last <= 250 && last % 5 != 0;
}

// Ends the whole run at the first problem, so a printed row comes from runs that passed their
// checks. std::exit does not unwind main's locals, so Bench's temporary folder stays and its
// runs.log can still be read.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "sweep_runner: %s\n", qPrintable(message));
    std::exit(1);
}

// Writes one argument per line, an option and its value on separate lines, so a reader can take
// each line as one word of the harness's command line.
void printNetnsArgs() {
    std::puts("--no-defaults");
    for (int i = 0; i < 1024; i += kNameEvery)
        std::printf("--host\n%s\nh%d.bench.test\n",
                    qPrintable(addressText(kAnswering + quint32(i))), i);
    // .0 and .255 are left out here, as they are in the scenario, which sweeps .1 to .254.
    for (int i = 1; i <= 254; ++i)
        if (silentInNet(i))
            std::printf("--silent\n%s\n", qPrintable(addressText(kSilentNet + quint32(i))));
    // Everything between two answering addresses, as one range each.
    for (const SilentRange& r : kSilentRanges)
        for (int i = 0; i < r.count; i += r.every) {
            const int last = std::min(r.count - 1, i + r.every - 1);
            if (last > i)
                std::printf("--silent\n%s-%s\n", qPrintable(addressText(r.first + quint32(i + 1))),
                            qPrintable(addressText(r.first + quint32(last))));
        }
}

// Probes and name queries must stay in the harness: only loopback, and the name server that
// the resolver asks is 127.0.0.1.
void requireHarness() {
    // A network namespace of its own lists just its own interfaces here, so a name other than lo
    // shows that probes could reach a real network.
    QFile devices(QStringLiteral("/proc/net/dev"));
    if (!devices.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read /proc/net/dev"));
    const QList<QByteArray> lines = devices.readAll().split('\n');
    // The first two lines of /proc/net/dev are column headings. The empty piece after the final
    // newline is passed over by the isEmpty test.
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
    // simplified() turns tabs and repeated blanks into single spaces, so the spacing in the file
    // does not matter. A file with no nameserver line passes as well, since the C library then
    // asks the local machine.
    for (const QByteArray& line : resolv.readAll().split('\n'))
        if (line.trimmed().startsWith("nameserver") && line.simplified() != "nameserver 127.0.0.1")
            fail(QStringLiteral("the resolver asks another name server than 127.0.0.1"));
}

// A name server on 127.0.0.1:53 that answers every query with NXDOMAIN, 1 ms after it came.
class SlowNxdomainServer {
  public:
    // The socket is bound before the thread starts, so a query sent as soon as the constructor
    // returns waits in the socket's buffer. Another server on the same address and port makes bind
    // fail, so this one and TestNameServer cannot run at the same time.
    SlowNxdomainServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(53);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            fail(QStringLiteral("cannot listen on 127.0.0.1:53"));
        thread_ = std::thread([this] { serve(); });
    }
    // The thread must have ended before the descriptor is closed, or it could poll a number that
    // has been given to another file. Replies still waiting for their millisecond are dropped.
    ~SlowNxdomainServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int answered() const { return answered_; }

  private:
    // A reply held back until its time. The delay is the same for all of them, so the queue is in
    // order of due time and its front is the next to send.
    struct Reply {
        std::chrono::steady_clock::time_point due;
        QByteArray bytes;
        sockaddr_in to;
    };

    // One thread both receives and sends: it sends what is due, then sleeps in poll until a query
    // comes or the next reply is due. Waiting out the millisecond after each query instead would
    // put queries that arrive together one behind the other and add up their delays.
    void serve() {
        std::deque<Reply> replies;
        while (!stop_) {
            // With nothing queued, poll wakes after 20 ms at the latest, which bounds how long the
            // destructor waits for stop_ to be seen.
            int wait = 20;
            const auto now = std::chrono::steady_clock::now();
            while (!replies.empty() && replies.front().due <= now) {
                const Reply& r = replies.front();
                if (sendto(fd_, r.bytes.constData(), size_t(r.bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(&r.to), sizeof r.to) > 0)
                    ++answered_;
                replies.pop_front();
            }
            // Rounded up, because poll counts whole milliseconds: 0.3 ms left becomes a wait of 1,
            // where rounding down would give 0 and spin until the reply is due.
            if (!replies.empty())
                wait = int(std::chrono::ceil<std::chrono::milliseconds>(replies.front().due - now)
                               .count());
            pollfd p{fd_, POLLIN, 0};
            // A time-out and an error both lead back to the top of the loop, where replies that
            // have come due are sent and stop_ is read again.
            if (poll(&p, 1, std::max(0, wait)) <= 0)
                continue;
            char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // poll can report a datagram that the kernel then discards, and MSG_DONTWAIT keeps the
            // thread from blocking in that case. The -1 it returns is dropped below together with
            // anything shorter than the 12 bytes of a DNS header.
            const ssize_t n = recvfrom(fd_, query, sizeof query, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 12)
                continue;
            // The header and the question back, as a response with NXDOMAIN and nothing else.
            QByteArray reply(query, int(n));
            // The query's identifier in bytes 0 and 1 stays as it came, since the resolver matches
            // the reply to its question by it.
            reply[2] = char((reply[2] | 0x80) & ~0x04); // QR, not authoritative
            reply[3] = char(0x80 | 3);                  // RA, NXDOMAIN
            for (int i = 6; i < 12; ++i)
                reply[i] = 0; // no answer, authority or additional records
            // Steps over the question's name, label by label, from the end of the header to the
            // zero byte that closes it. For 1.1.0.127.in-addr.arpa the labels take 2 + 2 + 2 + 4 +
            // 8 + 5 = 23 bytes, so end is 35. The cast to quint8 keeps a length byte above 127
            // from counting backwards.
            int end = 12;
            while (end < reply.size() && reply[end] != 0)
                end += 1 + quint8(reply[end]);
            // The 5 bytes are the closing zero, the type and the class, so the example above is
            // cut to 40 bytes. That also removes an additional record the query carried, in line
            // with the counts cleared above. The minimum covers a name that runs past the end of
            // the datagram.
            reply.truncate(std::min<int>(reply.size(), end + 5));
            replies.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(1), reply, from});
        }
    }

    int fd_ = -1;
    // Both are atomic because the server's thread and the thread that owns the object use them at
    // the same time.
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// Twice as many processes as cores, each spinning, until destroyed.
class Load {
  public:
    // On 8 cores this makes 16 processes. If the number of cores cannot be read, sysconf gives -1
    // and two processes are started; a fork that fails is left out, so size() tells how many
    // really spin.
    Load() {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < 2 * std::max(1L, cores); ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // volatile obliges the compiler to carry out each addition, so the loop stays real
                // work. The child never leaves it and so never runs the parent's code or
                // destructors.
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~Load() {
        // The signals go out to all of them before the first wait, so the load ends at once rather
        // than process by process. The waits then reap the children, so none stays as a zombie.
        for (pid_t child : children_)
            kill(child, SIGKILL);
        for (pid_t child : children_)
            waitpid(child, nullptr, 0);
    }
    int size() const { return int(children_.size()); }

  private:
    QVector<pid_t> children_;
};

struct Run {
    double wallS = 0;
    double cpuS = 0;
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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct Scenario {
    QString name;
    quint32 first;
    int addresses;
    int silent;          // how many of them do not answer (checked in the history file)
    QString fpingPace;   // "-i1", "-i0"; empty: no fping run
    bool nameServer;     // the 1 ms NXDOMAIN server runs
    bool load;           // every core busy
    int intervalUs = -1; // ProbeInterval; -1: the built-in one
    int timeoutMs = kTimeoutMs;
    bool inView = false; // the result list's page in front while it fills
    int repeats = 0;     // 0: the run's number
    // When above 0, each run starts with a history of this many lines in which the addresses
    // stand spread out, never answered; the other lines are addresses outside the sweep.
    int historyLines = 0;
    // The history file holds every address with an earlier answer before each run, as after
    // an earlier sweep; otherwise each run starts without one.
    bool historyHeld = false;
    QString fpingPace2{}; // a second fping run beside the first ("-i1"); empty: none
};

struct Result {
    double wallS = 0;         // host process, start to exit
    double peakOverBaseB = 0; // peak resident size above the baseline's, bytes
    double sweepS = 0;        // its module creation, which with /AUTO holds the sweep
    double uiCpuS = 0;        // UI thread during the creation
    double cpuS = 0;          // whole process
    double peakMb = 0;
    double worstGapMs = 0;
    double worstAtMs = 0; // when the worst gap ended, from the module's creation
    double fpingS = 0;
    double fping2S = 0; // at Scenario::fpingPace2
};

// Takes its argument by value because it sorts it. With an even count it gives the upper of the
// two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0, which is how a case without fping
// gets fpingS = 0.
double median(QVector<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

class Bench {
  public:
    Bench(QString bin, QString fping) : bin_(std::move(bin)), fping_(std::move(fping)) {
        if (!work_.isValid())
            fail(QStringLiteral("cannot make a temporary folder"));
        // copyHost returns the name of what it could not copy, or an empty string when the copy is
        // complete.
        const QString missing = hostcopy::copyHost(bin_, work_.path());
        if (!missing.isEmpty())
            fail(QStringLiteral("cannot copy %1").arg(missing));
        QFile::setPermissions(work_.filePath(QStringLiteral("vindra-host")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Set in this process, so the child processes started after this point inherit them. The
        // host's registry file and runtime folder then lie in the temporary folder.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VINDRA_REGISTRY", work_.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", work_.path().toLocal8Bit());
    }

    QString logPath() const { return work_.filePath(QStringLiteral("runs.log")); }
    // Lines for the [GLOBAL] section of every run from now on ("Key=value\r\n" each).
    void setExtraGlobal(const QString& lines) { extraGlobal_ = lines; }

    // The cost of a host run that probes nothing (its one range unticked), subtracted from the
    // others' CPU figures so that they are per address.
    void measureBaseline(int repeats) {
        QVector<double> cpu, uiCpu, peak, sweep;
        for (int i = 0; i < repeats; ++i) {
            writeSettings(kAnswering, 1, false);
            QFile::remove(history());
            const Result r = runHost(QStringLiteral("baseline"));
            cpu.push_back(r.cpuS);
            uiCpu.push_back(r.uiCpuS);
            peak.push_back(r.peakMb);
            sweep.push_back(r.sweepS);
        }
        baseCpuS_ = median(cpu);
        baseUiCpuS_ = median(uiCpu);
        baseSweepS_ = median(sweep);
        basePeakMb_ = median(peak);
    }
    double basePeakMb() const { return basePeakMb_; }
    double baseCpuS() const { return baseCpuS_; }
    double baseUiCpuS() const { return baseUiCpuS_; }
    // The window's creation with nothing to probe, which sweep_s also holds.
    double baseSweepS() const { return baseSweepS_; }

    Result measure(const Scenario& s, int repeats) {
        QVector<double> wall, sweep, uiCpu, cpu, fping, fping2;
        Result result;
        if (s.repeats > 0)
            repeats = s.repeats;
        const QByteArray held = s.historyHeld ? heldHistory(s) : QByteArray();
        const auto runFping = [&](const QString& pace, QVector<double>* times) {
            if (pace.isEmpty())
                return;
            const Run f =
                spawn({fping_, QStringLiteral("-C1"), QStringLiteral("-q"), QStringLiteral("-r0"),
                       QStringLiteral("-t%1").arg(s.timeoutMs), pace, QStringLiteral("-g"),
                       addressText(s.first), addressText(s.first + quint32(s.addresses) - 1)},
                      QString(), logPath());
            // fping ends with 1 when some address did not answer.
            if (f.status != (s.silent ? 1 : 0))
                fail(QStringLiteral("%1: fping %2 ended with %3").arg(s.name, pace).arg(f.status));
            times->push_back(f.wallS);
        };
        for (int i = 0; i < repeats; ++i) {
            writeSettings(s.first, s.addresses, true, s.intervalUs, s.timeoutMs);
            QFile::remove(history());
            if (s.historyHeld)
                writeHistory(held);
            if (s.historyLines > 0)
                writeHistory(s);
            const Result r = runHost(s.name, s.inView);
            checkHistory(s);
            wall.push_back(r.wallS);
            sweep.push_back(r.sweepS);
            uiCpu.push_back(r.uiCpuS);
            cpu.push_back(r.cpuS);
            result.peakMb = std::max(result.peakMb, r.peakMb);
            if (r.worstGapMs >= result.worstGapMs) {
                result.worstGapMs = r.worstGapMs;
                result.worstAtMs = r.worstAtMs;
            }
            runFping(s.fpingPace, &fping);
            runFping(s.fpingPace2, &fping2);
        }
        result.wallS = median(wall);
        result.sweepS = median(sweep);
        result.uiCpuS = median(uiCpu);
        result.cpuS = median(cpu);
        result.fpingS = median(fping);
        result.fping2S = median(fping2);
        result.peakOverBaseB = std::max(0.0, (result.peakMb - basePeakMb_) * 1024 * 1024);
        return result;
    }

  private:
    QString history() const { return work_.filePath(QStringLiteral("history.txt")); }

    void writeHistory(const QByteArray& bytes) {
        QFile file(history());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            fail(QStringLiteral("cannot write the history file"));
    }

    // The history of an earlier sweep of the scenario's addresses, every one answered then: the
    // date text is the one the host itself writes (a run over the first address alone), so
    // that every step reads back a stored answer in the host's own format.
    QByteArray heldHistory(const Scenario& s) {
        writeSettings(s.first, 1, true, s.intervalUs, s.timeoutMs);
        QFile::remove(history());
        runHost(s.name + QStringLiteral(" (its history)"));
        QFile file(history());
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("%1: no history file").arg(s.name));
        const QByteArray first = addressText(s.first).toLatin1() + '=';
        QByteArray value;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(first))
                value = line.mid(first.size()).trimmed();
        if (value.isEmpty())
            fail(QStringLiteral("%1: the first address did not answer").arg(s.name));
        QByteArray bytes = "[REPORT]\r\n";
        bytes.reserve(qsizetype(s.addresses) * 32);
        for (int i = 0; i < s.addresses; ++i)
            bytes += addressText(s.first + quint32(i)).toLatin1() + '=' + value + "\r\n";
        return bytes;
    }

    Result runHost(const QString& name, bool inView = false) {
        const QString latency = work_.filePath(QStringLiteral("latency.txt"));
        QFile::remove(latency);
        QStringList arguments = {work_.filePath(QStringLiteral("vindra-host")),
                                 QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create"),
                                 QStringLiteral("--measure-latency"), latency};
        if (inView)
            arguments << QStringLiteral("--front-page") << QStringLiteral("TabSheetProbe");
        const Run run = spawn(arguments, work_.path(), logPath());
        if (run.status != 0)
            fail(QStringLiteral("%1: the host ended with %2 (see %3)")
                     .arg(name)
                     .arg(run.status)
                     .arg(logPath()));
        QFile file(latency);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the host wrote no latency file"));
        const QString text = QString::fromLatin1(file.readAll());
        const QRegularExpression pattern(QStringLiteral(
            "worst_gap_ms=([0-9.]+) worst_at_ms=([0-9.]+) ticks=[0-9]+ create_ms=([0-9.]+) "
            "create_cpu_ms=([0-9.]+) peak_kb=([0-9]+)"));
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            fail(QStringLiteral("unreadable latency file: %1").arg(text));
        Result r;
        r.wallS = run.wallS;
        r.cpuS = run.cpuS;
        // The host's own peak: a spawned child's rusage also holds this program's, which grows
        // with the histories it writes.
        r.peakMb = m.captured(5).toDouble() / 1024;
        r.worstGapMs = m.captured(1).toDouble();
        r.worstAtMs = m.captured(2).toDouble();
        r.sweepS = m.captured(3).toDouble() / 1000;
        r.uiCpuS = m.captured(4).toDouble() / 1000;
        return r;
    }

    // The built-in probe-ahead window, and the built-in interval unless one is given.
    void writeSettings(quint32 first, int addresses, bool ticked, int intervalUs = -1,
                       int timeoutMs = kTimeoutMs) {
        QFile ini(work_.filePath(QStringLiteral("PROBE.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write PROBE.ini"));
        // Each setting brings its own line end, so with no interval and no extra lines the section
        // gets no empty line. An interval of 0 is written out, which differs from leaving the key
        // away.
        const QString interval =
            (intervalUs < 0 ? QString() : QStringLiteral("ProbeInterval=%1\r\n").arg(intervalUs)) +
            extraGlobal_;
        ini.write(
            QStringLiteral("[GLOBAL]\r\n(c)=bench\r\nTimeOut=%1\r\n%6ReportFileName=%2\r\n"
                           "[RANGES]\r\n%3=%4#%5~bench\r\n")
                .arg(timeoutMs)
                .arg(history(), addressText(first), addressText(first + quint32(addresses) - 1))
                .arg(ticked ? 1 : 0)
                .arg(interval)
                .toLocal8Bit());
    }

    void writeHistory(const Scenario& s) {
        QByteArray bytes = "[REPORT]\r\n";
        bytes.reserve(qsizetype(s.historyLines) * 32);
        const int every = s.historyLines / s.addresses;
        int swept = 0;
        for (int i = 0; i < s.historyLines; ++i) {
            const bool own = i % every == every / 2 && swept < s.addresses;
            const quint32 address = own ? s.first + quint32(swept++) : 0x0A000000 + quint32(i);
            bytes += addressText(address).toLatin1() + (own ? "=\r\n" : "=01.02.03 04:05:06\r\n");
        }
        writeHistory(bytes);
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
        const int others = s.historyLines > 0 ? s.historyLines - s.addresses : 0;
        keys -= others;
        answered -= others;
        // A history held beforehand has an answer for every address.
        const int expected = s.historyHeld ? s.addresses : s.addresses - s.silent;
        if (keys != s.addresses || answered != expected)
            fail(QStringLiteral("%1: the history file holds %2 keys, %3 answered; %4 and %5 "
                                "expected")
                     .arg(s.name)
                     .arg(keys)
                     .arg(answered)
                     .arg(s.addresses)
                     .arg(expected));
    }

    QString bin_;
    QString fping_;
    QTemporaryDir work_;
    double baseCpuS_ = 0;
    double baseUiCpuS_ = 0;
    double baseSweepS_ = 0;
    QString extraGlobal_;
    double basePeakMb_ = 0;
};

// The test name server (tests/net/tools/name_server.cpp) on 127.0.0.1:53 with these arguments,
// until destroyed.
class TestNameServer {
  public:
    // Returns only after the server has written "ready", so the host that is measured next does
    // not send its first queries to a port nobody listens on. The server's standard error goes to
    // this program's, which leaves its standard output to carry that line alone.
    TestNameServer(const QString& bin, const QStringList& arguments) {
        process_.setProgram(bin + QStringLiteral("/name-server"));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(10000) ||
            process_.readLine() != "ready\n")
            fail(QStringLiteral("the test name server did not start (%1)").arg(process_.program()));
    }
    // Waits for the process to end, because the next case starts another server on the same port.
    ~TestNameServer() {
        process_.terminate();
        process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
};

// A file of the namespace's /etc (its own, bound over the system's) holds this text until
// destroyed.
class EtcFile {
  public:
    EtcFile(QString path, const QByteArray& text) : path_(std::move(path)) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadWrite))
            fail(QStringLiteral("cannot open %1").arg(path_));
        before_ = file.readAll();
        write(text);
    }
    ~EtcFile() { write(before_); }

  private:
    void write(const QByteArray& text) const {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) != text.size())
            fail(QStringLiteral("cannot write %1").arg(path_));
    }
    QString path_;
    QByteArray before_;
};

// Reverse look-ups at a name server's pace: it answers every PTR query after 1, 50 or 200 ms,
// or never (the namespace's options: time-out 1 s, 1 attempt); and a /24 with the C library's
// default options (5 s, 2 attempts: 10 s a look-up) against one that never answers. Each
// beside fping -i1 (which asks no names), with the probe-ahead's upper bound at 4 096.
template <class Print>
void nameServerCases(Bench& bench, const QString& bin, int repeats, bool quick, Print print) {
    constexpr quint32 kDefaultsNet = 0x7f003c00; // 127.0.60.0/24: 256 answering, no names
    struct Case {
        Scenario scenario;
        QStringList server;
        QByteArray resolvConf; // empty: the namespace's
    };
    const auto answering = [](const char* name) {
        return Scenario{QString::fromLatin1(name), kAnswering, 1024, 0, "-i1", false, false};
    };
    const std::vector<Case> cases = {
        {answering("1024, DNS PTR after 1 ms"), {"--default", "ptr", "--delay", "1"}, {}},
        {answering("1024, DNS PTR after 50 ms"), {"--default", "ptr", "--delay", "50"}, {}},
        {answering("1024, DNS PTR after 200 ms"), {"--default", "ptr", "--delay", "200"}, {}},
        {answering("1024, DNS silent, 1 s x 1"), {"--default", "drop"}, {}},
        {Scenario{QStringLiteral("/24, DNS silent, 5 s x 2"), kDefaultsNet, 256, 0, "-i1", false,
                  false},
         {"--default", "drop"},
         "nameserver 127.0.0.1\n"},
    };
    bench.setExtraGlobal(QStringLiteral("ProbeWindow=4096\r\n"));
    std::printf("name server cases: ProbeWindow=4096; the name server is tests/net/tools/"
                "name_server.cpp on 127.0.0.1\n");
    std::fflush(stdout);
    double oneMs = 0, twoHundredMs = 0;
    for (const Case& c : cases) {
        TestNameServer server(bin, c.server);
        std::unique_ptr<EtcFile> resolv;
        if (!c.resolvConf.isEmpty())
            resolv = std::make_unique<EtcFile>(QStringLiteral("/etc/resolv.conf"), c.resolvConf);
        // The /24 takes its look-ups' 10 s each run: once when quick.
        const int runs = quick && !c.resolvConf.isEmpty() ? 1 : repeats;
        const Result r = bench.measure(c.scenario, runs);
        print(c.scenario, r);
        if (c.scenario.name.endsWith(QLatin1String("after 1 ms")))
            oneMs = r.wallS;
        if (c.scenario.name.endsWith(QLatin1String("after 200 ms")))
            twoHundredMs = r.wallS;
    }
    bench.setExtraGlobal(QString());
    if (oneMs > 0)
        std::printf("  200 ms name server against 1 ms: %.2f times\n", twoHundredMs / oneMs);
    std::fflush(stdout);
}

// The distributions' hosts lines (scripts/setup.sh installs their modules; systemd-resolved
// does not run here, so "resolve" is UNAVAIL), and one with a source that only the C library
// answers, each with the test name server answering every PTR query after 200 ms and never
// (the namespace's options: 1 s, 1 attempt), beside the plain "files dns" in the same run. The
// floor is the pacing of 1 024 addresses (256 ms at the built-in 250 us) and one answer's delay
// (or the time-out); the goals: 1.25 times the floor with the 200 ms server and 2.5 s with the
// silent one for every line the event loop serves, 4 times the floor for the line that the
// pool serves. Compared with the sweep's own time (sweep_s), the host's start and end left out.
template <class Print>
void distributionLineCases(Bench& bench, const QString& bin, int repeats, Print print) {
    struct Line {
        const char* name;
        const char* text;
        bool pool; // a source that only the C library answers comes first
    };
    const Line lines[] = {
        {"files dns", "files dns", false},
        {"Debian", "files mdns4_minimal [NOTFOUND=return] dns myhostname", false},
        {"Ubuntu", "files mdns4_minimal [NOTFOUND=return] dns", false},
        {"Fedora", "files myhostname resolve [!UNAVAIL=return] dns", false},
        {"systemd", "mymachines resolve [!UNAVAIL=return] files myhostname dns", false},
        {"pool: mdns4", "files mdns4 dns", true},
    };
    struct Server {
        const char* name;
        QStringList arguments;
        double goalS;     // for the lines served on the event loop
        double poolGoalS; // for the pool's line
    };
    // The floor: the pacing of 1 024 addresses and one answer's delay (or the time-out).
    const Server servers[] = {
        {"200 ms", {"--default", "ptr", "--delay", "200"}, 1.25 * (0.256 + 0.2), 4 * (0.256 + 0.2)},
        {"silent", {"--default", "drop"}, 2.5, 4 * (0.256 + 1.0)},
    };
    bench.setExtraGlobal(QStringLiteral("ProbeWindow=4096\r\n"));
    std::printf("hosts lines: ProbeWindow=4096; goals against the sweep's time (sweep_s)\n");
    std::fflush(stdout);
    for (const Server& server : servers) {
        TestNameServer running(bin, server.arguments);
        double plainS = 0;
        for (const Line& line : lines) {
            const EtcFile nsswitch(QStringLiteral("/etc/nsswitch.conf"),
                                   QByteArray("hosts: ") + line.text + "\n");
            const Scenario s{QStringLiteral("%1, DNS %2")
                                 .arg(QLatin1String(line.name), QLatin1String(server.name)),
                             kAnswering,
                             1024,
                             0,
                             "-i1",
                             false,
                             false};
            const Result r = bench.measure(s, repeats);
            print(s, r);
            if (!plainS)
                plainS = r.sweepS;
            const double goal = line.pool ? server.poolGoalS : server.goalS;
            std::printf("  \"hosts: %s\": %.2f times files dns; goal %.2f s: %s\n", line.text,
                        r.sweepS / plainS, goal, r.sweepS <= goal ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    bench.setExtraGlobal(QString());
}

struct Options {
    QString bin;
    QString fping = QStringLiteral("/usr/bin/fping");
    int repeats = 3;
    bool quick = false;
    bool namesOnly = false; // only the name server cases
    bool linesOnly = false; // only the hosts lines' cases
    bool huge = false;
    int hugeAddresses = 1 << 20; // --huge's large case; fewer to try a change quickly
    bool step = false;           // only the step cases
    QString only;                // only the small cases whose names hold it
};

Options readOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--netns-args") {
            printNetnsArgs();
            std::exit(0);
        } else if (arg == "--bin" && i + 1 < argc) {
            o.bin = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--fping" && i + 1 < argc) {
            o.fping = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--repeats" && i + 1 < argc) {
            o.repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            o.quick = true;
        } else if (arg == "--names-only") {
            o.namesOnly = true;
        } else if (arg == "--lines-only") {
            o.linesOnly = true;
        } else if (arg == "--huge") {
            o.huge = true;
        } else if (arg == "--huge-addresses" && i + 1 < argc) {
            o.huge = true;
            o.hugeAddresses = std::clamp(std::atoi(argv[++i]), 65536, 1 << 20);
        } else if (arg == "--step") {
            o.step = true;
        } else if (arg == "--only" && i + 1 < argc) {
            o.only = QString::fromLocal8Bit(argv[++i]);
        } else {
            fail(QStringLiteral("usage: sweep_runner --netns-args | --bin FOLDER [--fping PROGRAM] "
                                "[--repeats N] [--quick] [--names-only] [--lines-only] [--huge] "
                                "[--huge-addresses N] [--step] [--only TEXT]"));
        }
    }
    if (o.bin.isEmpty())
        fail(QStringLiteral("--bin FOLDER is needed"));
    return o;
}

// Prints the baseline's figures, so it has to come after measureBaseline. The load average is left
// out if it cannot be read; its line brings its own line end.
void printHeader(const Bench& bench, int repeats) {
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average at the start: %s", loadavg.readLine().constData());
    std::printf("time-out %d ms unless the case says; fping -C1 -q -r0 -t%d -i1 (or -i0) -g FIRST "
                "LAST; medians of %d "
                "runs; CPU per address net of a run that probes nothing (UI thread %.3f s, "
                "process %.3f s)\n",
                kTimeoutMs, kTimeoutMs, repeats, bench.baseUiCpuS(), bench.baseCpuS());
    std::printf("peak_B/a: the peak resident size above the baseline's (%.1f MB), per address\n",
                bench.basePeakMb());
    std::printf("%-30s %7s %7s %7s %7s %6s %8s %10s %7s %6s %8s\n", "case", "addr", "wall_s",
                "sweep_s", "fping_s", "ratio", "ui_ms/a", "proc_ms/a", "peak_MB", "gap_ms",
                "peak_B/a");
    // Output to a pipe or a file is buffered in full, so without the flush the lines would not
    // show until much later in a run that takes minutes.
    std::fflush(stdout);
}

void printRow(const Bench& bench, const Scenario& s, const Result& r) {
    const QString fpingS = r.fpingS > 0 ? QString::number(r.fpingS, 'f', 3) : QStringLiteral("-");
    const QString ratio =
        r.fpingS > 0 ? QString::number(r.wallS / r.fpingS, 'f', 2) : QStringLiteral("-");
    std::printf("%-30s %7d %7.3f %7.3f %7s %6s %8.3f %10.3f %7.1f %6.1f %8.0f\n",
                qPrintable(s.name), s.addresses, r.wallS, r.sweepS, qPrintable(fpingS),
                qPrintable(ratio), 1000 * (r.uiCpuS - bench.baseUiCpuS()) / s.addresses,
                1000 * (r.cpuS - bench.baseCpuS()) / s.addresses, r.peakMb, r.worstGapMs,
                r.peakOverBaseB / s.addresses);
    if (r.fping2S > 0)
        std::printf("  fping %s: %.3f s, the host %.2f times it\n", qPrintable(s.fpingPace2),
                    r.fping2S, r.wallS / r.fping2S);
    // Beside an unpaced fping, whose own start costs nothing, the host's start and its window's
    // creation weigh in a small sweep: the sweep alone is given as well.
    if (s.fpingPace == QLatin1String("-i0") && r.fpingS > 0)
        std::printf(
            "  the sweep alone (sweep_s less the %.3f s of a window with nothing to probe): "
            "%.3f s, %.2f times fping\n",
            bench.baseSweepS(), r.sweepS - bench.baseSweepS(),
            (r.sweepS - bench.baseSweepS()) / r.fpingS);
    std::fflush(stdout);
}

// The step's own work as a user meets it: every address answers and has a name from a name
// server that answers after 1 ms, and the history already holds every address from an earlier
// sweep. At the built-in pace beside fping at the same pace (-i0.25) and at -i1, and unpaced
// beside fping -i0.
void stepCases(Bench& bench, const QString& bin, int repeats) {
    const auto named = [](const char* name, int addresses, const char* pace, int intervalUs) {
        Scenario s{QString::fromLatin1(name), kUnpaced, addresses, 0,
                   QString::fromLatin1(pace), false,    false,     intervalUs};
        s.historyHeld = true;
        if (intervalUs < 0)
            s.fpingPace2 = QStringLiteral("-i1");
        return s;
    };
    const Scenario cases[] = {
        named("1024 named, held", 1024, "-i0.25", -1),
        named("16384 named, held", 16384, "-i0.25", -1),
        named("1024 named, held, unpaced", 1024, "-i0", 0),
        named("16384 named, held, unpaced", 16384, "-i0", 0),
    };
    std::printf("step cases: every address named by tests/net/tools/name_server.cpp on 127.0.0.1 "
                "after 1 ms, the history holding every address with an earlier answer\n");
    std::fflush(stdout);
    TestNameServer server(bin, {"--default", "ptr", "--delay", "1"});
    for (const Scenario& s : cases)
        printRow(bench, s, bench.measure(s, repeats));
}

// Outside CI, on its own: about five minutes at the built-in pace (fping at -i1 would take
// eighteen), with 65 536 answering before it for the time per address.
void hugeCases(Bench& bench, int addresses) {
    Scenario large{QStringLiteral("65536 answering, held"), kLarge, 65536, 0, {}, false, false};
    large.historyHeld = true;
    const Result r = bench.measure(large, 1);
    printRow(bench, large, r);
    Scenario all{
        QStringLiteral("%1 answering, held").arg(addresses), kHuge, addresses, 0, {}, false, false};
    all.historyHeld = true;
    const Result h = bench.measure(all, 1);
    printRow(bench, all, h);
    for (const auto& [name, result] : {std::pair{large.name, r}, std::pair{all.name, h}})
        std::printf("  %s: the worst gap ended %.3f s into the sweep of %.3f s\n", qPrintable(name),
                    result.worstAtMs / 1000, result.sweepS);
    std::printf("  time per address against 65536 answering: %.2f times\n",
                (h.wallS / all.addresses) / (r.wallS / large.addresses));
}

void smallCases(Bench& bench, int repeats, const QString& only) {
    const QVector<Scenario> scenarios = {
        {QStringLiteral("silent /24 (200 silent)"), kSilentNet + 1, 254, 200, "-i1", false, false},
        {QStringLiteral("1024 answering"), kAnswering, 1024, 0, "-i1", false, false},
        {QStringLiteral("1024 answering, 1 ms DNS"), kAnswering, 1024, 0, "-i1", true, false},
        {QStringLiteral("1024 answering, cores busy"), kAnswering, 1024, 0, "-i1", false, true},
        {QStringLiteral("1024 answering vs fping -i0"), kAnswering, 1024, 0, "-i0", false, false},
        {QStringLiteral("1024, ProbeInterval=0 vs -i0"), kAnswering, 1024, 0, "-i0", false, false,
         0},
        {QStringLiteral("1000 answering in 1M history"), kAnswering, 1000, 0, "-i1", false, false,
         -1, kTimeoutMs, false, 0, 1000000},
    };
    for (const Scenario& s : scenarios) {
        if (!s.name.contains(only))
            continue;
        std::unique_ptr<SlowNxdomainServer> server;
        std::unique_ptr<Load> load;
        if (s.nameServer)
            server = std::make_unique<SlowNxdomainServer>();
        if (s.load)
            load = std::make_unique<Load>();
        printRow(bench, s, bench.measure(s, repeats));
        if (server)
            std::printf("  the name server answered %d queries with NXDOMAIN after 1 ms\n",
                        server->answered());
        if (load)
            std::printf("  %d processes spun meanwhile, fping's runs included\n", load->size());
    }
}

Scenario silentCase(const char* name, const SilentRange& r, int timeoutMs, int runs) {
    // Rounded up, because the address at offset 0 answers and a last, shorter stretch has an
    // answering one as well: 4 096 by 20 gives 205 answering and 3 891 silent, 65 536 by 100 gives
    // 656 and 64 880.
    const int answering = (r.count + r.every - 1) / r.every;
    Scenario s{
        QString::fromLatin1(name), r.first, r.count, r.count - answering, "-i1", false, false};
    s.timeoutMs = timeoutMs;
    s.repeats = runs;
    return s;
}

// At the field's scale: mostly silent ranges at the pace, a list in view, unpaced sweeps.
void fieldScaleCases(Bench& bench, int repeats) {
    Scenario inView{
        QStringLiteral("8192 answering, list in view"), kInView, 8192, 0, "-i1", false, false};
    inView.inView = true;
    // A copy, so the two cases differ in the page in front and in nothing else that is measured,
    // and their ratio shows what drawing the list costs.
    Scenario hidden = inView;
    hidden.name = QStringLiteral("8192 answering, list hidden");
    hidden.inView = false;
    Scenario unpaced{QStringLiteral("16384, ProbeInterval=0 vs -i0"),
                     kUnpaced,
                     16384,
                     0,
                     "-i0",
                     false,
                     false,
                     0};
    const Scenario silent20 = silentCase("/20 95 % silent, 1000 ms", kSilentRanges[0], 1000, 0);
    printRow(bench, silent20, bench.measure(silent20, repeats));
    const Result shown = bench.measure(inView, repeats);
    printRow(bench, inView, shown);
    const Result notShown = bench.measure(hidden, repeats);
    printRow(bench, hidden, notShown);
    std::printf("  in view against hidden: %.2f times the wall time\n",
                shown.wallS / notShown.wallS);
    printRow(bench, unpaced, bench.measure(unpaced, repeats));
}

void largeCases(Bench& bench) {
    // The same silent range with two time-outs shows how far the sweep's time depends on waiting
    // for addresses that do not answer.
    for (const int timeoutMs : {1000, 4000}) {
        const Scenario s =
            silentCase(timeoutMs == 1000 ? "/16 99 % silent, 1000 ms" : "/16 99 % silent, 4000 ms",
                       kSilentRanges[1], timeoutMs, 1);
        printRow(bench, s, bench.measure(s, 1));
    }
    Scenario large{QStringLiteral("65536 answering"), kLarge, 65536, 0, "-i1", false, false};
    printRow(bench, large, bench.measure(large, 1));
}

} // namespace

int main(int argc, char** argv) {
    const Options o = readOptions(argc, argv);
    requireHarness();
    Bench bench(o.bin, o.fping);
    bench.measureBaseline(o.repeats);
    printHeader(bench, o.repeats);
    if (o.huge) {
        hugeCases(bench, o.hugeAddresses);
        return 0;
    }
    if (o.step) {
        stepCases(bench, o.bin, o.repeats);
        return 0;
    }
    if (!o.only.isEmpty()) {
        smallCases(bench, o.repeats, o.only);
        return 0;
    }
    if (!o.namesOnly && !o.linesOnly) {
        smallCases(bench, o.repeats, {});
        stepCases(bench, o.bin, o.repeats);
        fieldScaleCases(bench, o.repeats);
    }
    const auto print = [&bench](const Scenario& s, const Result& r) { printRow(bench, s, r); };
    if (o.linesOnly) {
        distributionLineCases(bench, o.bin, o.repeats, print);
        return 0;
    }
    nameServerCases(bench, o.bin, o.repeats, o.quick, print);
    distributionLineCases(bench, o.bin, o.repeats, print);
    if (!o.quick && !o.namesOnly)
        largeCases(bench);
    return 0;
}
