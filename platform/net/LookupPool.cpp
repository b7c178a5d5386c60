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

namespace platform::net {

namespace {

struct Job {
    qint64 dueNs = 0;
    std::function<void()> work;
};

} // namespace

// One worker at a time, the timekeeper, sleeps until the first job is due; the others sleep
// until there is something for them. A job given for later than the timekeeper's time wakes
// nobody.
struct LookupPool::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::condition_variable timer; // the timekeeper's
    std::deque<Job> queue;         // by due time
    bool timekeeper = false;
    qint64 timekeeperDueNs = 0;
    int workers = 0;

    void serve() {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                for (;;) {
                    if (queue.empty() || timekeeper) {
                        idle.wait(lock);
                        continue;
                    }
                    const qint64 due = queue.front().dueNs;
                    if (due <= monotonicNs())
                        break;
                    timekeeper = true;
                    timekeeperDueNs = due;
                    timer.wait_until(lock,
                                     MonotonicClock::time_point(std::chrono::nanoseconds(due)));
                    timekeeper = false;
                }
                next = std::move(queue.front().work);
                queue.pop_front();
                // This one goes to work: another watches what is left.
                if (!queue.empty())
                    idle.notify_one();
            }
            next();
        }
    }
};

LookupPool& LookupPool::instance() {
    // Never destroyed: a worker may sit in the name service while the process exits.
    static LookupPool* pool = new LookupPool;
    return *pool;
}

void LookupPool::run(std::function<void()> work, const std::function<QString()>& what,
                     qint64 notBeforeNs) {
    if (!state_)
        state_ = new State;
    State* state = state_;
    bool wakeTimekeeper = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto at = state->queue.end();
        while (at != state->queue.begin() && std::prev(at)->dueNs > notBeforeNs)
            --at;
        state->queue.insert(at, Job{notBeforeNs, std::move(work)});
        // Due before the time the timekeeper sleeps for: it has to look again. Later: it will
        // find this job when it wakes.
        wakeTimekeeper = state->timekeeper && notBeforeNs < state->timekeeperDueNs;
        if (state->timekeeper && !wakeTimekeeper)
            return;
    }
    int error = 0;
    while (state->workers < kWorkers) {
        try {
            std::thread([state] { state->serve(); }).detach();
            ++state->workers;
        } catch (const std::system_error& e) {
            error = e.code().value();
            break; // fewer workers serve too; tried again at the next look-up
        }
    }
    if (state->workers == 0) {
        // Without a worker every earlier job was taken back like this one: it is the only one.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->queue.clear();
        throw Error(QCoreApplication::translate(
                        "Net", "%1 cannot be started: no thread is available (error %2).")
                        .arg(what())
                        .arg(error));
    }
    if (wakeTimekeeper)
        state->timer.notify_one();
    else
        state->idle.notify_one();
}

} // namespace platform::net
