#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::net {

// A timer for an instant of CLOCK_MONOTONIC in nanoseconds, served by the event loop of the
// thread that made it and destroyed there: Qt's own timers count whole milliseconds, too coarse
// for a pace of 250 µs. `fired` runs from the event loop once the instant has passed.
class MonotonicTimer {
  public:
    explicit MonotonicTimer(std::function<void()> fired);
    ~MonotonicTimer();
    MonotonicTimer(const MonotonicTimer&) = delete;
    MonotonicTimer& operator=(const MonotonicTimer&) = delete;

    // Whether the system gave one; without it nothing can wait for an instant.
    bool usable() const { return fd_ >= 0; }
    // Set for atNs, in place of any instant before.
    void arm(qint64 atNs);

  private:
    int fd_ = -1;
    qint64 armedNs_ = 0; // what it is set for; 0: not set
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform::net
