/*
 * Wraps a timerfd whose descriptor a QSocketNotifier watches, so that an expiry reaches the
 * callback through the event loop. Without a descriptor no notifier is made and nothing ever
 * fires.
 */
#include "MonotonicTimer.h"

#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::net {

MonotonicTimer::MonotonicTimer(std::function<void()> fired)
    : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [this, fired = std::move(fired)] {
                         quint64 expirations = 0;
                         if (read(fd_, &expirations, sizeof expirations) < 0) {
                             // Nothing to read: a late wake for a timer set anew meanwhile.
                         }
                         // Cleared before the callback runs, so that an arm() made inside it is
                         // kept.
                         armedNs_ = 0;
                         fired();
                     });
}

MonotonicTimer::~MonotonicTimer() {
    // The notifier must go before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0)
        close(fd_);
}

void MonotonicTimer::arm(qint64 atNs) {
    if (atNs == armedNs_)
        return;
    armedNs_ = atNs;
    itimerspec when{};
    // 1500000250 ns becomes 1 s and 500000250 ns, as tv_nsec must stay below a second.
    when.it_value.tv_sec = atNs / 1000000000;
    when.it_value.tv_nsec = atNs % 1000000000;
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

} // namespace platform::net
