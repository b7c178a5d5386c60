// The look-up pool: jobs run by the time they are due, and jobs due at the same time in the
// order they were given; the pool grows with the jobs in flight up to its bound and shrinks
// when idle.
#include "platform/net/Clock.h"
#include "platform/net/LookupPool.h"

#include <QElapsedTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::net::LookupPool;

namespace {

const auto what = [] { return QStringLiteral("A test job"); };

// Shared with the jobs, which may outlive a test that failed.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
    std::vector<int> ran;

    // A job that waits until released.
    std::function<void()> holding(const std::shared_ptr<Board>& self) {
        return [self] {
            std::unique_lock<std::mutex> lock(self->mutex);
            ++self->held;
            self->changed.notify_all();
            self->changed.wait(lock, [&] { return self->release; });
        };
    }
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
    // Releases the held jobs however the test ends.
    std::shared_ptr<void> releaser(const std::shared_ptr<Board>& self) {
        return std::shared_ptr<void>(nullptr, [self](void*) {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->release = true;
            self->changed.notify_all();
        });
    }
};

} // namespace

TEST(LookupPool, JobsRunByDueTimeAndInTheOrderGivenWhenDueTogether) {
    // One worker: the jobs run one after another, in the pool's order.
    LookupPool& pool = LookupPool::make(1);
    const auto board = std::make_shared<Board>();
    // Far enough ahead that a loaded machine gives every job before the first is due.
    const qint64 due = platform::net::monotonicNs() + 500000000;
    // Given in this order; the last two are due earlier than the rest, together.
    const qint64 dueAt[] = {due, due, due, due, due, due - 10000000, due - 10000000};
    for (int i = 0; i < int(std::size(dueAt)); ++i)
        pool.run(
            [board, i] {
                std::lock_guard<std::mutex> lock(board->mutex);
                board->ran.push_back(i);
                board->changed.notify_all();
            },
            what, dueAt[i]);
    ASSERT_TRUE(board->waitFor([&] { return board->ran.size() == std::size(dueAt); }));
    EXPECT_EQ(board->ran, (std::vector<int>{5, 6, 0, 1, 2, 3, 4}));
}

TEST(LookupPool, GrowsWithTheJobsInFlightUpToItsBoundAndShrinksWhenIdle) {
    constexpr int kBound = 40;
    LookupPool& pool = LookupPool::make(kBound, 200);
    const auto board = std::make_shared<Board>();
    const std::shared_ptr<void> releasing = board->releaser(board);
    // Every job waits: each takes a thread of its own while there are any.
    for (int i = 0; i < kBound + 10; ++i)
        pool.run(board->holding(board), what);
    ASSERT_TRUE(board->waitFor([&] { return board->held == kBound; }));
    EXPECT_EQ(pool.workers(), kBound);
    // The ten beyond the bound wait for a thread, and get one as the first ones end.
    {
        std::lock_guard<std::mutex> lock(board->mutex);
        EXPECT_EQ(board->held, kBound);
        board->release = true;
        board->changed.notify_all();
    }
    ASSERT_TRUE(board->waitFor([&] { return board->held == kBound + 10; }));
    // Nothing to do: the threads end, one after another.
    QElapsedTimer clock;
    clock.start();
    while (pool.workers() > 0 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.workers(), 0);
    // And it grows again for new work.
    pool.run(
        [board] {
            std::lock_guard<std::mutex> lock(board->mutex);
            board->ran.push_back(1);
            board->changed.notify_all();
        },
        what);
    EXPECT_TRUE(board->waitFor([&] { return board->ran.size() == 1; }));
}
