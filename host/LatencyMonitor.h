#pragma once

// For the sweep benchmark (hidden option --measure-latency FILE): a 10 ms timer on the UI
// thread notes the longest gap between two of its ticks, that is how long the event loop left
// events waiting (and when that gap ended), and how long the module's creation (with /AUTO: the
// whole sweep) took, in wall time and in CPU time of the UI thread (the module's own work; the
// echoes and look-ups run on threads of their own), and the process's peak resident size. The
// file gets one line: "worst_gap_ms=W worst_at_ms=T ticks=N create_ms=C create_cpu_ms=U
// peak_kb=P", times from the start of the creation. The peak is this program's own (VmHWM): the
// rusage a parent reads also holds the peak of the parent that started it.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <ctime>

class LatencyMonitor {
  public:
    explicit LatencyMonitor(QString file) : file_(std::move(file)) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        cpuStartNs_ = threadCpuNs();
        timer_.start(10);
    }

    ~LatencyMonitor() {
        timer_.stop();
        QFile out(file_);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QStringLiteral(
                          "worst_gap_ms=%1 worst_at_ms=%5 ticks=%2 create_ms=%3 create_cpu_ms=%4 "
                          "peak_kb=%6\n")
                          .arg(worstNs_ / 1e6, 0, 'f', 2)
                          .arg(ticks_)
                          .arg(createNs_ / 1e6, 0, 'f', 2)
                          .arg(createCpuNs_ / 1e6, 0, 'f', 2)
                          .arg(worstAtNs_ / 1e6, 0, 'f', 2)
                          .arg(peakKb())
                          .toLatin1());
    }

    // The creation is timed from the construction on.
    void createEnded() {
        createNs_ = clock_.nsecsElapsed();
        createCpuNs_ = threadCpuNs() - cpuStartNs_;
    }

  private:
    static qint64 threadCpuNs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    static qint64 peakKb() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // Gaps count from the first tick on: before it no event loop ran yet.
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        if (ticks_++ > 0 && now - lastNs_ > worstNs_) {
            worstNs_ = now - lastNs_;
            worstAtNs_ = now;
        }
        lastNs_ = now;
    }

    QString file_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 worstNs_ = 0;
    qint64 worstAtNs_ = 0; // when the worst gap ended
    qint64 ticks_ = 0;
    qint64 createNs_ = 0;
    qint64 cpuStartNs_ = 0;
    qint64 createCpuNs_ = 0;
};
