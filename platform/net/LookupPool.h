#pragma once

#include "../Export.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace platform::net {

// Worker threads for the name service's blocking calls. The pool grows with the work in flight,
// a thread for each job due that finds none free, up to maxWorkers, so that a slow name server
// keeps many look-ups waiting at once instead of pacing them by a few threads; a thread that
// has found nothing to do for kIdleMs ends. A look-up costs a queue entry, and a thread only
// while threads are short.
class PLATFORM_API LookupPool {
  public:
    static constexpr int kMaxWorkers = 256;
    static constexpr int kIdleMs = 10000;

    // The process's pool, never destroyed: a worker may sit in the name service while the
    // process exits.
    static LookupPool& instance();

    // A pool of its own (never destroyed either, for the same reason), for tests.
    static LookupPool& make(int maxWorkers, int idleMs = kIdleMs);

    // Runs work on one of the workers, not before notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0:
    // at once), in the order of those times and, for equal ones, in the order given. A worker
    // waits for that time itself, so work given ahead of its time costs the caller no wake-up
    // of a worker. Throws platform::Error naming what() when not a single worker could be
    // started.
    void run(std::function<void()> work, const std::function<QString()>& what,
             qint64 notBeforeNs = 0);

    int workers() const; // threads there now

    // One of the workers waits in a call that will not return: another may be started in its
    // place, up to twice maxWorkers in all, so that the others' jobs still find threads.
    void replaceStuck();

  private:
    LookupPool(int maxWorkers, int idleMs);
    struct State;
    State* state_;
};

} // namespace platform::net
