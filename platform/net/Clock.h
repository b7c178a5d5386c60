#pragma once

#include <QtGlobal>
#include <chrono>
#include <ctime>

namespace platform::net {

// The one clock of deadlines, pacing and look-ups due later: CLOCK_MONOTONIC nanoseconds. It is
// also the clock of timerfd and of std::chrono::steady_clock here (libstdc++ reads
// CLOCK_MONOTONIC), so a time taken from one serves as a deadline for the others.
using MonotonicClock = std::chrono::steady_clock;

inline qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The time of day in nanoseconds: the clock of the kernel's receive timestamps
// (SO_TIMESTAMPNS), against which a send time is taken to measure an answer.
inline qint64 wallClockNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace platform::net
