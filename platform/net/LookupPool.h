#pragma once

#include "../Export.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace platform::net {

// A fixed set of worker threads for the name service's blocking calls, started at the first use
// and kept for the life of the process: a look-up costs a queue entry, not a thread.
class PLATFORM_API LookupPool {
  public:
    static constexpr int kWorkers = 16;

    static LookupPool& instance();

    // Runs work on one of the workers, not before notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0:
    // at once), in the order of those times and, for equal ones, in the order given. A worker
    // waits for that time itself, so work given ahead of its time costs the caller no wake-up
    // of a worker. Throws platform::Error naming what() when not a single worker could be
    // started.
    void run(std::function<void()> work, const std::function<QString()>& what,
             qint64 notBeforeNs = 0);

  private:
    LookupPool() = default;
    struct State;
    State* state_ = nullptr;
};

} // namespace platform::net
