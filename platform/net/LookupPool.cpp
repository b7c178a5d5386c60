#include "LookupPool.h"

#include "../Error.h"
#include "Clock.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::net {

namespace {

struct Job {
    qint64 dueNs = 0;
    std::function<void()> work;
};

} // namespace

// One worker at a time, the timekeeper, sleeps until the first job is due; the idle ones sleep
// until there is something for them, and end when nothing came for idleMs. A job given for
// later than the timekeeper's time wakes nobody.
struct LookupPool::State {
    State(int max, int idle) : maxWorkers(max), idleMs(idle) {}

    const int maxWorkers;
    const int idleMs;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable timer; // the timekeeper's
    std::deque<Job> queue;         // by due time
    bool timekeeper = false;
    qint64 timekeeperDueNs = 0;
    int workers = 0;
    int idleWorkers = 0; // waiting on `idle`
    int stuck = 0;       // workers that will not come back: as many more may be started

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (queue.empty() || timekeeper) {
                ++idleWorkers;
                const bool woken = idle.wait_for(lock, std::chrono::milliseconds(idleMs)) ==
                                   std::cv_status::no_timeout;
                --idleWorkers;
                if (!woken && (queue.empty() || timekeeper)) {
                    --workers;
                    return;
                }
                continue;
            }
            const qint64 due = queue.front().dueNs;
            if (due > monotonicNs()) {
                timekeeper = true;
                timekeeperDueNs = due;
                timer.wait_until(lock, MonotonicClock::time_point(std::chrono::nanoseconds(due)));
                timekeeper = false;
                continue;
            }
            std::function<void()> next = std::move(queue.front().work);
            queue.pop_front();
            // This one goes to work: another watches what is left, or takes the next job due.
            if (!queue.empty())
                wakeOne(lock);
            lock.unlock();
            next();
            next = nullptr; // what the job holds goes before the lock is taken again
            lock.lock();
        }
    }

    // Someone to look at the queue: an idle worker, else a new one while there may be more.
    // Called with the lock held; false when no thread could be started.
    bool wakeOne(std::unique_lock<std::mutex>& lock, int* error = nullptr) {
        if (idleWorkers > 0) {
            idle.notify_one();
            return true;
        }
        if (workers >= maxWorkers + stuck)
            return true; // a worker takes it when it is done with its own
        try {
            std::thread([this] { serve(); }).detach();
            ++workers;
            return true;
        } catch (const std::system_error& e) {
            if (error)
                *error = e.code().value();
            (void)lock;
            return workers > 0; // fewer serve too; another is tried at the next job
        }
    }
};

LookupPool::LookupPool(int maxWorkers, int idleMs) : state_(new State(maxWorkers, idleMs)) {}

LookupPool& LookupPool::instance() {
    static LookupPool* pool = new LookupPool(kMaxWorkers, kIdleMs);
    return *pool;
}

LookupPool& LookupPool::make(int maxWorkers, int idleMs) {
    // Never freed, like the process's own pool, but held: a leak check sees it as in use.
    static std::mutex mutex;
    static auto* made = new std::vector<LookupPool*>;
    std::lock_guard<std::mutex> lock(mutex);
    made->push_back(new LookupPool(maxWorkers, idleMs));
    return *made->back();
}

int LookupPool::workers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->workers;
}

void LookupPool::replaceStuck() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->stuck < state_->maxWorkers)
        ++state_->stuck;
    if (!state_->queue.empty())
        state_->wakeOne(lock);
}

void LookupPool::run(std::function<void()> work, const std::function<QString()>& what,
                     qint64 notBeforeNs) {
    State* state = state_;
    std::unique_lock<std::mutex> lock(state->mutex);
    auto at = state->queue.end();
    while (at != state->queue.begin() && std::prev(at)->dueNs > notBeforeNs)
        --at;
    state->queue.insert(at, Job{notBeforeNs, std::move(work)});
    if (state->timekeeper) {
        // Due before the time the timekeeper sleeps for: it has to look again. Later: it will
        // find this job when it wakes.
        if (notBeforeNs < state->timekeeperDueNs)
            state->timer.notify_one();
        if (notBeforeNs <= monotonicNs() && state->idleWorkers == 0)
            state->wakeOne(lock); // the timekeeper takes one job; this may be another
        return;
    }
    int error = 0;
    if (!state->wakeOne(lock, &error)) {
        // Without a worker every earlier job was taken back like this one: it is the only one.
        state->queue.clear();
        throw Error(QCoreApplication::translate(
                        "Net", "%1 cannot be started: no thread is available (error %2).")
                        .arg(what())
                        .arg(error));
    }
}

} // namespace platform::net
