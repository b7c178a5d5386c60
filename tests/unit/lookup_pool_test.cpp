// The look-up pool's order: jobs run by the time they are due, and jobs due at the same time in
// the order they were given.
#include "platform/net/Clock.h"
#include "platform/net/LookupPool.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

using platform::net::LookupPool;

namespace {

// Shared with the jobs, which may outlive a test that failed.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool release = false;
    std::vector<int> ran;
};

} // namespace

TEST(LookupPool, JobsRunByDueTimeAndInTheOrderGivenWhenDueTogether) {
    LookupPool& pool = LookupPool::instance();
    const auto what = [] { return QStringLiteral("A test job"); };
    const auto board = std::make_shared<Board>();
    // Releases the held workers however the test ends.
    const std::shared_ptr<void> releasing(nullptr, [board](void*) {
        std::lock_guard<std::mutex> lock(board->mutex);
        board->release = true;
        board->changed.notify_all();
    });
    // Every worker but one is held, so the jobs run one after another, in the pool's order.
    for (int i = 0; i < LookupPool::kWorkers - 1; ++i)
        pool.run(
            [board] {
                std::unique_lock<std::mutex> lock(board->mutex);
                ++board->held;
                board->changed.notify_all();
                board->changed.wait(lock, [&] { return board->release; });
            },
            what);
    {
        std::unique_lock<std::mutex> lock(board->mutex);
        ASSERT_TRUE(board->changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return board->held == LookupPool::kWorkers - 1;
        }));
    }
    const qint64 due = platform::net::monotonicNs() + 30000000;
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
    std::unique_lock<std::mutex> lock(board->mutex);
    ASSERT_TRUE(board->changed.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return board->ran.size() == std::size(dueAt); }));
    EXPECT_EQ(board->ran, (std::vector<int>{5, 6, 0, 1, 2, 3, 4}));
}
