#include "LookupPool.h"

#include "../Error.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::net {

struct LookupPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    int workers = 0;
};

LookupPool& LookupPool::instance() {
    // Never destroyed: a worker may sit in the name service while the process exits.
    static LookupPool* pool = new LookupPool;
    return *pool;
}

void LookupPool::run(std::function<void()> work, const QString& what) {
    if (!state_)
        state_ = new State;
    State* state = state_;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->queue.push_back(std::move(work));
    }
    int error = 0;
    while (state->workers < kWorkers) {
        try {
            std::thread([state] {
                for (;;) {
                    std::function<void()> next;
                    {
                        std::unique_lock<std::mutex> lock(state->mutex);
                        state->wake.wait(lock, [state] { return !state->queue.empty(); });
                        next = std::move(state->queue.front());
                        state->queue.pop_front();
                    }
                    next();
                }
            }).detach();
            ++state->workers;
        } catch (const std::system_error& e) {
            error = e.code().value();
            break; // fewer workers serve too; tried again at the next look-up
        }
    }
    if (state->workers == 0) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->queue.pop_back();
        throw Error(QStringLiteral("%1 cannot be started: no thread is available (error %2).")
                        .arg(what)
                        .arg(error));
    }
    state->wake.notify_one();
}

} // namespace platform::net
