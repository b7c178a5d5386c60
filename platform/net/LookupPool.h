#pragma once

#include <QString>
#include <functional>

namespace platform::net {

// A fixed set of worker threads for the name service's blocking calls, started at the first use
// and kept for the life of the process: a look-up costs a queue entry, not a thread.
class LookupPool {
  public:
    static constexpr int kWorkers = 16;

    static LookupPool& instance();

    // Runs work on one of the workers, in the order given. Throws platform::Error naming what
    // when not a single worker could be started.
    void run(std::function<void()> work, const QString& what);

  private:
    LookupPool() = default;
    struct State;
    State* state_ = nullptr;
};

} // namespace platform::net
