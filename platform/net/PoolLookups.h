#pragma once

#include "NameLookup.h"

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <unordered_map>

namespace platform {
class OwnerLink;
}

namespace platform::net {

// Blocking look-ups of the C library on the look-up pool, each result handed back on the event
// loop of the thread that made this. Each has a deadline, counted from when a worker began it:
// one that has not returned by then is given up, done gets kTryAgain (the failed look-up's
// error), and the worker still waiting in the C library finishes on its own, its result
// dropped (the pool may start another in its place); nothing waits for it, not even the
// process's exit. One that found no worker for kQueueDeadlines deadlines after its time (every
// worker waits in such calls) is given up the same way.
class PoolLookups {
  public:
    using Done = std::function<void(const LookupResult&)>;
    static constexpr int kQueueDeadlines = 8;

    PoolLookups();
    ~PoolLookups(); // ends every look-up unanswered, calling nobody
    PoolLookups(const PoolLookups&) = delete;
    PoolLookups& operator=(const PoolLookups&) = delete;

    // Begins no earlier than notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0: at once) and is
    // given up deadlineMs after it began. done runs from the event loop, never inside this call and
    // never after cancel(). Throws platform::Error naming what() when no worker can be had.
    quint64 start(std::function<LookupResult()> work, Done done,
                  const std::function<QString()>& what, qint64 notBeforeNs, qint64 deadlineMs);
    void cancel(quint64 id);
    int pending() const { return int(jobs_.size()); }

  private:
    struct Job;
    void watch(quint64 id, const std::shared_ptr<Job>& job, qint64 atNs);
    void end(quint64 id, const LookupResult& result);

    QObject receiver_;
    std::shared_ptr<OwnerLink> link_;
    std::unordered_map<quint64, std::shared_ptr<Job>> jobs_;
};

} // namespace platform::net
